#include "platform/WindowOps.h"

#include <QElapsedTimer>
#include <QThread>
#include <mutex>

#include "platform/linux/X11WindowOps.h"
#include "base/Log.h"

namespace platform {
namespace {

// Without a display nothing can be found or acted on; the clock and pause are real.
class NoWindowOps final : public WindowOps {
public:
    NoWindowOps() { m_clock.start(); }
    bool available() const override { return false; }
    WindowId findWindow(const QString&, const QString&) override { return 0; }
    WindowId findProcessWindow(qint64, const QString&) override { return 0; }
    QString windowTitle(WindowId) override { return QString(); }
    bool isVisible(WindowId) override { return false; }
    void bringToFront(WindowId) override {}
    void minimise(WindowId) override {}
    void tapKey(Key) override {}
    qint64 nowMs() override { return m_clock.elapsed(); }
    void sleepMs(int ms) override { QThread::msleep(ulong(ms > 0 ? ms : 0)); }

private:
    QElapsedTimer m_clock;
};

}  // namespace

WindowOps::~WindowOps() = default;

std::shared_ptr<WindowOps> WindowOps::createDefault() {
    const QString display = qEnvironmentVariable("DISPLAY");
    if (!display.isEmpty()) {
        if (std::shared_ptr<X11WindowOps> x11 = X11WindowOps::connect(display)) return x11;
        LOG_WARN("cannot open the X display {}; emulator windows are left alone", display);
    }
    return std::make_shared<NoWindowOps>();
}

Seam<std::shared_ptr<WindowOps>>& WindowOps::seam() {
    using Slot = Seam<std::shared_ptr<WindowOps>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, &WindowOps::createDefault);
    return *slot;
}

std::shared_ptr<WindowOps> WindowOps::instance() {
    return seam().get();
}

}  // namespace platform
