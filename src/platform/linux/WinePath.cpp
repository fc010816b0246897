#include "platform/WinePath.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString WinePath::toWindows(const QString& path) {
    QString abs = QDir::cleanPath(QDir(path).absolutePath());
    abs.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + abs;
}

QString WinePath::toUnix(const QString& windowsPath, const QString& prefix) {
    if (windowsPath.size() < 3 || windowsPath.at(1) != QLatin1Char(':')) return QString();
    const QChar drive = windowsPath.at(0).toLower();
    if (drive < QLatin1Char('a') || drive > QLatin1Char('z')) return QString();
    const QChar sep = windowsPath.at(2);
    if (sep != QLatin1Char('\\') && sep != QLatin1Char('/')) return QString();
    QString rest = windowsPath.mid(3);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));

    QString root;
    const QFileInfo link(prefix + QStringLiteral("/dosdevices/") + drive + QLatin1Char(':'));
    if (!prefix.isEmpty() && link.exists()) {
        root = link.canonicalFilePath();
    } else if (drive == QLatin1Char('z')) {
        root = QStringLiteral("/");
    } else if (drive == QLatin1Char('c') && !prefix.isEmpty()) {
        root = prefix + QStringLiteral("/drive_c");
    }
    if (root.isEmpty()) return QString();
    return QDir::cleanPath(root + QLatin1Char('/') + rest);
}

}  // namespace platform
