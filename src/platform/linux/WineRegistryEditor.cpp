#include <QProcess>
#include <QProcessEnvironment>

#include "platform/ProgramRunner.h"
#include "platform/RegistryEditor.h"
#include "platform/WineRunner.h"

namespace platform {
namespace {

constexpr int kStartTimeoutMs = 10000;

class WineRegistryEditor : public RegistryEditor {
public:
    bool available() override { return !ProgramRunner::findWine().isEmpty(); }

    RunResult run(const QStringList& args, int timeoutMs) override {
        RunResult result;
        const QString wine = ProgramRunner::findWine();
        if (wine.isEmpty()) {
            result.outcome = RunResult::Outcome::NoWine;
            return result;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The same prefix the emulators run in, or the import would land in another registry.
        const QString prefix = WineRunner::prefix();
        if (!prefix.isEmpty()) env.insert(QStringLiteral("WINEPREFIX"), prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));

        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setProgram(wine);
        process.setArguments(QStringList{QStringLiteral("regedit")} + args);
        process.start();
        if (!process.waitForStarted(kStartTimeoutMs)) {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
            }
            result.outcome = RunResult::Outcome::NotStarted;
            return result;
        }
        if (!process.waitForFinished(timeoutMs) && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
            result.outcome = RunResult::Outcome::TimedOut;
            return result;
        }
        result.outcome = RunResult::Outcome::Finished;
        if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
        return result;
    }
};

}  // namespace

std::shared_ptr<RegistryEditor> RegistryEditor::createDefault() {
    return std::make_shared<WineRegistryEditor>();
}

}  // namespace platform
