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
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/Log.h"
#include "platform/WineEnvironment.h"
#include "platform/WinePath.h"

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

// The program could not be started: NotStarted with its file name, the runner's words for the log.
Status notStarted(const QString& program, const QString& words, int systemError = 0) {
    return Status::cause(Status::Code::NotStarted, {QFileInfo(program).fileName()}, systemError)
        .withLogWords(words);
}

// A start of `program` that failed as the command that runs it (Wine, for a Windows program) did.
Status ofProgram(const QString& program, const Status& failure) {
    return notStarted(program, failure.logWords(), failure.detail());
}

RunResult failed(Status status) {
    RunResult result;
    result.status = std::move(status);
    return result;
}

// What the runner started and may still have to end at shutdown, kept until it has ended (also
// when its caller let go of it, as a launch that broke off does).
struct Started {
    std::mutex mutex;
    std::vector<std::shared_ptr<GameProcess>> processes;
};

Started& started() {
    static auto* list = new Started();
    return *list;
}

// Set by endAll() with the list's mutex held, so a start that checks it under that mutex either
// comes before the shutdown (and is in the list endAll() ends) or is refused.
std::atomic<bool> g_closed{false};

// With the list's mutex held.
void rememberLocked(Started& list, const std::shared_ptr<GameProcess>& process) {
    auto& all = list.processes;
    all.erase(std::remove_if(all.begin(), all.end(), [](const auto& p) { return !p->isRunning(); }),
              all.end());
    all.push_back(process);
}

// Whether a start is refused once the shutdown has begun.
enum class AtShutdown { Refuse, Run };

// Starts argv[0] with argv in workDir as the leader of a new process group; the output goes to
// /dev/null when quiet, the standard output to the file `outFile` instead when one is named. With
// AtShutdown::Refuse nothing starts once endAll() has begun: the check and the start are one step
// for endAll(), so nothing it should have ended is started behind its back.
Result<std::shared_ptr<GameProcess>> spawn(const QStringList& argv, const QString& workDir,
                                           const QStringList& env, bool quiet,
                                           const QString& outFile = QString(),
                                           const QString& resultFile = QString(),
                                           AtShutdown atShutdown = AtShutdown::Run) {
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
    // The child starts with no blocked signals and default handlers, whatever our threads set up,
    // and leads a process group of its own: what it starts can be told and ended with it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    Started& list = started();
    std::unique_lock<std::mutex> lock(list.mutex);
    if (atShutdown == AtShutdown::Refuse && g_closed.load()) {
        lock.unlock();
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (!resultFile.isEmpty()) QFile::remove(resultFile);
        return notStarted(argv.first(), QStringLiteral("the program is shutting down: ") + argv.first());
    }
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, args.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        lock.unlock();
        if (!resultFile.isEmpty()) QFile::remove(resultFile);
        return notStarted(argv.first(),
                          QStringLiteral("cannot start %1: %2")
                              .arg(argv.first(), QString::fromLocal8Bit(std::strerror(rc))),
                          rc);
    }
    auto process = std::make_shared<GameProcess>(qint64(pid), resultFile);
    rememberLocked(list, process);
    return process;
}

// A private, empty file for the launcher to write the program's exit code into; empty when none
// could be made.
QString makeResultFile() {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zq-exit-XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open()) return QString();
    return file.fileName();
}

