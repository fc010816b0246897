#include "platform/WineRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <algorithm>

#include "utils/core/Log.h"
#include "utils/core/ZqUtil.h"

namespace platform {
namespace {
// How often a long wait looks at the stop request.
constexpr int kPollMs = 200;

void killAndReap(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
}
}  // namespace

QString WineRunner::wineProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("wine"));
}

QString WineRunner::prefix() {
    const QString env = qEnvironmentVariable("WINEPREFIX");
    if (!env.isEmpty()) return env;
    if (APP_DIR.isEmpty()) return QString();
    return APP_DIR + QStringLiteral("/wine");
}

bool WineRunner::isWindowsProgram(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(2) == "MZ";
}

RunResult WineRunner::run(const QString& program, const QStringList& args, const QString& workDir,
                          int startTimeoutMs, int finishTimeoutMs,
                          const std::function<bool()>& stopRequested) {
    RunResult result;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setWorkingDirectory(workDir);

    if (isWindowsProgram(program)) {
        const QString wine = wineProgram();
        if (wine.isEmpty()) {
            LOG_WARN("no wine to run {}", program);
            result.outcome = RunResult::Outcome::NoWine;
            return result;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString pfx = prefix();
        if (!pfx.isEmpty()) env.insert(QStringLiteral("WINEPREFIX"), pfx);
        if (!env.contains(QStringLiteral("WINEDEBUG")))
            env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        process.setProcessEnvironment(env);
        process.setProgram(wine);
        process.setArguments(QStringList{program} + args);
    } else {
        process.setProgram(program);
        process.setArguments(args);
    }

    process.start();
    if (!process.waitForStarted(startTimeoutMs)) {
        if (process.state() != QProcess::NotRunning) killAndReap(process);
        result.outcome = RunResult::Outcome::NotStarted;
        return result;
    }

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = qint64(finishTimeoutMs) - clock.elapsed();
        if (left <= 0) {
            killAndReap(process);
            result.outcome = RunResult::Outcome::TimedOut;
            return result;
        }
        if (process.waitForFinished(int(std::min<qint64>(left, kPollMs))) ||
            process.state() == QProcess::NotRunning)
            break;
        if (stopRequested && stopRequested()) {
            killAndReap(process);
            result.outcome = RunResult::Outcome::Stopped;
            return result;
        }
    }
    result.outcome = RunResult::Outcome::Finished;
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

}  // namespace platform
