#include "emulator/FBAlphaEmulator.h"

#include "emulator/EmulatorUtil.h"
#include "platform/WindowOps.h"
#include "base/FileUtil.h"
#include "base/Log.h"

namespace {
// The game window appears a moment after the start; it is looked for from 2 s to about 4 s.
constexpr int kWindowDelayMs = 2000;
constexpr int kWindowPollMs = 200;
constexpr qint64 kWindowWatchSeconds = 4;
constexpr int kTitleChars = 255;
constexpr int kStartPollMs = 100;
}  // namespace

bool FBAlphaEmulator::onLaunch(const QString& romPath, ProcessPtr& process, int) {
    bool started = false;
    const int count = int(emulator.executes.size());
    if (count == 0) LOG_WARN("emulator {} lists no executable", emulator.name);
    for (int i = 0; i < count && !started; ++i) {
        ProcessPtr candidate;
        const QStringList params = EmulatorUtil::buildLaunchParam(emulator, romArgument(romPath, i));
        // A program that could not be started is no success either: the next one is tried.
        if (!launchWithParam(romPath, candidate, i, params) || !candidate) continue;
        process = candidate;
        if (!cameUp(candidate)) continue;
        started = true;
        LOG_INFO("launch success, emu {}, game {}", emulator.name, romPath);
    }
    raiseGameWindow(process);
    return started;
}

bool FBAlphaEmulator::cameUp(const ProcessPtr& candidate) {
    const std::shared_ptr<platform::WindowOps> ops = platform::WindowOps::instance();
    if (!ops->available()) return !candidate->wait(kStartCheckMs);
    // A fixed pause can't tell a program that failed from one that is still starting (Wine's cold
    // start alone takes seconds): a shown window of its own, while it still runs, can. A window that
    // merely exists is no sign: Wine makes hidden ones for a program before it shows anything.
    const qint64 start = ops->nowMs();
    for (;;) {
        const platform::WindowOps::WindowId window = ops->findProcessWindow(candidate->pid(), QString());
        if (window != 0 && ops->isVisible(window) && candidate->isRunning()) return true;
        if (candidate->wait(kStartPollMs)) return false;
        if (ops->nowMs() - start >= kStartLimitMs) return candidate->isRunning();
    }
}

void FBAlphaEmulator::raiseGameWindow(const ProcessPtr& process) {
    const std::shared_ptr<platform::WindowOps> ops = platform::WindowOps::instance();
    if (!ops->available()) return;
    const qint64 startSecond = ops->nowMs() / 1000;
    ops->sleepMs(kWindowDelayMs);
    for (;;) {
        ops->sleepMs(kWindowPollMs);
        // Under Wine the window's class is the program's file name; the started program's window is
        // told by its process and title. Without one running, any FB Alpha window is raised.
        const bool own = process && process->isRunning();
        const platform::WindowOps::WindowId window =
            own ? ops->findProcessWindow(process->pid(), QStringLiteral("FB Alpha"))
                : ops->findWindow(QStringLiteral("FB Alpha"), QString());
        // Until a game is loaded the window says so in its title; raising it then would only steal focus.
        if (window != 0 && !ops->windowTitle(window).left(kTitleChars).contains(QStringLiteral("未载入"))) {
            ops->bringToFront(window);
        }
        if (ops->nowMs() / 1000 - startSecond >= kWindowWatchSeconds) break;
    }
}

QString FBAlphaEmulator::romCopyPath(const QString& romPath) const {
    const QString name = FileUtil::fileName(romPath);
    if (emuDir.isEmpty() || !FileUtil::isSafeName(name)) return QString();
    return emuDir + QStringLiteral("/roms/") + name;
}

bool FBAlphaEmulator::onLaunchBefore(const db::Game&, const QString& romPath) {
    if (romPath.isEmpty()) return true;
    const QString target = romCopyPath(romPath);
    if (target.isEmpty()) {
        LOG_WARN("no place in the emulator folder for {}", romPath);
        return false;
    }
    FileUtil::createDirs(FileUtil::parentDir(target));
    LOG_DEBUG("onLaunchBefore, copy {} to {}", romPath, target);
    return FileUtil::copy(romPath, target, true);
}

bool FBAlphaEmulator::onLaunchFinished(const db::Game&, const QString& romPath, uint32_t) {
    const QString target = romCopyPath(romPath);
    if (!romPath.isEmpty() && !target.isEmpty() && FileUtil::exists(target)) {
        FileUtil::removeInside(emuDir, target);
    }
    return true;
}
