// The launch sequence of EmulatorUtil: one game at a time, a PC game directly, an emulator game
// through its Emulator class. It depends on the emulator classes; they never call back into it.
#include <QElapsedTimer>
#include <QFileInfo>

#include "base/AppConfig.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorUtil.h"
#include "platform/GameProcess.h"
#include "platform/ProgramRunner.h"
#include "platform/WindowOps.h"
#include "platform/WineEnvironment.h"
#include "records/EmuType.h"

GameProcessSlot GAME_PROCESS;

namespace {

// A running copy of the emulator needs a moment to let go of its files once it has been ended.
constexpr int kAfterKillPauseMs = 500;
// A PC game whose program ends by itself this soon after its start, with an error code or by a
// signal, did not get going (a start of its own that Windows refused, a missing library): the launch
// failed, and says how it ended. A later end is the game's own business, only logged.
constexpr qint64 kEndedAtOnceMs = 60000;

// A PC game's program comes from the library row (the service's play address below the game's
// folder): it must stay inside that folder.
bool programInsideGame(const db::Game& game, const QString& program) {
    const QString folder = QString::fromStdString(game.save_menu);
    if (folder.isEmpty() || program.size() <= folder.size() + 1 || !program.startsWith(folder)) return false;
    const QChar sep = program.at(folder.size());
    if (sep != QLatin1Char('/') && sep != QLatin1Char('\\')) return false;
    return FileUtil::resolveInside(folder, program.mid(folder.size() + 1), nullptr);
}

// Holds the launch slot for the length of one launch.
class LaunchSlotGuard {
public:
    ~LaunchSlotGuard() { GAME_PROCESS.endLaunch(); }
};

// Waits for the end of the process, and of everything it started (a script's emulator, a program
// its launcher started with a console of its own or detached, each of which Wine puts in a session
// of its own), while GAME_PROCESS shows it to the rest of the program and holds the launch slot; at
// shutdown main ends it all through GAME_PROCESS, so the configuration is copied back only once
// nothing writes to it any more.
void waitAsGameProcess(const std::shared_ptr<platform::GameProcess>& process) {
    GAME_PROCESS.set(process);
    process->wait(-1);
    GAME_PROCESS.clear();
}

// Logs how the game's program ended (its exit code, the signal, a start Windows refused, or its end
// by the program) after running `ranMs`; gives the cause in the user's words when that end means the
// game did not run: Windows would not start the program, or a PC game's program ended by itself soon
// after its start with an error code or by a signal. Empty otherwise.
QString tellGameEnd(const std::shared_ptr<platform::GameProcess>& process, bool pcGame, qint64 ranMs) {
    const qint64 pid = process->pid();
    if (process->wasTerminated()) {
        LOG_INFO("the game's program {} was ended by the program after {} ms", pid, ranMs);
        return QString();
    }
    if (const uint32_t error = process->startError()) {
        LOG_WARN("Windows could not start the game's program {} (error {})", pid, error);
        return EmulatorUtil::failedEndText(pcGame, error, 0, 0);
    }
    const int signal = process->exitSignal();
    const uint32_t code = process->exitCode();
    if (signal != 0) {
        LOG_WARN("the game's program {} was ended by signal {} after {} ms", pid, signal, ranMs);
    } else if (code != 0) {
        LOG_WARN("the game's program {} ended with exit code {} ({:#x}) after {} ms", pid, code, code, ranMs);
    } else {
        LOG_INFO("the game's program {} ended with exit code 0 after {} ms", pid, ranMs);
    }
    return ranMs < kEndedAtOnceMs ? EmulatorUtil::failedEndText(pcGame, 0, signal, code) : QString();
}

}  // namespace

QString EmulatorUtil::windowsErrorText(uint32_t error) {
    switch (error) {
        case 2:
        case 3:
            return tr("找不到文件，错误 %1").arg(error);
        case 5:
            return tr("拒绝访问，错误 %1").arg(error);
        case 193:
        case 216:
        // Under Wine, the start of a file that needs the DOS loader, which is turned off.
        case 126:
            return tr("不是能在这里运行的 Windows 程序，错误 %1").arg(error);
        default:
            return tr("错误 %1").arg(error);
    }
}

QString EmulatorUtil::failedEndText(bool pcGame, uint32_t startError, int signal, uint32_t exitCode) {
    if (startError != 0)
        return pcGame ? tr("Windows 没能启动游戏程序（%1）。").arg(windowsErrorText(startError))
                      : tr("Windows 没能启动模拟器程序（%1）。").arg(windowsErrorText(startError));
    if (!pcGame) return QString();
    if (signal != 0) return tr("游戏程序启动后很快就被信号 %1 结束了。").arg(signal);
    if (exitCode == 0) return QString();
    // A Windows status (0xC0000005) reads as one in its hexadecimal form.
    const QString code =
        exitCode > 0xFFFFu
            ? QStringLiteral("0x") + QString::number(exitCode, 16).toUpper().rightJustified(8, '0')
            : QString::number(exitCode);
    return tr("游戏程序启动后很快就退出了，退出码 %1。").arg(code);
}

