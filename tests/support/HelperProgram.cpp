#include "support/HelperProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <vector>

extern char** environ;

namespace testenv {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

}  // namespace

HelperProgram::HelperProgram(const QStringList& argv, Output output) {
    if (argv.isEmpty()) return;
    const QString program =
        argv.first().contains(QLatin1Char('/')) ? argv.first() : QStandardPaths::findExecutable(argv.first());
    if (program.isEmpty()) return;
    std::vector<QByteArray> data;
    for (const QString& arg : argv) data.push_back(QFile::encodeName(arg));
    std::vector<char*> args;
    for (QByteArray& arg : data) args.push_back(arg.data());
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (output == Output::Read && ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output == Output::Read)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // No blocked signals and default handlers, whatever the test's threads set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const QByteArray exe = QFile::encodeName(program);
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (rc != 0) {
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        return;
    }
    m_pid = pid;
    m_out = pipeFds[0];
    m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
}

HelperProgram::~HelperProgram() {
    if (started() && !m_ended) {
        kill();
        wait(-1);
    }
    if (m_pidfd >= 0) ::close(m_pidfd);
    if (m_out >= 0) ::close(m_out);
}

bool HelperProgram::wait(int timeoutMs) {
    if (!started()) return false;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!m_ended) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_ended = true;
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (r < 0 && errno != EINTR) {
            m_ended = true;  // collected elsewhere: its code is unknown
            break;
        }
        const int slice = timeoutMs < 0 ? 1000 : msLeft(deadline);
        if (timeoutMs >= 0 && slice == 0) return false;
        if (m_pidfd >= 0) {
            // Readable once the program has ended.
            pollfd fd{m_pidfd, POLLIN, 0};
            ::poll(&fd, 1, slice);
        } else {
            ::usleep(10000);
        }
    }
    return true;
}

void HelperProgram::terminate() {
    if (started() && !m_ended) ::kill(m_pid, SIGTERM);
}

void HelperProgram::kill() {
    if (started() && !m_ended) ::kill(m_pid, SIGKILL);
}

QByteArray HelperProgram::readOutput(int timeoutMs, char until) {
    QByteArray text;
    if (m_out < 0) return text;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!text.contains(until)) {
        const int left = msLeft(deadline);
        if (left == 0) break;
        pollfd fd{m_out, POLLIN, 0};
        const int r = ::poll(&fd, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program closed its output
        text.append(buffer, int(n));
    }
    return text;
}

int HelperProgram::run(const QStringList& argv, int timeoutMs) {
    HelperProgram program(argv);
    if (!program.started()) return -1;
    if (!program.wait(timeoutMs)) {
        program.kill();
        program.wait(-1);
        return -1;
    }
    return program.exitCode();
}

}  // namespace testenv
