#include "platform/ProgramRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/WineEnvironment.h"

namespace platform {
namespace {

// How often a long wait looks at the stop request.
constexpr int kPollMs = 200;
// How long an ended program may take to be collected.
constexpr int kReapMs = 5000;

// Owns the encoded strings for as long as the pointer array handed to the system is in use.
class CStringList {
public:
    explicit CStringList(const QStringList& items) {
        for (const QString& s : items) m_data.push_back(QFile::encodeName(s));
        for (QByteArray& b : m_data) m_ptrs.push_back(b.data());
        m_ptrs.push_back(nullptr);
    }
    char* const* get() { return m_ptrs.data(); }

private:
    std::vector<QByteArray> m_data;
    std::vector<char*> m_ptrs;
};

void fail(QString* error, const QString& text) {
    if (error) *error = text;
}

// Starts argv[0] with argv in workDir; the output goes to /dev/null when quiet, the standard output
// to the file `outFile` instead when one is named.
std::shared_ptr<GameProcess> spawn(const QStringList& argv, const QString& workDir, const QStringList& env,
                                   bool quiet, QString* error, const QString& outFile = QString()) {
    CStringList args(argv);
    CStringList envp(env);
    const QByteArray exe = QFile::encodeName(argv.first());
    const QByteArray dir = QFile::encodeName(workDir);
    const QByteArray out = QFile::encodeName(outFile);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, out.isEmpty() ? "/dev/null" : out.constData(),
                                         O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The child starts with no blocked signals and default handlers, whatever our threads set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, args.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        fail(error, QStringLiteral("cannot start %1: %2")
                        .arg(argv.first(), QString::fromLocal8Bit(std::strerror(rc))));
        return nullptr;
    }
    return std::make_shared<GameProcess>(qint64(pid));
}

// Checks the request and gives the argument list that runs it; a Windows program's prefix is made
// ready first, within the time given.
bool prepare(const ProgramRunner::Request& request, int prefixTimeoutMs, QStringList* argv,
             RunResult::Outcome* failure, QString* error) {
    *failure = RunResult::Outcome::NotStarted;
    const QFileInfo program(request.program);
    if (!program.isFile()) {
        fail(error, QStringLiteral("no such program: ") + request.program);
        return false;
    }
    if (!QFileInfo(request.workDir).isDir()) {
        fail(error, QStringLiteral("no such working folder: ") + request.workDir);
        return false;
    }
    if (!WineEnvironment::commandFor(request.program, request.args, argv, error)) {
        *failure = RunResult::Outcome::NoWine;
        return false;
    }
    if (!WineEnvironment::isWindowsProgram(request.program)) {
        if (!program.isExecutable()) {
            fail(error, QStringLiteral("not an executable program: ") + request.program);
            return false;
        }
        return true;
    }
    return WineEnvironment::preparePrefix(prefixTimeoutMs, error);
}

// Our own environment for a native program; the Wine environment for a Windows one.
QStringList environmentFor(const QString& program) {
    return WineEnvironment::isWindowsProgram(program)
               ? WineEnvironment::environment()
               : QProcessEnvironment::systemEnvironment().toStringList();
}

RunResult waitFor(const std::shared_ptr<GameProcess>& process, const ProgramRunner::Limits& limits) {
    RunResult result;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int slice = kPollMs;
        if (limits.finishTimeoutMs >= 0) {
            const qint64 left = qint64(limits.finishTimeoutMs) - clock.elapsed();
            if (left <= 0) {
                process->terminate();
                process->wait(kReapMs);
                result.outcome = RunResult::Outcome::TimedOut;
                result.error = QStringLiteral("did not end within %1 ms").arg(limits.finishTimeoutMs);
                return result;
            }
            slice = int(std::min<qint64>(left, kPollMs));
        }
        if (process->wait(slice)) break;
        if (limits.stopRequested && limits.stopRequested()) {
            process->terminate();
            process->wait(kReapMs);
            result.outcome = RunResult::Outcome::Stopped;
            result.error = QStringLiteral("stopped");
            return result;
        }
    }
    result.outcome = RunResult::Outcome::Finished;
    const uint32_t code = process->exitCode();
    // A program ended by a signal shows as 128 + the signal; that is no exit of its own.
    result.exitCode = code > 128 && code < 128 + 65 ? -1 : int(code);
    return result;
}

}  // namespace

bool ProgramRunner::isWindowsProgram(const QString& path) {
    return WineEnvironment::isWindowsProgram(path);
}

std::shared_ptr<GameProcess> ProgramRunner::start(const Request& request, QString* error) {
    QStringList argv;
    RunResult::Outcome failure = RunResult::Outcome::NotStarted;
    if (!prepare(request, Limits().startTimeoutMs, &argv, &failure, error)) return nullptr;
    return spawn(argv, request.workDir, environmentFor(request.program), false, error);
}

RunResult ProgramRunner::run(const Request& request, const Limits& limits, QByteArray* output) {
    RunResult result;
    QStringList argv;
    if (!prepare(request, limits.startTimeoutMs, &argv, &result.outcome, &result.error)) return result;
    // The output goes to a private file, not a pipe: a program that writes much never blocks on a
    // reader that only reads once it has ended.
    QTemporaryFile capture(QDir::tempPath() + QStringLiteral("/zq-output-XXXXXX"));
    if (output) {
        output->clear();
        if (!capture.open()) {
            result.error = QStringLiteral("cannot make a file for the output of ") + request.program;
            return result;
        }
        capture.close();
    }
    const std::shared_ptr<GameProcess> process =
        spawn(argv, request.workDir, environmentFor(request.program), true, &result.error,
              output ? capture.fileName() : QString());
    if (!process) return result;
    result = waitFor(process, limits);
    if (output && capture.open()) *output = capture.readAll();
    return result;
}

RunResult ProgramRunner::runWineTool(const QStringList& toolAndArgs, const Limits& limits) {
    RunResult result;
    QStringList argv;
    if (!WineEnvironment::wineToolCommand(toolAndArgs, &argv, &result.error)) {
        result.outcome = RunResult::Outcome::NoWine;
        return result;
    }
    if (!WineEnvironment::preparePrefix(limits.startTimeoutMs, &result.error)) return result;
    return runArgv(argv, QDir::tempPath(), limits);
}

RunResult ProgramRunner::runArgv(const QStringList& argv, const QString& workDir, const Limits& limits,
                                 const QStringList& extraEnv) {
    RunResult result;
    if (argv.isEmpty()) return result;
    QStringList env = WineEnvironment::environment();
    for (const QString& entry : extraEnv) {
        const QString name = entry.left(entry.indexOf(QLatin1Char('=')) + 1);
        env.erase(
            std::remove_if(env.begin(), env.end(), [&](const QString& e) { return e.startsWith(name); }),
            env.end());
        env << entry;
    }
    const std::shared_ptr<GameProcess> process = spawn(argv, workDir, env, true, &result.error);
    if (!process) return result;
    return waitFor(process, limits);
}

}  // namespace platform
