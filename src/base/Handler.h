#pragma once
// Runs function objects on the GUI thread. Any thread may call runInMain; the functions run on the
// GUI thread only, in the order they were handed over from one thread. Owns nothing but the queue
// of pending calls that Qt keeps for it.

#include <QObject>
#include <QPointer>
#include <functional>

class Handler : public QObject {
    Q_OBJECT
public:
    using Func = std::function<void()>;

    // The one hand-off, made by main on the GUI thread and never deleted; null before that.
    static Handler* instance;

    // Must be made on the GUI thread (the thread of the application object).
    Handler();

    // Hands f to the GUI thread through instance: run at once when called there, queued otherwise.
    // Without an instance, f is dropped with the warning "not initialized.".
    static void runInMain(Func f);
    // The same, but f is dropped (not run) when context has been destroyed before f's turn came.
    // context must be alive at the time of the call and live on the GUI thread.
    static void runInMain(const QObject* context, Func f);

    // True on the thread of the application object (or, without one, the handler's own thread).
    static bool isGuiThread();

    // On the GUI thread: calls f before returning. Elsewhere: queues it for the GUI thread, moved
    // there whole, so f and what it holds are destroyed on the GUI thread.
    void exec(Handler::Func f);

protected:
    // Runs the calls exec queued.
    bool event(QEvent* e) override;
};
