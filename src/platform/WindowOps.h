#pragma once
// Top-level window handling for the launchers: finding an emulator's window by class and title or
// by its process and title,
// bringing it forward, minimising it, tapping a key into it; plus the clock and the pause the
// polling loops use, so tests can run those loops without waiting. Any thread may call it; the
// process-wide instance sits in a slot and kept alive by its users while they run.

#include <QString>
#include <QtGlobal>
#include <memory>

#include "base/Seam.h"

namespace platform {

class WindowOps {
public:
    using WindowId = quint64;  // 0: no window
    enum class Key { Escape };

    virtual ~WindowOps();

    // False where there is no window system to talk to: the launchers then skip their window work.
    virtual bool available() const = 0;
    // The first top-level window whose class and title match; an empty text matches any. The class
    // is the window's own where the window system tells it; where it doesn't (a Windows program's
    // window under Wine), a given title decides alone and otherwise the class name begins the title.
    virtual WindowId findWindow(const QString& className, const QString& title) = 0;
    // The first top-level window of the process `pid`, or of a process of the group `pid` leads,
    // whose title begins with titleStart (empty: any), a shown one before any hidden one. A Windows
    // program's windows under Wine are found this way: X11 shows its file name as their class, never
    // the Windows class, but it does show the process they belong to (which the launcher started).
    virtual WindowId findProcessWindow(qint64 pid, const QString& titleStart) = 0;
    virtual QString windowTitle(WindowId window) = 0;
    virtual bool isVisible(WindowId window) = 0;
    // Raises the window and gives it the input focus.
    virtual void bringToFront(WindowId window) = 0;
    // Asks the window manager to iconify the window; with none running, the window is unmapped.
    virtual void minimise(WindowId window) = 0;
    // Presses and releases the key as if typed; it reaches the window with the focus.
    virtual void tapKey(Key key) = 0;

    // A monotonic clock in milliseconds and a pause of the calling thread.
    virtual qint64 nowMs() = 0;
    virtual void sleepMs(int ms) = 0;

    // The process-wide instance: the one in the slot, by default the platform's own (made on first
    // use from the DISPLAY of that moment).
    static std::shared_ptr<WindowOps> instance();
    static Seam<std::shared_ptr<WindowOps>>& seam();

private:
    static std::shared_ptr<WindowOps> createDefault();
};

}  // namespace platform
