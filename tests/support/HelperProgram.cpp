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
#include <algorithm>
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

HelperProgram::HelperProgram(const QStringList& argv, Output output)
    : HelperProgram(argv, Options{output, Errors::Discard, {}}) {}

HelperProgram::HelperProgram(const QStringList& argv, const Options& options) {
    if (argv.isEmpty()) return;
    const QString program =
        argv.first().contains(QLatin1Char('/')) ? argv.first() : QStandardPaths::findExecutable(argv.first());
    if (program.isEmpty()) return;
    std::vector<QByteArray> data;
    for (const QString& arg : argv) data.push_back(QFile::encodeName(arg));
    std::vector<char*> args;
    for (QByteArray& arg : data) args.push_back(arg.data());
    args.push_back(nullptr);
    // The test program's environment, less what the options give a value of their own.
    std::vector<QByteArray> variables;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        const QByteArray name = variable.left(variable.indexOf('='));
        if (std::none_of(options.environment.begin(), options.environment.end(),
                         [&name](const auto& set) { return set.first == name; }))
            variables.push_back(variable);
    }
    for (const auto& [name, value] : options.environment)
        variables.push_back(name + '=' + QFile::encodeName(value));
    std::vector<char*> env;
    for (QByteArray& variable : variables) env.push_back(variable.data());
    env.push_back(nullptr);

    const bool read = options.output == Output::Read;
    int pipeFds[2] = {-1, -1};
    if (read && ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (read)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (options.errors == Errors::Discard)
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
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, args.data(), env.data());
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
            m_endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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

bool HelperProgram::end(int termMs, int killMs) {
    if (!started()) return false;
    terminate();
    if (wait(termMs)) return true;
    kill();
    return wait(killMs);
}

bool HelperProgram::readUntil(const std::function<bool()>& done, int timeoutMs) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (done()) return true;
        if (m_out < 0) return false;
        const int left = msLeft(deadline);
        pollfd fd{m_out, POLLIN, 0};
        const int r = ::poll(&fd, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the program closed its output
        m_unread.append(buffer, qsizetype(n));
        // Past the bound, what was there is taken and no more: a program that writes without a
        // pause would keep this reading.
        if (left == 0) return done();
    }
}

std::optional<QByteArray> HelperProgram::readLine(int timeoutMs) {
    if (!readUntil([this] { return m_unread.contains('\n'); }, timeoutMs)) return std::nullopt;
    const qsizetype end = m_unread.indexOf('\n');
    const QByteArray line = m_unread.left(end).trimmed();
    m_unread.remove(0, end + 1);
    return line;
}

std::optional<QByteArray> HelperProgram::waitForLineWhere(
    const std::function<bool(const QByteArray&)>& wanted, int timeoutMs) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const std::optional<QByteArray> line = readLine(msLeft(deadline));
        if (!line) return std::nullopt;
        if (wanted(*line)) return line;
        if (msLeft(deadline) == 0) return std::nullopt;
    }
}

QByteArray HelperProgram::waitForLineStarting(const QByteArray& start, int timeoutMs) {
    return waitForLineWhere([&start](const QByteArray& line) { return line.startsWith(start); }, timeoutMs)
        .value_or(QByteArray());
}

bool HelperProgram::waitForLine(const QByteArray& line, int timeoutMs) {
    return waitForLineWhere([&line](const QByteArray& read) { return read == line; }, timeoutMs).has_value();
}

QByteArray HelperProgram::readAll(int timeoutMs) {
    readUntil([] { return false; }, timeoutMs);
    QByteArray all;
    all.swap(m_unread);
    return all;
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
