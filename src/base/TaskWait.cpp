#include "base/TaskWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/AppPaths.h"
#include "base/HandOff.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"

namespace {

// How often a thread waiting for the GUI thread looks whether it should give up.
constexpr int kGiveUpPollMs = 50;

std::atomic<bool> s_guiLoopEnded{false};

bool closingDown() {
    return s_guiLoopEnded.load() || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

}  // namespace

TaskWait::Outcome TaskWait::forPool(std::function<void()> task, int timeoutMs) {
    QObject* app = QCoreApplication::instance();
    if (!app || !Handler::isGuiThread()) {
        runCaught("waited task", task);
        return Outcome::Done;
    }
    struct State {
        std::mutex mutex;
        bool finished = false;
    };
    const auto state = std::make_shared<State>();
    const auto finished = [&state] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->finished;
    };

    QEventLoop loop;
    // Read only on the GUI thread, where the loop lives: the task reaches the loop through a queued
    // call, which finds the pointer null once the wait is over.
    QPointer<QEventLoop> loopGuard(&loop);
    startOnPool(threadPool(),
                caughtTask("waited task",
                           [state, task = std::move(task), loopGuard, app] {
                               // A task that throws has ended all the same.
                               runCaught("waited task", task);
                               {
                                   std::lock_guard<std::mutex> lock(state->mutex);
                                   state->finished = true;
                               }
                               QMetaObject::invokeMethod(
                                   app,
                                   [loopGuard] {
                                       if (loopGuard) loopGuard->quit();
                                   },
                                   Qt::QueuedConnection);
                           }),
                0);

    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&timedOut, &loop] {
        timedOut = true;
        loop.quit();
    });
    bound.start(timeoutMs);
    // A task that ended already (a cache hit) needs no loop; a loop the program told to exit while
    // it quits returns at once.
    if (!finished()) loop.exec(QEventLoop::AllEvents);
    if (finished()) return Outcome::Done;
    return timedOut ? Outcome::TimedOut : Outcome::Abandoned;
}

TaskWait::Outcome TaskWait::forGui(std::function<void()> call, int timeoutMs, std::function<bool()> giveUp,
                                   const QObject* context) {
    if (Handler::isGuiThread()) {
        runCaught("GUI call", call);
        return Outcome::Done;
    }
    if (!Handler::instance) {
        LOG_WARN("no GUI hand-off: a call for the GUI thread is dropped");
        return Outcome::Abandoned;
    }
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool started = false;
        bool dropped = false;
        bool ran = false;
    };
    const auto state = std::make_shared<State>();
    Handler::Func run = [state, call = std::move(call)] {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->dropped) return;
            state->started = true;
        }
        runCaught("GUI call", call);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ran = true;
        state->done.notify_all();
    };
    if (context)
        Handler::runInMain(context, std::move(run));
    else
        Handler::runInMain(std::move(run));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        if (state->ran) return Outcome::Done;
        const auto now = std::chrono::steady_clock::now();
        const bool late = now >= deadline;
        // Once the GUI thread has taken the call it is left to end; the caller no longer waits for it.
        if (late || closingDown() || (giveUp && giveUp())) {
            if (!state->started) state->dropped = true;
            return late ? Outcome::TimedOut : Outcome::Abandoned;
        }
        const auto slice = std::min<std::chrono::steady_clock::duration>(
            deadline - now, std::chrono::milliseconds(kGiveUpPollMs));
        state->done.wait_for(lock, slice);
    }
}

void TaskWait::setGuiLoopEnded(bool ended) {
    s_guiLoopEnded.store(ended);
}
