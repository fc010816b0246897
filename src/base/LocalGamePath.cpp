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
    else if (QDir::cleanPath(romPath) == QLatin1String("/") ||
             QDir::cleanPath(romPath) == QDir::cleanPath(QDir::homePath()))
        // Game folders, and their removal, would sit directly in the top or the home folder.
        reason = QStringLiteral("the download folder \"%1\" is the top or the home folder").arg(romPath);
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
