#include "widgets/BusyRequest.h"

#include <QApplication>
#include <QCursor>
#include <QThreadPool>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "base/AppPaths.h"
#include "base/Handler.h"
#include "base/PoolTask.h"
#include "widgets/LoadingWidget2.h"

namespace {

// The serial of the window's newest request, kept on the window itself so that it goes with it.
constexpr char kSerialProperty[] = "zqBusyRequestSerial";
constexpr char kPendingProperty[] = "zqBusyRequestPending";

// The busy sign of one request: the note over the window and the busy pointer, both gone with it.
class BusySign {
public:
    explicit BusySign(QWidget* window) {
        if (window) m_note = LoadingWidget2::showNote(window, QString());
        // The pointer that says "working, go on": the window takes clicks meanwhile.
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    ~BusySign() { QApplication::restoreOverrideCursor(); }
    BusySign(const BusySign&) = delete;
    BusySign& operator=(const BusySign&) = delete;

private:
    LoadingWidget2::Owner m_note;
};

}  // namespace

void BusyRequest::start(QWidget* window, Request request) {
    if (!request) return;
    QPointer<QWidget> guard(window);
    qulonglong serial = 0;
    if (window) {
        serial = window->property(kSerialProperty).toULongLong() + 1;
        window->setProperty(kSerialProperty, serial);
        window->setProperty(kPendingProperty, true);
    }
    // Moved along to the answer's hand-off, so it ends on the GUI thread: the sign goes when the
    // answer has been handled or dropped.
    auto sign = std::make_shared<BusySign>(window);
    const bool hadWindow = window != nullptr;
    threadPool()->start(
        [request = std::move(request), guard, serial, sign = std::move(sign), hadWindow]() mutable {
            Answer answer;
            runCaught("busy request", [&] { answer = request(); });
            Handler::runInMain(
                [answer = std::move(answer), guard, serial, sign = std::move(sign), hadWindow]() mutable {
                    // The window is gone (nobody to answer), or the user asked for something newer meanwhile.
                    if (hadWindow && (!guard || guard->property(kSerialProperty).toULongLong() != serial))
                        return;
                    if (guard) guard->setProperty(kPendingProperty, false);
                    sign.reset();
                    if (answer) runCaught("busy request answer", answer);
                });
        });
}

bool BusyRequest::busy(const QWidget* window) {
    return window && window->property(kPendingProperty).toBool();
}
