#include "utils/core/LocalGamePath.h"

#include "utils/core/AppConfig.h"

QString localGamePath() {
    if (!AppConfig::instance) return QString();
    const QString romPath = AppConfig::instance->get().RomPath;
    if (romPath.isEmpty()) return QString();
    return romPath + QStringLiteral("/LocalGame");
}
