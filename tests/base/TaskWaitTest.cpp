// The one waiting utility: the GUI thread's bounded wait for a pool task (the loop keeps running, a
// task left behind writes only its own state) and a pool thread's bounded wait for the GUI thread
// (a call whose wait ended is never run).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/AppPaths.h"
#include "base/Handler.h"
#include "base/TaskWait.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"

namespace {

using Outcome = TaskWait::Outcome;

// A pool and a GUI hand-off of the test's own.
struct Surroundings {
    std::unique_ptr<QThreadPool> pool = testenv::makePool();
    ScopedSeam poolSeam{THREAD_POOL, pool.get()};
    Handler handler;
    ScopedSeam handlerSeam{Handler::instance, &handler};
    ~Surroundings() {
        pool->waitForDone(30000);
        QCoreApplication::processEvents();
    }
};

// What a task shares with the test: it runs until released. A test that ends early (a failed
// assertion) never releases it; the task then gives up after a bound, so no pool thread is left
// waiting for ever.
struct Gate {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void pass() {
        started = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait_for(lock, std::chrono::milliseconds(4 * testenv::kWaitMs), [this] { return m_open; });
        finished = true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace

// The task ends while the GUI thread waits: the loop kept delivering timers, and the answer is there.
TEST(TaskWait, PoolTaskIsWaitedForWhileTheLoopRuns) {
    Surroundings around;
    auto gate = std::make_shared<Gate>();
    auto answer = std::make_shared<std::atomic<int>>(0);
    int ticks = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 5) gate->release();
    });
    tick.start();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = TaskWait::forPool(
        [gate, answer] {
            gate->pass();
            *answer = 42;
        },
        30000);
    EXPECT_EQ(outcome, Outcome::Done);
    EXPECT_EQ(answer->load(), 42);
    EXPECT_GE(ticks, 5);
    EXPECT_LT(clock.elapsed(), 25000);
}

// A task that ends before the wait begins (a cache hit) needs no loop at all.
TEST(TaskWait, PoolTaskThatEndedAlreadyReturnsAtOnce) {
    Surroundings around;
    std::atomic<bool> ran{false};
    EXPECT_EQ(TaskWait::forPool([&ran] { ran = true; }, 30000), Outcome::Done);
    EXPECT_TRUE(ran);
}

// The bound ends the wait; the task runs on and finishes into its own state later.
TEST(TaskWait, PoolWaitEndsAtItsBound) {
    Surroundings around;
    auto gate = std::make_shared<Gate>();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(TaskWait::forPool([gate] { gate->pass(); }, 100), Outcome::TimedOut);
    EXPECT_LT(clock.elapsed(), 10000);
    // A loaded machine may start the task only after the wait gave up: it runs all the same.
    EXPECT_TRUE(testenv::waitFor([&] { return gate->started.load(); }));
    EXPECT_FALSE(gate->finished);
    gate->release();
    EXPECT_TRUE(testenv::waitFor([&] { return gate->finished.load(); }));
}

// The program quitting ends every loop of the GUI thread: the wait is abandoned at once.
TEST(TaskWait, PoolWaitIsAbandonedWhenTheProgramQuits) {
    Surroundings around;
    auto gate = std::make_shared<Gate>();
    Outcome outcome = Outcome::Done;
    bool returned = false;
    QTimer::singleShot(0, [&] {
        outcome = TaskWait::forPool([gate] { gate->pass(); }, 30000);
        returned = true;
    });
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(returned);
    EXPECT_EQ(outcome, Outcome::Abandoned);
    gate->release();
}

// Off the GUI thread the task runs right there: a task of a one-thread pool that waits for another
// task would wait for ever.
TEST(TaskWait, PoolWaitOnAPoolThreadRunsTheTaskThere) {
    Surroundings around;
    around.pool->setMaxThreadCount(1);
    std::atomic<int> outcome{-1};
    std::atomic<bool> sameThread{false};
    around.pool->start([&] {
        QThread* caller = QThread::currentThread();
        const Outcome o = TaskWait::forPool(
            [&sameThread, caller] { sameThread = QThread::currentThread() == caller; }, 1000);
        outcome = int(o);
    });
    EXPECT_TRUE(testenv::waitFor([&] { return outcome.load() != -1; }));
    EXPECT_EQ(outcome.load(), int(Outcome::Done));
    EXPECT_TRUE(sameThread);
}

// A pool thread waits for a call on the GUI thread, which runs it while it delivers its events.
TEST(TaskWait, GuiCallRunsOnTheGuiThread) {
    Surroundings around;
    QThread* gui = QCoreApplication::instance()->thread();
    std::atomic<int> outcome{-1};
    std::atomic<bool> onGui{false};
    around.pool->start([&] {
        outcome = int(TaskWait::forGui([&onGui, gui] { onGui = QThread::currentThread() == gui; }, 30000));
    });
    EXPECT_TRUE(testenv::waitFor([&] { return outcome.load() != -1; }));
    EXPECT_EQ(outcome.load(), int(Outcome::Done));
    EXPECT_TRUE(onGui);

    // On the GUI thread itself the call runs before forGui returns.
    bool ranHere = false;
    EXPECT_EQ(TaskWait::forGui([&ranHere] { ranHere = true; }, 1), Outcome::Done);
    EXPECT_TRUE(ranHere);
}

// A wait that ends before the GUI thread took the call (its bound passed, the caller gave up, the
// GUI thread left its event loop for good) drops the call: it never runs, not even later.
TEST(TaskWait, GuiCallWhoseWaitEndedIsDropped) {
    const struct {
        const char* name;
        int boundMs;
        bool giveUp;
        bool loopEnded;
        Outcome expected;
    } cases[] = {
        {"bound", 100, false, false, Outcome::TimedOut},
        {"given up", 30000, true, false, Outcome::Abandoned},
        {"the GUI loop ended", 30000, false, true, Outcome::Abandoned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surroundings around;
        struct LoopEnded {
            explicit LoopEnded(bool ended) { TaskWait::setGuiLoopEnded(ended); }
            ~LoopEnded() { TaskWait::setGuiLoopEnded(false); }
        } loop(c.loopEnded);
        auto ran = std::make_shared<std::atomic<bool>>(false);
        std::atomic<int> outcome{-1};
        // The GUI thread delivers nothing until the worker's wait has ended.
        around.pool->start([&, ran] {
            outcome =
                int(TaskWait::forGui([ran] { *ran = true; }, c.boundMs, [give = c.giveUp] { return give; }));
        });
        QElapsedTimer clock;
        clock.start();
        while (outcome.load() == -1 && clock.elapsed() < 20000) QThread::msleep(5);
        EXPECT_EQ(outcome.load(), int(c.expected));
        testenv::pumpFor(50);
        EXPECT_FALSE(ran->load());
    }
}
