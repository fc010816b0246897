#include "emulator/MameEmulator.h"

#include "platform/ProgramRunner.h"
#include "platform/WindowOps.h"
#include "platform/WinePath.h"

bool MameEmulator::onLaunchLater(const ProcessPtr&, const db::Game&, const QString&) {
    const std::shared_ptr<platform::WindowOps> ops = platform::WindowOps::instance();
    if (!ops->available() || emulator.executes.empty()) return true;
    // The console window is titled with the program's full path, as the program itself sees it.
    const QString exe = QString::fromStdString(emulator.executes.front());
    const QString title = platform::ProgramRunner::isWindowsProgram(emuDir + QLatin1Char('/') + exe)
                              ? platform::WinePath::toWindows(emuDir) + QLatin1Char('\\') + exe
                              : emuDir + QLatin1Char('/') + exe;
    const qint64 start = ops->nowMs();
    while (ops->nowMs() - start <= kConsoleWatchMs) {
        const platform::WindowOps::WindowId window = ops->findWindow(QString(), title);
        if (window != 0 && ops->isVisible(window)) ops->minimise(window);
    }
    return true;
}
