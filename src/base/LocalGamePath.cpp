#include "base/LocalGamePath.h"

#include <QDir>

#include "base/AppConfig.h"

Result<QString> downloadRoot() {
    const QString romPath = AppConfig::instance ? AppConfig::instance->get().RomPath : QString();
    // Game folders, and their removal, would sit below the working folder, or directly in the top
    // or the home folder.
    if (!AppConfig::instance || romPath.isEmpty() || !QDir::isAbsolutePath(romPath) ||
        QDir::cleanPath(romPath) == QLatin1String("/") ||
        QDir::cleanPath(romPath) == QDir::cleanPath(QDir::homePath()))
        return Status::cause(Status::Code::BadDownloadFolder, {romPath});
    return romPath;
}

Result<QString> localGamePath() {
    Result<QString> root = downloadRoot();
    if (!root) return root;
    return std::move(root).value() + QStringLiteral("/LocalGame");
}