// Checks the request and gives the argument list that runs it; a Windows program's prefix is made
// ready first, within the time given. A Windows program runs through the launcher where there is
// one, which writes its whole exit code into `resultFile`. A failure is NotStarted, or the lack of a
// Windows program that cannot run here.
Status prepare(const ProgramRunner::Request& request, int prefixTimeoutMs, QStringList* argv,
               QString* resultFile) {
    const QFileInfo program(request.program);
    if (!program.isFile()) return notStarted(request.program, QStringLiteral("no such program: ") + request.program);
    if (!QFileInfo(request.workDir).isDir())
        return notStarted(request.program, QStringLiteral("no such working folder: ") + request.workDir);
    Result<QStringList> command = WineEnvironment::commandFor(request.program, request.args);
    if (!command) return command.status();
    *argv = std::move(command).value();
    if (!WineEnvironment::isWindowsProgram(request.program)) {
        if (!program.isExecutable())
            return notStarted(request.program, QStringLiteral("not an executable program: ") + request.program);
        return Status::success();
    }
    if (const Status prefix = WineEnvironment::preparePrefix(prefixTimeoutMs); !prefix)
        return notStarted(request.program, prefix.logWords());
    const QString launcher = WineEnvironment::launcherPath();
    if (launcher.isEmpty()) {
        LOG_WARN("no Windows launcher: {} hands over only the low 8 bits of its exit code", request.program);
        return Status::success();
    }
    *resultFile = makeResultFile();
    if (resultFile->isEmpty())
        return notStarted(request.program,
                          QStringLiteral("cannot make a file for the exit code of ") + request.program);
    *argv = QStringList{argv->first(), launcher, WinePath::toWindows(*resultFile),
                        WineEnvironment::windowsCommandLine(request.program, request.args)};
    return Status::success();
}

// Our own environment for a native program; the Wine environment for a Windows one.
QStringList environmentFor(const QString& program) {
    return WineEnvironment::isWindowsProgram(program)
               ? WineEnvironment::environment()
               : QProcessEnvironment::systemEnvironment().toStringList();
}

// How the program ended, once it and its group have.
RunResult endOf(const std::shared_ptr<GameProcess>& process) {
    if (process->wasTerminated())
        return failed(Status::cause(Status::Code::Cancelled).withLogWords(QStringLiteral("ended while it ran")));
    if (const uint32_t error = process->startError())
        return failed(Status::cause(Status::Code::NotStarted)
                          .withLogWords(QStringLiteral("Windows could not start the program (error %1)").arg(error)));
    RunResult result;
    result.status = Status::success();
    // A program ended by a signal has no exit code of its own.
    result.signal = process->exitSignal();
    result.exitCode = result.signal != 0 ? -1 : qint64(process->exitCode());
    return result;
}

RunResult waitFor(const std::shared_ptr<GameProcess>& process, const ProgramRunner::Limits& limits) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int slice = kPollMs;
        if (limits.finishTimeoutMs >= 0) {
            const qint64 left = qint64(limits.finishTimeoutMs) - clock.elapsed();
            if (left <= 0) {
                process->terminate();
                process->wait(kReapMs);
                return failed(Status::cause(Status::Code::TimedOut)
                                  .withLogWords(QStringLiteral("did not end within %1 ms").arg(limits.finishTimeoutMs)));
            }
            slice = int(std::min<qint64>(left, kPollMs));
        }
        if (process->wait(slice)) break;
        if (limits.stopRequested && limits.stopRequested()) {
            process->terminate();
            process->wait(kReapMs);
            return failed(Status::cause(Status::Code::Cancelled).withLogWords(QStringLiteral("stopped")));
        }
    }
    return endOf(process);
}

}  // namespace

bool ProgramRunner::isWindowsProgram(const QString& path) {
    return WineEnvironment::isWindowsProgram(path);
}

Result<std::shared_ptr<GameProcess>> ProgramRunner::start(const Request& request) {
    if (g_closed.load())
        return notStarted(request.program, QStringLiteral("the program is shutting down: ") + request.program);
    QStringList argv;
    QString resultFile;
    if (const Status prepared = prepare(request, Limits().startTimeoutMs, &argv, &resultFile); !prepared)
        return prepared;
    // The prefix's making may have taken long: a quit meanwhile refuses the start here.
    Result<std::shared_ptr<GameProcess>> process = spawn(argv, request.workDir, environmentFor(request.program),
                                                         false, QString(), resultFile, AtShutdown::Refuse);
    if (!process) return ofProgram(request.program, process.status());
    return process;
}

