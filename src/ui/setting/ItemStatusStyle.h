#pragma once
// What the emulator and component rows share so both read alike in either theme: the state colours
// of their status line, one style sheet each (their form is ItemRowForm).

#include <QString>

namespace itemstatus {

inline const QString kNotInstalled = QStringLiteral("color: rgb(105, 105, 120);");
inline const QString kInstalled = QStringLiteral(" color: rgba(44, 247, 64, 0.9);");
inline const QString kInProgress = QStringLiteral(" color: yellow;");

}  // namespace itemstatus
