// A request a click asked for: it runs on the pool while the window stays usable and shows that it
// waits; its answer comes back on the GUI thread, only to the window's newest request, and never to
// a window that is gone; the busy signs go with the answer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "base/AppPaths.h"
#include "base/Handler.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "widgets/BusyRequest.h"
#include "widgets/LoadingWidget2.h"

namespace {

struct Env {
    Handler handler;
    ScopedSeam handlerSeam{Handler::instance, &handler};
    std::unique_ptr<QThreadPool> pool = testenv::makePool();
    ScopedSeam poolSeam{THREAD_POOL, pool.get()};
    ~Env() { testenv::drainPool(pool.get()); }
};

// A request held until the test lets it go.
BusyRequest::Request gated(const std::shared_ptr<QSemaphore>& gate, std::function<void()> answer) {
    return [gate, answer = std::move(answer)]() -> BusyRequest::Answer {
        gate->acquire();
        return answer;
    };
}

}  // namespace

TEST(BusyRequest, TheWindowStaysUsableAndShowsItWaits) {
    Env env;
    QWidget window;
    window.resize(400, 300);
    auto* other = new QPushButton(QStringLiteral("other"), &window);
    other->setGeometry(10, 10, 80, 30);
    int clicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();

    auto gate = std::make_shared<QSemaphore>();
    bool answered = false;
    bool answeredOnGui = false;
    BusyRequest::start(&window, gated(gate, [&] {
        answered = true;
        answeredOnGui = QThread::currentThread() == qApp->thread();
    }));
    EXPECT_TRUE(BusyRequest::busy(&window));
    auto* note = window.findChild<LoadingWidget2*>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->mode(), LoadingWidget2::Mode::Note);
    EXPECT_TRUE(note->isVisible());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(answered);

    gate->release();
    ASSERT_TRUE(testenv::waitFor([&answered] { return answered; }));
    EXPECT_TRUE(answeredOnGui);
    EXPECT_FALSE(BusyRequest::busy(&window));
    EXPECT_EQ(window.findChild<LoadingWidget2*>(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Only the newest request of a window is answered; a window that went drops its answer; the busy
// pointer is given back once for every request either way.
TEST(BusyRequest, OnlyTheNewestAnswerOfALiveWindowRuns) {
    Env env;
    auto window = std::make_unique<QWidget>();
    window->show();
    auto first = std::make_shared<QSemaphore>();
    auto second = std::make_shared<QSemaphore>();
    std::vector<int> answered;
    BusyRequest::start(window.get(), gated(first, [&answered] { answered.push_back(1); }));
    BusyRequest::start(window.get(), gated(second, [&answered] { answered.push_back(2); }));
    first->release();
    second->release();
    ASSERT_TRUE(testenv::waitFor([&answered] { return !answered.empty(); }));
    testenv::drainPool(env.pool.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, std::vector<int>{2});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    auto gate = std::make_shared<QSemaphore>();
    bool late = false;
    BusyRequest::start(window.get(), gated(gate, [&late] { late = true; }));
    window.reset();
    gate->release();
    testenv::drainPool(env.pool.get());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(late);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
