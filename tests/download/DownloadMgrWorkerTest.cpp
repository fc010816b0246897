// The download worker's idle wait: a task queued or started again wakes it at once, and the wait
// still ends when the manager stops. The idle wait is set far longer than any bound below, so a
// worker that only polls fails these tests.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>

#include "download/DownloadMgrTest.h"
#include "support/Wait.h"

using namespace dltest;
using Mgr = ::DownloadMgr;

namespace dltest_worker {

constexpr int kLongIdleMs = 20000;
constexpr int kTakenWithinMs = 5000;

class DownloadMgrWorker : public ManagerTest {
protected:
    // Starts the worker with a first task, lets it finish and leaves the worker in its idle wait
    // with the long interval.
    void idleWorker() {
        ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("first"))));
        ASSERT_TRUE(waitRunEnded(1));
        mgr->pollIntervalMs = kLongIdleMs;
        // Whatever wait the worker was in has ended, and it is back in the long one.
        ASSERT_TRUE(testenv::waitFor([this] { return mgr->idleWaitMs.load() == kLongIdleMs; }));
    }
    bool taken(int64_t id) const {
        const std::vector<int> seen = recorder->transitions(uint64_t(id));
        return std::find(seen.begin(), seen.end(), READY) != seen.end();
    }
};

TEST_F(DownloadMgrWorker, AQueuedTaskWakesTheIdleWorker) {
    idleWorker();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("second"))));
    ASSERT_TRUE(waitFor([&] { return taken(2); }, kTakenWithinMs)) << "taken only after the idle wait";
    EXPECT_LT(timer.elapsed(), kTakenWithinMs);
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(statusOf(2), FINISHED);
}

TEST_F(DownloadMgrWorker, AStartedTaskWakesTheIdleWorker) {
    idleWorker();
    // Listed paused: the worker leaves it alone until it is started.
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("paused"), {}, PAUSE)));
    testenv::pumpFor(20);
    EXPECT_FALSE(taken(2));
    Mgr::startTask(2);
    ASSERT_TRUE(waitFor([&] { return taken(2); }, kTakenWithinMs)) << "taken only after the idle wait";
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(statusOf(2), FINISHED);
}

TEST_F(DownloadMgrWorker, TheManagerStopsWithoutWaitingOutTheIdleWait) {
    idleWorker();
    QElapsedTimer timer;
    timer.start();
    mgr.reset();
    EXPECT_LT(timer.elapsed(), kTakenWithinMs);
}

}  // namespace dltest_worker
