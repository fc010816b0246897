#include "platform/ProcessTable.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>

namespace platform {
namespace {

// Called through syscall(): older C libraries have no wrappers, or declare them without C++ linkage.
int openProcessDescriptor(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool sendKillThrough(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

QByteArray readProcFile(const QByteArray& path) {
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, n);
    }
    ::close(fd);
    return data;
}

QByteArray procPath(qint64 pid, const char* entry) {
    return "/proc/" + QByteArray::number(pid) + '/' + entry;
}

// The fields of the stat line after the name, which sits in parentheses and may itself hold blanks
// and parentheses: [0] the state, [2] the process group, [19] the start time.
QList<QByteArray> statFieldsOf(qint64 pid) {
    const QByteArray stat = readProcFile(procPath(pid, "stat"));
    const qsizetype paren = stat.lastIndexOf(')');
    if (paren < 0) return {};
    return stat.mid(paren + 2).split(' ');
}

quint64 startTimeOf(qint64 pid) {
    const QList<QByteArray> fields = statFieldsOf(pid);
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool realUidOf(qint64 pid, uint& uid) {
    const QByteArray status = readProcFile(procPath(pid, "status"));
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        uid = ids.value(0).toUInt(&ok);
        return ok;
    }
    return false;
}

QString exePathOf(qint64 pid) {
    const QByteArray link = procPath(pid, "exe");
    char buf[4096];
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return QString();
    QByteArray target(buf, n);
    // A program replaced on disk while running still shows its old name with this mark.
    if (target.endsWith(" (deleted)")) target.chop(10);
    return QFile::decodeName(target);
}

}  // namespace

bool ProcessTable::list(std::vector<ProcessInfo>& out) {
    out.clear();
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists()) return false;
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool any = false;
    for (const QString& name : names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid <= 0) continue;
        ProcessInfo info;
        info.pid = pid;
        // A process that ends while being read simply drops out of the list.
        if (!realUidOf(pid, info.uid)) continue;
        const QList<QByteArray> stat = statFieldsOf(pid);
        info.startTime = stat.size() > 19 ? stat.at(19).toULongLong() : 0;
        info.pgid = stat.size() > 2 ? stat.at(2).toLongLong() : 0;
        info.comm = readProcFile(procPath(pid, "comm"));
        if (info.comm.endsWith('\n')) info.comm.chop(1);
        const QByteArray cmdline = readProcFile(procPath(pid, "cmdline"));
        const qsizetype nul = cmdline.indexOf('\0');
        info.argv0 = nul < 0 ? cmdline : cmdline.left(nul);
        if (nul >= 0) {
            const qsizetype next = cmdline.indexOf('\0', nul + 1);
            info.argv1 = cmdline.mid(nul + 1, next < 0 ? -1 : next - nul - 1);
        }
        QByteArray line = cmdline;
        while (line.endsWith('\0')) line.chop(1);
        info.commandLine = line.replace('\0', ' ');
        info.exePath = exePathOf(pid);
        out.push_back(std::move(info));
        any = true;
    }
    return any;
}

qint64 ProcessTable::currentPid() {
    return qint64(::getpid());
}

uint ProcessTable::currentUid() {
    return uint(::getuid());
}

bool ProcessTable::terminate(const ProcessInfo& process) {
    // pid 0 and negative pids would signal whole process groups, and never end ourselves.
    if (process.pid <= 0 || process.pid == currentPid()) return false;
    const pid_t pid = pid_t(process.pid);
    const int fd = openProcessDescriptor(pid);
    if (fd >= 0) {
        // Once the descriptor is held the pid cannot be recycled, so this check is final.
        const bool same = startTimeOf(process.pid) == process.startTime;
        const bool sent = same && sendKillThrough(fd);
        ::close(fd);
        return sent;
    }
    if (errno == ESRCH) return false;
    // Kernels without process descriptors: the same check, with a small window left open.
    if (startTimeOf(process.pid) != process.startTime) return false;
    return ::kill(pid, SIGKILL) == 0;
}

std::vector<qint64> ProcessTable::groupMembers(qint64 pgid, qint64 except) {
    std::vector<qint64> members;
    if (pgid <= 0) return members;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid <= 0 || pid == except) continue;
        const QList<QByteArray> stat = statFieldsOf(pid);
        if (stat.size() < 3 || stat.at(2).toLongLong() != pgid) continue;
        if (stat.at(0) == "Z" || stat.at(0) == "X") continue;
        members.push_back(pid);
    }
    return members;
}

std::vector<qint64> ProcessTable::descendants(qint64 pid) {
    std::vector<qint64> found;
    if (pid <= 0) return found;
    std::vector<qint64> parents{pid};
    while (!parents.empty()) {
        const qint64 parent = parents.back();
        parents.pop_back();
        // A process's children are listed by the thread that is their parent.
        const QByteArray tasks = "/proc/" + QByteArray::number(parent) + "/task";
        for (const QString& task :
             QDir(QFile::decodeName(tasks)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray children = readProcFile(tasks + '/' + QFile::encodeName(task) + "/children");
            for (const QByteArray& child : children.split(' ')) {
                bool ok = false;
                const qint64 id = child.trimmed().toLongLong(&ok);
                if (!ok || id <= 0 || std::find(found.begin(), found.end(), id) != found.end()) continue;
                found.push_back(id);
                parents.push_back(id);
            }
        }
    }
    return found;
}

qint64 ProcessTable::parentOf(qint64 pid) {
    const QList<QByteArray> fields = statFieldsOf(pid);
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

std::vector<ProcessInfo> ProcessTable::withEnvironmentEntry(const QByteArray& entry) {
    std::vector<ProcessInfo> all;
    std::vector<ProcessInfo> found;
    if (!list(all)) return found;
    const uint uid = currentUid();
    const qint64 self = currentPid();
    for (ProcessInfo& process : all) {
        if (process.uid != uid || process.pid == self) continue;
        // An ended process not yet collected shows an empty environment.
        if (readProcFile(procPath(process.pid, "environ")).split('\0').contains(entry))
            found.push_back(std::move(process));
    }
    return found;
}

}  // namespace platform
