#include "dialogs/MessageBox2.h"

Seam<MessageBox2::Responder>& MessageBox2::responderSeam() {
    static auto* slot = new Seam<Responder>();
    return *slot;
}

QMessageBox::StandardButton MessageBox2::showMessage(QWidget* parent, const QString& title,
                                                     const QString& text, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton) {
    if (const Responder responder = responderSeam().get())
        return responder(Request{parent, title, text, icon, buttons, defaultButton});

    QMessageBox box(icon, title, text, buttons, parent);
    // Flags last: the constructor and setWindowModality both put title-bar hints back.
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    box.exec();
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    return clicked;
}
