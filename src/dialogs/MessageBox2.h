#pragma once
// The program's modal message box. GUI thread only. Owns nothing beyond the box it shows, and the
// responder tests install in place of the user.

#include <QMessageBox>
#include <QString>
#include <functional>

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

    // Test seam: while a responder is set, no box is shown and the responder's answer is returned.
    // An empty function removes it.
    static void setResponderForTesting(Responder responder);

private:
    static Responder s_responder;
};
