#pragma once
// The one way the program starts other programs (emulators, PC games, component installers, Wine's
// own tools): a Windows program through the Wine environment (WineEnvironment: Wine, its prefix,
// prepared before the first run), a native one directly; always from an argument list with a given
// working folder, never through a shell. start() hands the running program over; run() waits for it
// within a start and a finish time-out and ends it when the caller's stop flag is raised. Any thread
// may call it; it owns nothing between calls.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/GameProcess.h"

namespace platform {

struct RunResult {
    enum class Outcome {
        Finished,    // the program ran and ended; exitCode holds its code
        NoWine,      // a Windows program that this Wine cannot run (none, or no 32-bit support)
        NotStarted,  // the program could not be started (in time)
        TimedOut,    // it did not end in time and was killed
        Stopped,     // the caller asked to stop; it was killed
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;          // -1 unless Finished with a normal exit
    QString error = QString();  // why it did not finish, for the log and the user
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
    };

    // Starts the program; null with `error` set (when given) when it could not be started.
    static std::shared_ptr<GameProcess> start(const Request& request, QString* error = nullptr);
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

    // A program that needs Wine: see WineEnvironment::kindOf.
    static bool isWindowsProgram(const QString& path);
};

}  // namespace platform
