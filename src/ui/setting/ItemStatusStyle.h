#pragma once
// What the emulator and component rows share so both read alike in either theme: the state colours
// of their status line, one style sheet each, and the width of the row's button (their form is
// ItemRowForm).
// Threads: GUI thread only.

#include <QCoreApplication>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "app/ThemeSheet.h"

namespace itemstatus {

// A status line's style sheet in the applied theme's colour of that state (made when it is set,
// so a row made after a theme change takes the new colours).
struct StatusStyle {
    const char* colour;
    operator QString() const {
        return QStringLiteral("color: %1;").arg(ThemeSheet::css(QLatin1String(colour)));
    }
};
inline constexpr StatusStyle kNotInstalled{"status-off"};
inline constexpr StatusStyle kInstalled{"status-on"};
inline constexpr StatusStyle kInProgress{"status-busy"};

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
