#include "base/LocalGamePath.h"

#include <QDir>

#include "base/AppConfig.h"

QString downloadRoot(QString* error) {
    const QString romPath = AppConfig::instance ? AppConfig::instance->get().RomPath : QString();
    QString reason;
    if (!AppConfig::instance)
        reason = QStringLiteral("no settings are loaded");
    else if (romPath.isEmpty())
        reason = QStringLiteral("no download folder is set");
    else if (!QDir::isAbsolutePath(romPath))
        reason = QStringLiteral("the download folder \"%1\" is not an absolute path").arg(romPath);
    if (!reason.isEmpty()) {
        if (error) *error = reason;
        return QString();
    }
    return romPath;
}

QString localGamePath(QString* error) {
    const QString root = downloadRoot(error);
    return root.isEmpty() ? QString() : root + QStringLiteral("/LocalGame");
}