RunResult ProgramRunner::run(const Request& request, const Limits& limits, QByteArray* output) {
    if (g_closed.load())
        return failed(notStarted(request.program, QStringLiteral("the program is shutting down: ") + request.program));
    QStringList argv;
    QString resultFile;
    if (Status prepared = prepare(request, limits.startTimeoutMs, &argv, &resultFile); !prepared)
        return failed(std::move(prepared));
    // The output goes to a private file, not a pipe: a program that writes much never blocks on a
    // reader that only reads once it has ended.
    QTemporaryFile capture(QDir::tempPath() + QStringLiteral("/zq-output-XXXXXX"));
    if (output) {
        output->clear();
        if (!capture.open()) {
            if (!resultFile.isEmpty()) QFile::remove(resultFile);
            return failed(notStarted(request.program,
                                     QStringLiteral("cannot make a file for the output of ") + request.program));
        }
        capture.close();
    }
    const Result<std::shared_ptr<GameProcess>> process =
        spawn(argv, request.workDir, environmentFor(request.program), true,
              output ? capture.fileName() : QString(), resultFile, AtShutdown::Refuse);
    if (!process) return failed(ofProgram(request.program, process.status()));
    const RunResult result = waitFor(process.value(), limits);
    if (output && capture.open()) *output = capture.readAll();
    return result;
}

RunResult ProgramRunner::runWineTool(const QStringList& toolAndArgs, const Limits& limits) {
    const Result<QStringList> argv = WineEnvironment::wineToolCommand(toolAndArgs);
    if (!argv) return failed(argv.status());
    if (const Status prefix = WineEnvironment::preparePrefix(limits.startTimeoutMs); !prefix)
        return failed(notStarted(argv.value().first(), prefix.logWords()));
    return runArgv(argv.value(), QDir::tempPath(), limits);
}

RunResult ProgramRunner::runArgv(const QStringList& argv, const QString& workDir, const Limits& limits,
                                 const QStringList& extraEnv) {
    if (argv.isEmpty()) return RunResult();
    QStringList env = WineEnvironment::environment();
    for (const QString& entry : extraEnv) {
        const QString name = entry.left(entry.indexOf(QLatin1Char('=')) + 1);
        env.erase(
            std::remove_if(env.begin(), env.end(), [&](const QString& e) { return e.startsWith(name); }),
            env.end());
        env << entry;
    }
    const Result<std::shared_ptr<GameProcess>> process =
        spawn(argv, workDir, env, true, QString(), QString(),
              limits.refuseAtShutdown ? AtShutdown::Refuse : AtShutdown::Run);
    if (!process) return failed(process.status());
    return waitFor(process.value(), limits);
}

Status ProgramRunner::canRun(const QString& program) {
    if (!QFileInfo(program).isFile()) {
        LOG_WARN("no such program: {}", program);
        return Status::cause(Status::Code::NotFound, {QDir::toNativeSeparators(program)});
    }
    const WineEnvironment::Lack lack = WineEnvironment::lackFor(program);
    if (lack != WineEnvironment::Lack::Nothing)
        LOG_WARN("cannot run {}: {}", program, WineEnvironment::lackText(program, lack));
    return WineEnvironment::lackCause(lack);
}

int ProgramRunner::endAll(int timeoutMs) {
    std::vector<std::shared_ptr<GameProcess>> running;
    {
        Started& list = started();
        std::lock_guard<std::mutex> lock(list.mutex);
        g_closed.store(true);
        running.swap(list.processes);
    }
    int ended = 0;
    for (const auto& process : running) {
        if (!process->terminate()) continue;
        ++ended;
        LOG_INFO("ended program {} at shutdown", process->pid());
    }
    QElapsedTimer clock;
    clock.start();
    for (const auto& process : running) {
        const qint64 left = std::max<qint64>(0, qint64(timeoutMs) - clock.elapsed());
        if (!process->wait(int(left))) LOG_WARN("program {} did not end in time", process->pid());
    }
    return ended;
}

void ProgramRunner::reopen() {
    g_closed.store(false);
}

bool ProgramRunner::closed() {
    return g_closed.load();
}

}  // namespace platform
