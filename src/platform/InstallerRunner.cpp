#include "platform/InstallerRunner.h"

namespace platform {
namespace {

class WineInstallerRunner : public InstallerRunner {
public:
    RunResult run(const QString& program, const QStringList& args, const QString& workDir, int startTimeoutMs,
                  int finishTimeoutMs, const std::function<bool()>& stopRequested) override {
        return WineRunner::run(program, args, workDir, startTimeoutMs, finishTimeoutMs, stopRequested);
    }
};

}  // namespace

std::shared_ptr<InstallerRunner> InstallerRunner::system() {
    static const std::shared_ptr<InstallerRunner> runner = std::make_shared<WineInstallerRunner>();
    return runner;
}

}  // namespace platform
