#include "platform/WindowOps.h"

#include <QElapsedTimer>
#include <QThread>
#include <mutex>

namespace platform {
namespace {

// Without a window-system binding nothing can be found or acted on; the clock and pause are real.
// An X11 binding (libX11 + libXtst) replaces this one where a display is present.
class NoWindowOps final : public WindowOps {
public:
    NoWindowOps() { m_clock.start(); }
    bool available() const override { return false; }
    WindowId findWindow(const QString&, const QString&) override { return 0; }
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
