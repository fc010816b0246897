#pragma once
// Starts a program and waits for it within time limits: a Windows program through Wine with the
// program's own prefix, anything else directly. Always an argument list, never a shell line. Any
// thread may call it (the call blocks); it owns nothing between calls.

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

struct RunResult {
    enum class Outcome {
        Finished,    // the program ran and ended; exitCode holds its code
        NoWine,      // a Windows program, but no Wine to run it with
        NotStarted,  // the program could not be started in time
        TimedOut,    // it did not end in time and was killed
        Stopped,     // the caller asked to stop; it was killed
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;  // -1 unless Finished with a normal exit
};

class WineRunner {
public:
    // The `wine` program found on PATH; empty when there is none.
    static QString wineProgram();
    // WINEPREFIX when set, else APP_DIR + "/wine"; empty when neither is known.
    static QString prefix();
    // True for a file that starts like a Windows executable ("MZ").
    static bool isWindowsProgram(const QString& path);

    // Runs `program` with `args` in `workDir`. Waits up to startTimeoutMs for the start and up to
    // finishTimeoutMs for the end, asking `stopRequested` (when given) several times a second.
    // The program's output is discarded.
    static RunResult run(const QString& program, const QStringList& args, const QString& workDir,
                         int startTimeoutMs, int finishTimeoutMs,
                         const std::function<bool()>& stopRequested = {});
};

}  // namespace platform
