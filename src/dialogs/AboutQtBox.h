#pragma once
// The "about Qt" box: Qt's version, licences and links, in the words and translations Qt's own box
// uses. A plain QMessageBox, so it opens through ModalRunner like every other dialog of the program
// (QMessageBox::aboutQt runs its own modal loop, out of the tests' reach). GUI thread only.

#include <QMessageBox>

class AboutQtBox : public QMessageBox {
    Q_OBJECT
public:
    explicit AboutQtBox(QWidget* parent = nullptr);
};
