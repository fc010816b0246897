#pragma once
// What the emulator and component rows share so both read alike in either theme: the state colours
// of their status line, one style sheet each, and the width of the row's button (their form is
// ItemRowForm).

#include <QCoreApplication>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace itemstatus {

inline const QString kNotInstalled = QStringLiteral("color: rgb(105, 105, 120);");
inline const QString kInstalled = QStringLiteral(" color: rgba(44, 247, 64, 0.9);");
inline const QString kInProgress = QStringLiteral(" color: yellow;");

// Gives the row's button one width that holds each of `texts` and each text a download shows on it,
// at least 60 px: no text is cut, and the button does not change its width as the download goes on.
inline void fitButton(QPushButton* button, QStringList texts) {
    for (const char* state : {"就绪", "暂停", "恢复", "解压中", "安装中"})
        texts << QCoreApplication::translate("ProgressButton", state);
    texts << QStringLiteral("100%");
    const QString shown = button->text();
    int width = 60;
    for (const QString& text : texts) {
        button->setText(text);
        width = std::max(width, button->sizeHint().width());
    }
    button->setText(shown);
    button->setFixedWidth(width);
}

}  // namespace itemstatus
