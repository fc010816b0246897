#include "platform/ThreadWorkDir.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QFile>

namespace platform {
namespace {
// Once a thread has its own working folder it keeps it; unsharing again would be a no-op anyway.
thread_local bool t_private = false;
}  // namespace

ThreadWorkDir::~ThreadWorkDir() {
    if (m_saved < 0) return;
    // The folder we came from may have been renamed meanwhile; its descriptor still leads back.
    if (::fchdir(m_saved) != 0) (void)::chdir("/");
    ::close(m_saved);
}

bool ThreadWorkDir::enter(const QString& dir) {
    if (m_saved >= 0 || dir.isEmpty()) return false;
    // Container sandboxes may forbid unshare(); the caller then falls back to absolute paths.
    if (!t_private) {
        if (::unshare(CLONE_FS) != 0) return false;
        t_private = true;
    }
    const int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0) return false;
    if (::chdir(QFile::encodeName(dir).constData()) != 0) {
        ::close(saved);
        return false;
    }
    m_saved = saved;
    return true;
}

}  // namespace platform
