#include "platform/InstallerRunner.h"

#include "platform/ComponentLookup.h"

namespace platform {
namespace {

class WineInstallerRunner : public InstallerRunner {
public:
    RunResult run(const QString& program, const QStringList& args, const QString& workDir, int startTimeoutMs,
                  int finishTimeoutMs, const std::function<bool()>& stopRequested) override {
        ProgramRunner::Limits limits;
        limits.startTimeoutMs = startTimeoutMs;
        limits.finishTimeoutMs = finishTimeoutMs;
        limits.stopRequested = stopRequested;
        const RunResult result = ProgramRunner::run({program, args, workDir}, limits);
        // Wine keeps the registry in its server and writes the prefix's files only every half minute
        // or when the server ends, which another program may put off: the check that follows asks
        // the server itself.
        // It ran when it ended, timed out or was stopped.
        const Status::Code code = result.status.code();
        const bool ran = result.status.ok() || code == Status::Code::TimedOut || code == Status::Code::Cancelled;
        if (ran && ProgramRunner::isWindowsProgram(program))
            ComponentLookup::system()->refresh();
        return result;
    }
};

}  // namespace

std::shared_ptr<InstallerRunner> InstallerRunner::system() {
    static const std::shared_ptr<InstallerRunner> runner = std::make_shared<WineInstallerRunner>();
    return runner;
}

}  // namespace platform