Status EmulatorUtil::launchGame(const db::Game& game, const QString& romPath) {
    if (!GAME_PROCESS.tryBeginLaunch()) return Status::failure(Status::Code::Refused, tr("请先关闭上个游戏"));
    LaunchSlotGuard slot;
    LOG_INFO("launch game. id: {}, name: {}, emu type: {}", game.id, game.name, game.emu_type);
    if (game.emu_type != EmuType::PC) return launchEmuGame(game, romPath);
    if (!programInsideGame(game, romPath)) {
        LOG_WARN("refused to start {}: not inside the game's folder", romPath);
        return Status::failure(Status::Code::Refused, tr("游戏程序不在游戏文件夹内：%1").arg(romPath));
    }
    return launchPcGame(romPath);
}

Status EmulatorUtil::launchPcGame(const QString& path) {
    const QString name = FileUtil::fileName(path);
    const QString folder = FileUtil::parentDir(path);
    if (!FileUtil::isSafeName(name) || folder.isEmpty()) {
        LOG_WARN("refused to start {}: not a program path", path);
        return Status::failure(Status::Code::Refused, tr("游戏程序的路径无效：%1").arg(path));
    }
    killRunningCopies(folder, name);

    platform::ProgramRunner::Request request;
    request.program = FileUtil::absolutePath(path);
    request.workDir = FileUtil::absolutePath(folder);
    const Result<std::shared_ptr<platform::GameProcess>> started = platform::ProgramRunner::start(request);
    if (!started) {
        const Status failure = startFailure(request.program, started.status());
        // The runner's words are for the log; a file that is no program at all the user can be
        // told about in their own.
        const QFileInfo file(request.program);
        if (file.isFile() && !file.isExecutable() &&
            !platform::WineEnvironment::isWindowsProgram(request.program))
            return Status::failure(
                Status::Code::NotRun,
                tr("游戏程序没有运行起来：%1 既不是 Windows 程序，也不是本系统能运行的程序，文件可能已损坏。")
                    .arg(name));
        return failure;
    }
    QElapsedTimer running;
    running.start();
    const std::shared_ptr<platform::GameProcess>& process = started.value();
    waitAsGameProcess(process);
    const QString ended = tellGameEnd(process, true, running.elapsed());
    return ended.isEmpty() ? Status::success() : Status::failure(Status::Code::NotRun, ended);
}

namespace {

// A step of the launch that returned false: the launcher's own failure when it gave one, else what
// the step was for.
Status failed(const Emulator& launcher, const QString& stepReason) {
    return launcher.failure().ok() ? Status::failure(Status::Code::Failed, stepReason) : launcher.failure();
}

}  // namespace

Status EmulatorUtil::launchEmuGame(const db::Game& game, const QString& romPath) {
    const std::shared_ptr<Emulator> launcher = Emulator::createByType(game.emu_type);
    if (!launcher) {
        LOG_WARN("not exist emu by type {}", game.emu_type);
        return Status::failure(Status::Code::NotFound, tr("未找到该平台的模拟器"));
    }
    const int mode = AppConfig::instance ? AppConfig::instance->resolveControlMode() : 2;
    LOG_INFO("control mode: {}", EmulatorUtil::controlModeName(mode));

    const QString program = launcher->executablePath(0);
    if (program.isEmpty()) return failed(*launcher, tr("找不到模拟器程序"));
    // Told before anything is copied into the emulator or its prefix: a program that cannot run here
    // (no Wine, a 32-bit program where 32-bit programs cannot run) is refused at once.
    if (Status runs = platform::ProgramRunner::canRun(program); !runs) return runs;
    if (killRunningCopies(launcher->emuDir, FileUtil::fileName(program))) {
        platform::WindowOps::instance()->sleepMs(kAfterKillPauseMs);
    }

    if (!launcher->onCopyConfig(romPath, false, mode)) return failed(*launcher, tr("复制模拟器配置失败"));
    if (!launcher->onLaunchBefore(game, romPath)) return failed(*launcher, tr("模拟器启动前的准备失败"));
    Emulator::ProcessPtr process;
    if (!launcher->onLaunch(romPath, process, 0)) return failed(*launcher, tr("模拟器启动失败"));
    if (!launcher->onLaunchLater(process, game, romPath)) return failed(*launcher, tr("模拟器启动失败"));

    uint32_t exitCode = 0;
    QString ended;
    if (process) {
        QElapsedTimer running;
        running.start();
        waitAsGameProcess(process);
        exitCode = process->exitCode();
        // The emulator's exit code is its family's to judge (onLaunchFinished); a program Windows
        // would not start is a failed start all the same.
        ended = tellGameEnd(process, false, running.elapsed());
    }
    // The game has run: what fails from here on is logged by the hooks, not a failed start.
    bool result = launcher->onCopyConfig(romPath, true, mode);
    if (result) {
        result = launcher->onLaunchFinished(game, romPath, exitCode);
        if (process) process->terminate();
    }
    if (!ended.isEmpty()) return Status::failure(Status::Code::NotRun, ended);
    return result ? Status::success() : Status::cause(Status::Code::Cancelled);
}
