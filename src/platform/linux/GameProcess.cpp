#include "platform/GameProcess.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace platform {
namespace {

// Kernels without process descriptors fall back to looking again after this pause.
constexpr int kPollStepMs = 10;

int openProcessDescriptor(qint64 pid) {
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

}  // namespace

GameProcess::GameProcess(qint64 pid) : m_pid(pid), m_pidfd(openProcessDescriptor(pid)) {}

GameProcess::~GameProcess() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A child still running keeps running; it is simply no longer ours to wait for.
        reapLocked();
    }
    if (m_pidfd >= 0) ::close(m_pidfd);
}

bool GameProcess::reapLocked() {
    if (m_ended) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    m_ended = true;
    if (r < 0) {
        // Someone else collected it (or it was never ours): it is gone, the status unknown.
        m_exitCode = 0;
    } else if (WIFEXITED(status)) {
        m_exitCode = uint32_t(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        m_exitCode = uint32_t(128 + WTERMSIG(status));
    }
    return true;
}

bool GameProcess::isRunning() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !reapLocked();
}

bool GameProcess::wait(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (reapLocked()) return true;
        }
        int slice = kPollStepMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            slice = int(left);
        }
        if (m_pidfd >= 0) {
            // Waiting on the descriptor outside the lock lets other threads check or end the child.
            pollfd fd{m_pidfd, POLLIN, 0};
            const int r = ::poll(&fd, 1, timeoutMs < 0 ? -1 : slice);
            if (r < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, kPollStepMs)));
        }
    }
}

uint32_t GameProcess::exitCode() {
    std::lock_guard<std::mutex> lock(m_mutex);
    reapLocked();
    return m_exitCode;
}

bool GameProcess::terminate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Until it is reaped the pid stays ours, so the signal can't reach an unrelated program.
    if (reapLocked()) return false;
    return ::kill(pid_t(m_pid), SIGKILL) == 0;
}

}  // namespace platform
