#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Gamepads.h"
#include "support/FakeGamepads.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "app/ZqTasks.h"
#include "base/AppConfig.h"

using namespace std::chrono_literals;

namespace {

using testenv::waitFor;

// A loop on its own pool, probing every other 2 ms pass, with every announcement recorded.
struct Loop {
    explicit Loop(std::shared_ptr<testenv::FakeGamepads> fake = std::make_shared<testenv::FakeGamepads>())
        : pads(std::move(fake)), tasks(std::make_unique<ZqTasks>(pads)) {
        tasks->setTiming(2ms, 2);
        QObject::connect(
            tasks.get(), &ZqTasks::gamepadsChanged, tasks.get(),
            [this, t = tasks.get()](int num) {
                std::lock_guard<std::mutex> lock(mutex);
                announced.push_back({num, t->lastMask(), t->padCount.load()});
            },
            Qt::DirectConnection);
    }
    ~Loop() {
        tasks.reset();
        testenv::drainPool(&pool);
    }

    struct Announcement {
        int num;
        int mask;
        int padCount;
    };
    std::vector<Announcement> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return announced;
    }
    // Waits until the loop has asked about every slot at least twice more, so one whole probe ran
    // after whatever the test just changed.
    bool settle() {
        const int target = pads->connectedCalls() + 2 * platform::Gamepads::kSlots;
        return waitFor([&] { return pads->connectedCalls() >= target; });
    }

    QThreadPool pool;
    std::shared_ptr<testenv::FakeGamepads> pads;
    std::unique_ptr<ZqTasks> tasks;
    std::mutex mutex;
    std::vector<Announcement> announced;
};

}  // namespace

TEST(ZqTasks, AnnouncesEveryChangeOfTheSlotSetAndNothingElse) {
    Loop loop;
    loop.tasks->startOn(&loop.pool);
    ASSERT_TRUE(loop.settle());
    EXPECT_TRUE(loop.seen().empty()) << "no pad at start: nothing to announce";

    struct Step {
        const char* what;
        std::function<void(testenv::FakeGamepads&)> act;
        int num;
        int mask;
    };
    const Step steps[] = {
        {"plug slot 0", [](auto& p) { p.plug(0); }, 1, 0b0001},
        {"move to slot 1, same count", [](auto& p) { p.movePad(0, 1); }, 1, 0b0010},
        {"second pad", [](auto& p) { p.plug(3); }, 2, 0b1010},
        {"all removed", [](auto& p) { p.unplugAll(); }, 0, 0},
    };
    size_t expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*loop.pads);
        ++expected;
        ASSERT_TRUE(waitFor([&] { return loop.seen().size() >= expected; }));
        ASSERT_TRUE(loop.settle());
        const auto seen = loop.seen();
        ASSERT_EQ(seen.size(), expected) << "an unchanged set is announced once only";
        EXPECT_EQ(seen.back().num, step.num);
        EXPECT_EQ(seen.back().mask, step.mask);
        EXPECT_EQ(seen.back().padCount, step.num);
    }
}

TEST(ZqTasks, StopDuringAProbeSkipsTheRestAndAnnouncesNothing) {
    // Sets the stop flag while slot 1 is being asked.
    struct StoppingPads : testenv::FakeGamepads {
        std::atomic<ZqTasks*> tasks{nullptr};
        std::mutex mutex;
        std::vector<int> asked;
        bool connected(int slot) override {
            {
                std::lock_guard<std::mutex> lock(mutex);
                asked.push_back(slot);
            }
            if (slot == 1 && tasks) tasks.load()->stopFlag = true;
            return FakeGamepads::connected(slot);
        }
    };
    auto pads = std::make_shared<StoppingPads>();
    pads->plug(0);
    Loop loop(pads);
    pads->tasks = loop.tasks.get();
    loop.tasks->startOn(&loop.pool);
    ASSERT_TRUE(waitFor([&] { return !loop.tasks->running(); }));
    EXPECT_EQ(pads->asked, (std::vector<int>{0, 1}));
    EXPECT_TRUE(loop.seen().empty());
    EXPECT_EQ(loop.tasks->lastMask(), 0);
    EXPECT_EQ(loop.tasks->padCount.load(), 0);
}

TEST(ZqTasks, StopWhileTheTaskIsStillQueuedIsKept) {
    Loop loop;
    loop.pool.setMaxThreadCount(1);
    std::atomic<bool> release{false};
    loop.pool.start([&] { waitFor([&] { return release.load(); }); });
    loop.tasks->startOn(&loop.pool);
    loop.tasks->stop();
    release = true;
    ASSERT_TRUE(loop.pool.waitForDone(5000)) << "the loop must not run on after an early stop";
    EXPECT_EQ(loop.pads->connectedCalls(), 0);
    EXPECT_FALSE(loop.tasks->running());
}

TEST(ZqTasks, StartRunsOneLoopAndRestartsAfterAStop) {
    Loop loop;
    loop.pads->plug(2);
    loop.tasks->startOn(&loop.pool);
    loop.tasks->startOn(&loop.pool);  // already running: carries on, no second loop
    ASSERT_TRUE(waitFor([&] { return loop.seen().size() == 1; }));
    EXPECT_EQ(loop.pool.activeThreadCount(), 1);

    loop.tasks->stop();
    ASSERT_TRUE(loop.pool.waitForDone(5000));
    EXPECT_TRUE(loop.tasks->stopFlag);

    // The stop flag is cleared by the start; the announced set survives, so the same pad is not
    // announced again, but a change is.
    loop.tasks->startOn(&loop.pool);
    EXPECT_FALSE(loop.tasks->stopFlag);
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(loop.seen().size(), 1u);
    loop.pads->plug(0);
    ASSERT_TRUE(waitFor([&] { return loop.seen().size() == 2; }));
    EXPECT_EQ(loop.seen().back().num, 2);
}

TEST(ZqTasks, StopDuringTheSleepEndsTheLoopPromptly) {
    Loop loop;
    loop.tasks->setTiming(10s, 10);
    loop.tasks->startOn(&loop.pool);
    ASSERT_TRUE(waitFor([&] { return loop.pads->connectedCalls() == platform::Gamepads::kSlots; }));
    const auto begin = std::chrono::steady_clock::now();
    loop.tasks.reset();  // the destructor stops the loop and waits for it
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_TRUE(loop.pool.waitForDone(1000));
}

TEST(ZqTasks, PadProbeAsksTheProcessWideBackend) {
    auto pads = std::make_shared<testenv::FakeGamepads>();
    ScopedSeam padsSeam(platform::Gamepads::seam(), pads);
    testenv::ScopedSettings settings(QStringLiteral("padprobe"));
    AppConfig& config = settings.config();

    ZqTasks::installPadProbe();
    EXPECT_EQ(config.resolveControlMode(), 2);
    pads->plug(3);
    EXPECT_EQ(config.resolveControlMode(), 1);
}
