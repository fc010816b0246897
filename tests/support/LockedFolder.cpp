#include "support/LockedFolder.h"

#include <QFile>
#include <QStandardPaths>

#include "support/HelperProgram.h"

namespace testenv {
namespace {

const QFileDevice::Permissions kReadOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions kOpen = kReadOnly | QFileDevice::WriteOwner;

QString chattrProgram() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("chattr"));
    return found.isEmpty()
               ? QStandardPaths::findExecutable(QStringLiteral("chattr"),
                                                {QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/sbin"), QStringLiteral("/bin")})
               : found;
}

}  // namespace

LockedFolder::LockedFolder(const QString& path) : m_path(path) {
    if (!QFile::setPermissions(m_path, kReadOnly)) {
        m_why = QStringLiteral("cannot change the mode of ") + m_path;
        return;
    }
    if (refusesEntries()) return;
    // The mode does not hold for this user: the attribute holds for everyone.
    if (!setImmutable(true)) {
        m_why = QStringLiteral("the mode does not keep this user out, and chattr +i failed on ") + m_path;
        return;
    }
    m_immutable = true;
    if (!refusesEntries())
        m_why = QStringLiteral("neither the mode nor chattr +i keeps this user out of ") + m_path;
}

LockedFolder::~LockedFolder() {
    if (m_immutable) setImmutable(false);
    QFile::setPermissions(m_path, kOpen);
}

bool LockedFolder::refusesEntries() const {
    const QString probe = m_path + QStringLiteral("/.probe");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly)) return true;
    file.close();
    QFile::remove(probe);
    return false;
}

bool LockedFolder::setImmutable(bool on) const {
    const QString chattr = chattrProgram();
    if (chattr.isEmpty()) return false;
    return HelperProgram::run({chattr, on ? QStringLiteral("+i") : QStringLiteral("-i"), m_path}, 30000) == 0;
}

}  // namespace testenv
