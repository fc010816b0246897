#pragma once
// The one way a test waits: until a condition holds, for at most a bound, with the GUI thread's
// events delivered meanwhile when called on it. Use it through a GoogleTest assertion, so a wait that
// runs out fails the test:
//
//     ASSERT_TRUE(testenv::waitFor([&] { return done; }));
//     ASSERT_TRUE(testenv::waitFor([&] { return rows() == 3; }, 5000)) << "rows: " << rows();
//
// Qt's own QTRY_* / QVERIFY / QCOMPARE cannot fail a GoogleTest test (a failed one only returns from
// the test body): they are not used here.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <functional>

namespace testenv {

// Default bound of a wait: long enough for a loaded machine, short enough to end a hung test.
constexpr int kWaitMs = 15000;

// Checks the condition until it holds (true) or timeoutMs have passed (false). On the application's
// thread it delivers events between checks; on any other thread it sleeps a millisecond.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    const bool guiThread = QCoreApplication::instance() != nullptr &&
                           QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return condition();
        if (guiThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Delivers the GUI thread's events for the given time (for checks that something does NOT happen).
inline void pumpFor(int ms) {
    waitFor([] { return false; }, ms);
}

}  // namespace testenv
