#include "emulator/NdsEmulator.h"

#include "platform/WindowOps.h"
#include "base/Log.h"

namespace {
constexpr int kPollMs = 200;
constexpr qint64 kGiveUpSeconds = 5;
}  // namespace

bool NdsEmulator::onLaunchLater(const ProcessPtr& process, const db::Game&, const QString&) {
    const std::shared_ptr<platform::WindowOps> ops = platform::WindowOps::instance();
    if (!ops->available()) return true;
    const qint64 startSecond = ops->nowMs() / 1000;
    platform::WindowOps::WindowId dialog = 0;
    const QString title = QStringLiteral("DeSmuME 0.9.11 svn0 x86-JIT");
    // Under Wine the dialog's X11 class is the program's file name, not "#32770": the dialog is the
    // started program's window with that title.
    const auto find = [&] {
        return process ? ops->findProcessWindow(process->pid(), title)
                       : ops->findWindow(QStringLiteral("#32770"), title);
    };
    while ((dialog = find()) == 0) {
        if (ops->nowMs() / 1000 - startSecond >= kGiveUpSeconds) return true;
        ops->sleepMs(kPollMs);
    }
    LOG_DEBUG("kill DeSmuME dialog");
    ops->bringToFront(dialog);
    ops->tapKey(platform::WindowOps::Key::Escape);
    return true;
}
