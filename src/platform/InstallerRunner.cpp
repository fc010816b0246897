#include "platform/InstallerRunner.h"

#include "platform/WineEnvironment.h"
#include "base/Log.h"

namespace platform {
namespace {

// Wine keeps the registry in its server and writes the prefix's files only every half minute or when
// the server ends, a few seconds after its last program.
constexpr int kServerEndTimeoutMs = 60000;

class WineInstallerRunner : public InstallerRunner {
public:
    RunResult run(const QString& program, const QStringList& args, const QString& workDir, int startTimeoutMs,
                  int finishTimeoutMs, const std::function<bool()>& stopRequested) override {
        ProgramRunner::Limits limits;
        limits.startTimeoutMs = startTimeoutMs;
        limits.finishTimeoutMs = finishTimeoutMs;
        limits.stopRequested = stopRequested;
        const RunResult result = ProgramRunner::run({program, args, workDir}, limits);
        if (result.outcome != RunResult::Outcome::NoWine &&
            result.outcome != RunResult::Outcome::NotStarted && ProgramRunner::isWindowsProgram(program) &&
            !WineEnvironment::waitForServer(kServerEndTimeoutMs)) {
            LOG_WARN("the Wine server of {} did not end after the installer", WineEnvironment::prefix());
        }
        return result;
    }
};

}  // namespace

std::shared_ptr<InstallerRunner> InstallerRunner::system() {
    static const std::shared_ptr<InstallerRunner> runner = std::make_shared<WineInstallerRunner>();
    return runner;
}

}  // namespace platform
