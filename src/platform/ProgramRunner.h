#pragma once
// The one way the program starts other programs (emulators, PC games, component installers, Wine's
// own tools): a Windows program through the Wine environment (WineEnvironment: Wine, its prefix,
// prepared before the first run, and the launcher that hands over the program's whole exit code), a
// native one directly; always from an argument list with a given working folder, never through a
// shell. Each program leads a process group of its own, which holds what it starts in turn; a
// Windows program's launcher also holds what Wine puts in sessions of their own (see GameProcess).
// start() hands the running program over; run() waits for it within a start and a finish time-out
// and ends it when the caller's stop flag is raised. The runner keeps what it started until it has
// ended, so endAll() can end it at shutdown. Any thread may call it.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "base/Status.h"
#include "platform/GameProcess.h"

namespace platform {

struct RunResult {
    // Success: the program ran and ended (exitCode, signal). Else why it did not, the runner's own
    // words in the status's log words: NoWine, No32BitWine or No32BitSystem (a Windows program that
    // cannot run here), NotStarted (it could not be started, in time; args: its file name; detail:
    // the system's error number when the start itself failed), TimedOut (it did not end in time and
    // was killed), Cancelled (the caller asked to stop, or the program was shut down; it was killed).
    Status status = Status::cause(Status::Code::NotStarted);
    // Ended: the program's exit code, for a Windows program its whole 32-bit code (0 to
    // 4294967295); -1 when it was ended by a signal, and on every failure.
    qint64 exitCode = -1;
    // Ended: the Unix signal that ended the program (for a Windows program, its own Linux process:
    // the OOM killer, `kill`), 0 when it exited by itself.
    int signal = 0;
};

class ProgramRunner {
public:
    struct Request {
        QString program;   // absolute path of the program file
        QStringList args;  // handed over one by one, unchanged
        QString workDir;   // the program's working folder
    };
    struct Limits {
        int startTimeoutMs = 180000;          // for the start, a new Wine prefix included
        int finishTimeoutMs = -1;             // for the end once started; < 0 waits without limit
        std::function<bool()> stopRequested;  // asked several times a second while waiting
        // runArgv: not started once endAll() has begun (a step of the prefix's making, which must
        // not go on after a quit): NotStarted then. start() and run() always refuse.
        bool refuseAtShutdown = false;
    };

    // Starts the program and hands it over. NoWine, No32BitWine or No32BitSystem for a Windows
    // program that cannot run here, else NotStarted (args: its file name; detail: the system's error
    // number when the start itself failed) when it could not be started; why, in the runner's
    // words, in the status's log words.
    static Result<std::shared_ptr<GameProcess>> start(const Request& request);
    // Starts the program and waits for its end; its output is discarded, or its standard output
    // kept in `output` when given (its error output is always discarded).
    static RunResult run(const Request& request, const Limits& limits, QByteArray* output = nullptr);
    // Runs one of Wine's own programs ("regedit", ...) in the prefix and waits for it.
    static RunResult runWineTool(const QStringList& toolAndArgs, const Limits& limits);
    // Runs an argument list as it is (argv[0] is the file executed) in the Wine environment, with
    // the extra "NAME=value" entries, and waits for it; output discarded. The building block of the
    // calls above and of the prefix's own preparation.
    static RunResult runArgv(const QStringList& argv, const QString& workDir, const Limits& limits,
                             const QStringList& extraEnv = {});

    // Checks, before anything is prepared for it, that the program can run here at all: NoWine,
    // No32BitWine or No32BitSystem for a Windows program lacking them (see WineEnvironment::lackFor),
    // NotFound (its path) for a missing program. What is lacking, in the log's words, goes to the log.
    static Status canRun(const QString& program);

    // Shutdown: ends everything started through the runner that still runs (each program's whole
    // process group: games, installers, regedit, wineboot making a prefix), waits at most timeoutMs
    // for it to be gone, and from then on starts no program (start, run; also one whose prefix was
    // being made when it began: nothing starts after the quit) and makes no prefix; Wine's own tools
    // (runWineTool, runArgv) still run, so a game's configuration can be exported back. The number
    // of programs that were ended.
    static int endAll(int timeoutMs);
    // Lets start() and the prefix's making work again after endAll() (tests).
    static void reopen();
    static bool closed();

    // A program that needs Wine: see WineEnvironment::kindOf.
    static bool isWindowsProgram(const QString& path);
};

}  // namespace platform
