#include "platform/WineFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/WinePath.h"
#include "platform/WineRegistry.h"
#include "base/Log.h"

namespace platform {
namespace {

// Wine names the profile folder after the user it runs as.
QString userName() {
    const QString fromEnv = qEnvironmentVariable("USER");
    if (!fromEnv.isEmpty()) return fromEnv;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// The path with its links resolved as far as it exists, the rest appended as written.
QString resolvedAsFarAsExists(const QString& path) {
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0) return QString();
        rest = existing.mid(cut) + rest;
        existing = existing.left(cut);
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    return real.isEmpty() ? QString() : real + rest;
}

// Wine links the profile's folders to the user's own (Documents often to the home folder itself):
// a folder of the prefix counts only where it really lies inside the prefix.
QString insidePrefix(const QString& prefix, const QString& folder) {
    const QString realPrefix = QFileInfo(prefix).canonicalFilePath();
    const QString real = resolvedAsFarAsExists(folder);
    if (realPrefix.isEmpty() || real.isEmpty() || !real.startsWith(realPrefix + QLatin1Char('/'))) {
        LOG_WARN("the Wine folder {} lies outside the prefix {}; it is not used", folder, prefix);
        return QString();
    }
    return folder;
}

QString documentsOf(const QString& prefix);

}  // namespace

QString WineFolders::documents(const QString& prefix) {
    if (prefix.isEmpty()) return QString();
    const QString folder = documentsOf(prefix);
    // A prefix not made yet holds no links; it is made with plain folders before anything runs.
    if (folder.isEmpty() || !QFileInfo::exists(prefix)) return folder;
    return insidePrefix(prefix, folder);
}

namespace {

QString documentsOf(const QString& prefix) {
    WineRegistry user;
    if (user.load(prefix + QStringLiteral("/user.reg"))) {
        const auto personal = user.stringValue(
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
            QStringLiteral("Personal"));
        if (personal) {
            const QString path = WinePath::toUnix(*personal, prefix);
            if (!path.isEmpty()) return path;
        }
    }
    const QString name = userName();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral("..") ||
        name == QStringLiteral("."))
        return QString();
    const QString profile = prefix + QStringLiteral("/drive_c/users/") + name;
    // Older prefixes still carry the folder under its former name.
    const QString former = profile + QStringLiteral("/My Documents");
    if (QFileInfo(former).isDir() && !QFileInfo::exists(profile + QStringLiteral("/Documents")))
        return former;
    return profile + QStringLiteral("/Documents");
}

}  // namespace

}  // namespace platform
