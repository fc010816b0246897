#include "dialogs/AboutQtBox.h"

#include <QCoreApplication>
#include <QPixmap>

namespace {

// Qt's own texts, looked up in Qt's context, so Qt's translations of them apply.
QString qtText(const char* text) {
    return QCoreApplication::translate("QMessageBox", text);
}

}  // namespace

AboutQtBox::AboutQtBox(QWidget* parent) : QMessageBox(parent) {
    setObjectName(QStringLiteral("AboutQtBox"));
    setWindowTitle(qtText("About Qt"));
    setText(qtText("<h3>About Qt</h3><p>This program uses Qt version %1.</p>")
                .arg(QString::fromLatin1(qVersion())));
    setInformativeText(
        qtText("<p>Qt is a C++ toolkit for cross-platform application development.</p>"
               "<p>Qt provides single-source portability across all major desktop operating systems. It is "
               "also available for embedded Linux and other embedded and mobile operating systems.</p>"
               "<p>Qt is available under multiple licensing options designed to accommodate the needs of "
               "our various users.</p>"
               "<p>Qt licensed under our commercial license agreement is appropriate for development of "
               "proprietary/commercial software where you do not want to share any source code with third "
               "parties or otherwise cannot comply with the terms of GNU (L)GPL.</p>"
               "<p>Qt licensed under GNU (L)GPL is appropriate for the development of Qt&nbsp;applications "
               "provided you can comply with the terms and conditions of the respective licenses.</p>"
               "<p>Please see <a href=\"http://%2/\">%2</a> for an overview of Qt licensing.</p>"
               "<p>Copyright (C) %1 The Qt Company Ltd and other contributors.</p>"
               "<p>Qt and the Qt logo are trademarks of The Qt Company Ltd.</p>"
               "<p>Qt is The Qt Company Ltd product developed as an open source project. See <a "
               "href=\"http://%3/\">%3</a> for more information.</p>")
            .arg(QStringLiteral("2022"), QStringLiteral("qt.io/licensing"), QStringLiteral("qt.io")));
    const QPixmap logo(QStringLiteral(":/qt-project.org/qmessagebox/images/qtlogo-64.png"));
    if (!logo.isNull()) setIconPixmap(logo);
    setStandardButtons(QMessageBox::Ok);
}
