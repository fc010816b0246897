#pragma once
// The state colours of the emulator and component rows' status line, one style sheet each, shared
// so both rows read alike in either theme.

#include <QString>

namespace itemstatus {

inline const QString kNotInstalled = QStringLiteral("color: rgb(105, 105, 120);");
inline const QString kInstalled = QStringLiteral(" color: rgba(44, 247, 64, 0.9);");
inline const QString kInProgress = QStringLiteral(" color: yellow;");

}  // namespace itemstatus
