#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "base/Handler.h"

namespace {

// Delivers what the pool threads queued for the GUI thread.
void deliver() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Installs a fresh handler for one test and puts the previous one back.
struct InstalledHandler {
    ~InstalledHandler() { deliver(); }
    Handler handler;
    ScopedSeam seam{Handler::instance, &handler};
};

}  // namespace

TEST(Handler, RunsAtOnceOnTheGuiThread) {
    InstalledHandler installed;
    bool ran = false;
    Handler::runInMain([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Handler, PoolThreadsReturnAtOnceAndRunInHandOverOrderOnTheGuiThread) {
    InstalledHandler installed;
    constexpr int kThreads = 3;
    constexpr int kCalls = 200;
    struct Run {
        int thread;
        int seq;
        bool onGui;
    };
    std::mutex mutex;
    std::vector<Run> runs;
    QThreadPool pool;
    pool.setMaxThreadCount(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        pool.start([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                Handler::runInMain([&, t, i] {
                    std::lock_guard<std::mutex> lock(mutex);
                    runs.push_back(
                        {t, i, QThread::currentThread() == QCoreApplication::instance()->thread()});
                });
            }
        });
    }
    // The GUI thread does not spin its loop while it waits: every call must have returned unrun.
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_TRUE(runs.empty());

    deliver();
    ASSERT_EQ(runs.size(), size_t(kThreads * kCalls));
    std::vector<int> next(kThreads, 0);
    for (const Run& r : runs) {
        EXPECT_TRUE(r.onGui);
        EXPECT_EQ(r.seq, next[size_t(r.thread)]) << "thread " << r.thread;
        next[size_t(r.thread)] = r.seq + 1;
    }
}

// What a hand-off from a pool thread holds goes with it to the GUI thread and ends there: the pool
// thread keeps no copy, which could hold the last reference and destroy a widget (a busy overlay)
// on the pool thread.
TEST(Handler, AHandOffIsMovedToTheGuiThreadAndWhatItHoldsEndsThere) {
    InstalledHandler installed;
    struct Probe {
        explicit Probe(std::atomic<QThread*>& endedOn) : endedOn(endedOn) {}
        ~Probe() { endedOn = QThread::currentThread(); }
        std::atomic<QThread*>& endedOn;
    };
    struct Counted {
        explicit Counted(std::atomic<int>& copies) : copies(copies) {}
        Counted(const Counted& other) : copies(other.copies) { ++copies; }
        Counted(Counted&& other) noexcept : copies(other.copies) {}
        std::atomic<int>& copies;
    };
    std::atomic<QThread*> endedOn{nullptr};
    std::atomic<int> copies{0};
    bool ran = false;
    QThreadPool pool;
    pool.start([&] {
        auto probe = std::make_shared<Probe>(endedOn);
        Handler::runInMain([probe = std::move(probe), counted = Counted(copies), &ran] { ran = true; });
    });
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(endedOn.load(), nullptr) << "ended before the GUI thread ran it";
    deliver();
    EXPECT_TRUE(ran);
    EXPECT_EQ(endedOn.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(copies.load(), 0) << "the hand-off was copied";
}

TEST(Handler, WithoutInstanceDropsTheFunctionAndWarns) {
    InstalledHandler installed;
    ScopedSeam none(Handler::instance, nullptr);
    testenv::LogCapture log;
    bool ran = false;
    Handler::runInMain([&] { ran = true; });
    Handler::runInMain(&installed.handler, [&] { ran = true; });
    deliver();
    EXPECT_FALSE(ran);
    const auto warnings = log.lines("warning");
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "not initialized."), 2);
}

TEST(Handler, CallbackOfAGoneOwnerIsDropped) {
    InstalledHandler installed;
    auto* gone = new QObject;
    QObject alive;
    std::atomic<int> goneRuns{0};
    bool aliveRan = false;
    QThreadPool pool;
    pool.start([&] {
        Handler::runInMain(gone, [&] { ++goneRuns; });
        Handler::runInMain(&alive, [&] { aliveRan = true; });
    });
    ASSERT_TRUE(pool.waitForDone(10000));
    delete gone;
    deliver();
    EXPECT_EQ(goneRuns.load(), 0);
    EXPECT_TRUE(aliveRan);

    // On the GUI thread a live owner's function still runs before the call returns.
    bool atOnce = false;
    Handler::runInMain(&alive, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}
