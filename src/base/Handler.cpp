#include "base/Handler.h"

#include <QCoreApplication>
#include <QThread>

#include "base/Log.h"

Handler* Handler::instance = nullptr;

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
    // Moved into the queued call, never copied: what f holds (a busy overlay, a widget's state) is
    // let go on the GUI thread when the call has run. A queued signal would copy f, and the copy
    // left with this thread could hold the last reference.
    QMetaObject::invokeMethod(
        this, [f = std::move(f)]() mutable { f(); }, Qt::QueuedConnection);
}
