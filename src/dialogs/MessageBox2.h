#pragma once
// The program's modal message box. GUI thread only. Owns nothing beyond the box it shows; its slot
// holds the responder tests put in place of the user.

#include <QMessageBox>
#include <QString>
#include <functional>

#include "utils/core/Seam.h"

class MessageBox2 {
public:
    struct Request {
        QWidget* parent = nullptr;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };
    using Responder = std::function<QMessageBox::StandardButton(const Request& request)>;

    // Shows a modal frameless box (top-level without a parent) and returns the button that closed
    // it; NoButton when it was closed otherwise.
    static QMessageBox::StandardButton showMessage(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::Icon icon,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton);

    // While the slot holds a responder (tests answer the boxes), no box is shown and the
    // responder's answer is returned.
    static Seam<Responder>& responderSeam();
};
