#pragma once
// The window operations on an X11 display through Xlib, with XTest for the key. Any thread may call
// it; it owns one connection to the display, used under a process-wide lock (so one thread at a time
// talks through it). A connection that broke is reopened on the next call only while the same
// server still holds the display; once another one has it (or none), the operations do nothing.

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/WindowOps.h"

struct _XDisplay;

namespace platform {

class X11WindowOps final : public WindowOps {
public:
    // Null when the display cannot be reached.
    static std::shared_ptr<X11WindowOps> connect(const QString& displayName);
    ~X11WindowOps() override;
    X11WindowOps(const X11WindowOps&) = delete;
    X11WindowOps& operator=(const X11WindowOps&) = delete;

    bool available() const override { return true; }
    WindowId findWindow(const QString& className, const QString& title) override;
    WindowId findProcessWindow(qint64 pid, const QString& titleStart) override;
    QString windowTitle(WindowId window) override;
    bool isVisible(WindowId window) override;
    void bringToFront(WindowId window) override;
    void minimise(WindowId window) override;
    void tapKey(Key key) override;
    qint64 nowMs() override;
    void sleepMs(int ms) override;

    // How long an activation waits for the window manager to report the window active before the
    // window is raised and focused directly.
    static constexpr int kActivationWaitMs = 200;
    // Another bound for that wait (tests: a manager that answers is waited for whatever the load).
    void setActivationWaitMs(int ms) { m_activationWaitMs = ms; }

private:
    class Session;

    X11WindowOps(const QString& displayName, _XDisplay* display);
    // The open connection, or a new one when there is none or the old one broke; null when the
    // display cannot be reached. Called under the lock.
    _XDisplay* connection();
    static void onConnectionLost(_XDisplay* display, void* self);

    const QString m_displayName;
    _XDisplay* m_display = nullptr;
    bool m_lost = false;
    bool m_opened = false;   // a connection was made once
    bool m_retired = false;  // the server went away for good: no connection is made any more
    qint64 m_holder = 0;     // the process that held the display when it was first reached
    bool m_xtest = false;
    bool m_warnedNoXtest = false;
    QElapsedTimer m_clock;
    std::atomic<int> m_activationWaitMs{kActivationWaitMs};
};

}  // namespace platform
