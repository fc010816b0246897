#include "platform/GameProcess.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/ProcessTable.h"

namespace platform {
namespace {

// Kernels without process descriptors fall back to looking again after this pause.
constexpr int kPollStepMs = 10;
// Once the leader has ended, what is left of its group is looked for at this pace.
constexpr int kGroupPollMs = 250;

int openProcessDescriptor(qint64 pid) {
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

}  // namespace

GameProcess::GameProcess(qint64 pid, QString resultFile)
    : m_pid(pid), m_resultFile(std::move(resultFile)), m_pidfd(openProcessDescriptor(pid)) {}

GameProcess::~GameProcess() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What still runs keeps running; it is simply no longer ours to wait for. An ended leader is
        // collected so it does not linger.
        if (!m_reaped && leaderEndedLocked()) {
            int status = 0;
            while (::waitpid(pid_t(m_pid), &status, 0) < 0 && errno == EINTR) {
            }
            m_reaped = true;
        }
    }
    if (m_pidfd >= 0) ::close(m_pidfd);
    for (const int fd : m_members) ::close(fd);
    if (!m_resultFile.isEmpty()) QFile::remove(m_resultFile);
}

bool GameProcess::leaderEndedLocked() {
    if (m_leaderEnded) return true;
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        // Someone else collected it (or it was never ours): it is gone, the status unknown.
        m_leaderEnded = true;
        m_reaped = true;
        return true;
    }
    if (info.si_pid == 0) return false;
    m_leaderEnded = true;
    if (info.si_code == CLD_EXITED) {
        m_exitCode = uint32_t(info.si_status);
    } else {
        m_signal = info.si_status;
        m_exitCode = uint32_t(128 + info.si_status);
    }
    readResultLocked();
    return true;
}

void GameProcess::readResultLocked() {
    if (m_resultRead || m_resultFile.isEmpty() || m_signal != 0) return;
    m_resultRead = true;
    QFile file(m_resultFile);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray text = file.read(64).trimmed();
    bool ok = false;
    if (text.startsWith('E')) {
        const uint error = text.mid(1).toUInt(&ok);
        if (ok) m_startError = error;
        return;
    }
    // The Windows program itself was ended by a Unix signal (Wine would call that a clean exit).
    if (text.startsWith('S')) {
        const uint signal = text.mid(1).toUInt(&ok);
        if (ok && signal > 0 && signal < 128) {
            m_signal = int(signal);
            m_exitCode = 128u + signal;
        }
        return;
    }
    // Nothing readable (the launcher itself failed): the code it exited with stands.
    const uint code = text.toUInt(&ok);
    if (ok) m_exitCode = code;
}

bool GameProcess::membersEndedLocked() {
    while (!m_members.empty()) {
        pollfd fd{m_members.back(), POLLIN, 0};
        if (::poll(&fd, 1, 0) == 0) return false;
        ::close(m_members.back());
        m_members.pop_back();
    }
    return true;
}

bool GameProcess::allEndedLocked() {
    if (!membersEndedLocked()) return false;
    if (m_reaped) return true;
    if (!leaderEndedLocked()) return false;
    if (m_reaped) return true;
    if (!ProcessTable::groupMembers(m_pid, m_pid).empty()) return false;
    int status = 0;
    while (::waitpid(pid_t(m_pid), &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    return true;
}

bool GameProcess::isRunning() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !allEndedLocked();
}

bool GameProcess::wait(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        bool leaderEnded = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (allEndedLocked()) return true;
            // Members that outlive an ended leader are looked for at the group's pace.
            leaderEnded = m_leaderEnded || !m_members.empty();
        }
        int slice = leaderEnded ? kGroupPollMs : kPollStepMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            slice = int(std::min<qint64>(left, leaderEnded ? kGroupPollMs : left));
        }
        if (!leaderEnded && m_pidfd >= 0) {
            // Waiting on the descriptor outside the lock lets other threads check or end the child.
            pollfd fd{m_pidfd, POLLIN, 0};
            const int r = ::poll(&fd, 1, timeoutMs < 0 ? -1 : slice);
            if (r < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        } else {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(leaderEnded ? slice : std::min(slice, kPollStepMs)));
        }
    }
}

uint32_t GameProcess::exitCode() {
    std::lock_guard<std::mutex> lock(m_mutex);
    leaderEndedLocked();
    return m_exitCode;
}

int GameProcess::exitSignal() {
    std::lock_guard<std::mutex> lock(m_mutex);
    leaderEndedLocked();
    return m_signal;
}

uint32_t GameProcess::startError() {
    std::lock_guard<std::mutex> lock(m_mutex);
    leaderEndedLocked();
    return m_startError;
}

bool GameProcess::terminate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Until the leader is collected the group's id stays ours, so the signal can't reach another
    // program's group.
    if (allEndedLocked()) return false;
    // The Windows launcher holds what the program started in sessions of their own as its children;
    // once it is gone they belong to nobody we could tell, so they are taken first. Each is held by
    // a descriptor, which no later process can take over, and waited for through it.
    const std::vector<qint64> members = ProcessTable::descendants(m_pid);
    for (const qint64 member : members) {
        const int fd = openProcessDescriptor(member);
        if (fd < 0) continue;
        // Held by the descriptor, the pid can no longer pass to another process: a check that it is
        // still the one found is final.
        const qint64 parent = ProcessTable::parentOf(member);
        const bool same =
            parent == m_pid || std::find(members.begin(), members.end(), parent) != members.end();
        if (same && ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0) {
            m_members.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    m_terminated = ::kill(-pid_t(m_pid), SIGKILL) == 0 || !m_members.empty() || m_terminated;
    return m_terminated;
}

bool GameProcess::wasTerminated() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_terminated;
}

}  // namespace platform
