#include "base/Handler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include "base/HandOff.h"
#include "base/Log.h"

Handler* Handler::instance = nullptr;

namespace {

// A call on its way to the GUI thread. Posted events to one receiver are delivered in the order
// they were posted, so the calls from one thread run in the order they were handed over.
class CallEvent : public QEvent {
public:
    explicit CallEvent(Handler::Func f) : QEvent(type()), call(std::move(f)) {}
    static QEvent::Type type() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    Handler::Func call;
};

}  // namespace

Handler::Handler() = default;

bool Handler::isGuiThread() {
    if (const QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return instance && QThread::currentThread() == instance->thread();
}

void Handler::runInMain(Func f) {
    Handler* handler = instance;
    if (!handler) {
        LOG_WARN("not initialized.");
        return;
    }
    handler->exec(std::move(f));
}

void Handler::runInMain(const QObject* context, Func f) {
    // The guard is only read on the GUI thread, where context lives and dies, so it cannot go stale
    // between the check and the call.
    QPointer<const QObject> guard(context);
    runInMain([guard, f = std::move(f)]() {
        if (!guard) {
            LOG_DEBUG("hand-off dropped: its owner is gone");
            return;
        }
        f();
    });
}

void Handler::exec(Func f) {
    if (!f) return;
    if (isGuiThread()) {
        f();
        return;
    }
    // Moved into the event, never copied: what f holds (a busy overlay, a widget's state) is let go
    // on the GUI thread with the event when the call has run. A queued signal would copy f, and the
    // copy left with this thread could hold the last reference. An event of our own rather than a
    // queued functor, so the hand-over is marked before the GUI thread reads any of it.
    auto* call = new CallEvent(std::move(f));
    handoff::sent(call);
    QCoreApplication::postEvent(this, call);
}

bool Handler::event(QEvent* e) {
    // Before the event's type is read: that, too, was written on the handing thread.
    handoff::received(e);
    if (e->type() != CallEvent::type()) return QObject::event(e);
    static_cast<CallEvent*>(e)->call();
    return true;
}
