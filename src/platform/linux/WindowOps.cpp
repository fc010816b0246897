#include "platform/WindowOps.h"

#include <QElapsedTimer>
#include <QThread>
#include <mutex>

#include "platform/linux/X11WindowOps.h"
#include "utils/core/Log.h"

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

std::mutex g_mutex;
std::shared_ptr<WindowOps> g_instance;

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

std::shared_ptr<WindowOps> WindowOps::instance() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_instance) g_instance = createDefault();
    return g_instance;
}

void WindowOps::setInstance(std::shared_ptr<WindowOps> ops) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_instance = ops ? std::move(ops) : createDefault();
}

}  // namespace platform
