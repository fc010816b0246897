#include "platform/WineFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/WinePath.h"
#include "platform/WineRegistry.h"

namespace platform {
namespace {

// Wine names the profile folder after the user it runs as.
QString userName() {
    const QString fromEnv = qEnvironmentVariable("USER");
    if (!fromEnv.isEmpty()) return fromEnv;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

}  // namespace

QString WineFolders::documents(const QString& prefix) {
    if (prefix.isEmpty()) return QString();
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

}  // namespace platform
