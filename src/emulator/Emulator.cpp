#include "emulator/Emulator.h"

#include "base/FileUtil.h"
#include "base/Log.h"
#include "emulator/ConfigCopy.h"
#include "emulator/EmulatorUtil.h"
#include "platform/ProgramRunner.h"
#include "platform/WinePath.h"

Emulator::Emulator(const db::Emulator& row)
    : emulator(row), emuDir(EmulatorUtil::getEmulatorDir(int(row.emu_type), row.name)) {}

Emulator::~Emulator() = default;

QString Emulator::executablePath(int exeIndex) const {
    if (exeIndex < 0 || size_t(exeIndex) >= emulator.executes.size()) {
        LOG_WARN("emulator {} has no executable {}", emulator.name, exeIndex);
        return QString();
    }
    if (emuDir.isEmpty()) return QString();
    const QString entry = QString::fromStdString(emulator.executes[size_t(exeIndex)]);
    if (FileUtil::isSafeName(entry)) return emuDir + QLatin1Char('/') + entry;
    QString path;
    if (FileUtil::resolveInside(emuDir, entry, &path)) return path;
    LOG_WARN("refused executable '{}' of emulator {}: not inside its folder", entry, emulator.name);
    return QString();
}

QString Emulator::romArgument(const QString& romPath, int exeIndex) const {
    if (romPath.isEmpty() || exeIndex < 0 || size_t(exeIndex) >= emulator.executes.size()) return romPath;
    // A Windows program is told by its file, as the runner tells it; it sees our files through Z:.
    const QString program = executablePath(exeIndex);
    return !program.isEmpty() && platform::ProgramRunner::isWindowsProgram(program)
               ? platform::WinePath::toWindows(romPath)
               : romPath;
}

bool Emulator::onLaunch(const QString& romPath, ProcessPtr& process, int exeIndex) {
    const QStringList params = EmulatorUtil::buildLaunchParam(emulator, romArgument(romPath, exeIndex));
    return launchWithParam(romPath, process, exeIndex, params);
}

bool Emulator::launchWithParam(const QString&, ProcessPtr& process, int exeIndex, const QStringList& params) {
    const QString program = executablePath(exeIndex);
    if (program.isEmpty()) return false;
    LOG_DEBUG("shellExe param {}", params.join(QLatin1Char(' ')));
    platform::ProgramRunner::Request request;
    request.program = FileUtil::absolutePath(program);
    request.args = params;
    request.workDir = FileUtil::absolutePath(emuDir);
    Result<ProcessPtr> started = platform::ProgramRunner::start(request);
    if (!started) {
        setFailure(EmulatorUtil::startFailure(request.program, started.status()));
        return false;
    }
    process = std::move(started).value();
    return true;
}

bool Emulator::onCopyConfig(const QString& romPath, bool back, int controlMode) {
    ConfigCopy::copy(emulator, emuDir, romPath, back, controlMode);
    return true;
}

bool Emulator::resolveConfigPaths(apifox::ConfigItem& item, const QString& stem, const QString& emulatorDir,
                                  bool back, int controlMode) {
    const QString target = QString::fromStdString(item.target);
    const QString documents = target.startsWith(QLatin1Char('$')) ? ConfigCopy::documentsDir() : QString();
    return ConfigCopy::resolveConfigPaths(item, stem, emulatorDir, documents, back, controlMode);
}

bool Emulator::onLaunchBefore(const db::Game&, const QString&) {
    return true;
}

bool Emulator::onLaunchLater(const ProcessPtr&, const db::Game&, const QString&) {
    return true;
}

bool Emulator::onLaunchFinished(const db::Game&, const QString&, uint32_t) {
    return true;
}
