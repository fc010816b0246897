#include "emulator/Emulator.h"

#include "db/DbUtil.h"
#include "emulator/ConfigCopy.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/FBAlphaEmulator.h"
#include "emulator/FceuxPadEmulator.h"
#include "emulator/FusionPadEmulator.h"
#include "emulator/MameEmulator.h"
#include "emulator/NdsEmulator.h"
#include "emulator/PcEmulator.h"
#include "emulator/Project64PadEmulator.h"
#include "platform/ProgramRunner.h"
#include "platform/WinePath.h"
#include "records/EmuType.h"
#include "base/FileUtil.h"
#include "base/Log.h"

Emulator::Emulator(const db::Emulator& row)
    : emulator(row), emuDir(EmulatorUtil::getEmulatorDir(int(row.emu_type), row.name)) {}

Emulator::~Emulator() = default;

std::shared_ptr<Emulator> Emulator::create(const db::Emulator& row) {
    if (row.emu_type == EmuType::PC) return std::make_shared<PcEmulator>(row);
    switch (row.id) {
        case 1220001:
            return std::make_shared<FusionPadEmulator>(row);
        case 1230001:
        case 1460001:
            return std::make_shared<MameEmulator>(row);
        case 1250001:
            return std::make_shared<FceuxPadEmulator>(row);
        case 1260001:
            return std::make_shared<FBAlphaEmulator>(row);
        case 1300001:
            return std::make_shared<Project64PadEmulator>(row);
        default:
            break;
    }
    if (row.emu_type == EmuType::NDS) return std::make_shared<NdsEmulator>(row);
    return std::make_shared<Emulator>(row);
}

std::shared_ptr<Emulator> Emulator::createByType(int emuType) {
    db::Emulator row;
    if (!DbUtil::getEmulatorByType(emuType, row)) return nullptr;
    const Factory factory = factorySeam().get();
    return factory ? factory(row) : create(row);
}

Seam<Emulator::Factory>& Emulator::factorySeam() {
    static auto* slot = new Seam<Factory>();
    return *slot;
}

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
    QString error;
    ProcessPtr started = platform::ProgramRunner::start(request, &error);
    if (!started) {
        setFailureReason(EmulatorUtil::reportStartFailure(request.program, error));
        return false;
    }
    process = std::move(started);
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
