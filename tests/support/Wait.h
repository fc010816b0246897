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
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testenv {

// Default bound of a wait: long enough for a loaded machine, short enough to end a hung test.
constexpr int kWaitMs = 15000;

// Checks the condition until it holds (true) or timeoutMs have passed (false). On the application's
// thread it delivers events between checks; on any other thread it only sleeps between them.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    const bool guiThread = QCoreApplication::instance() != nullptr &&
                           QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return condition();
        if (guiThread) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Objects the test body itself let go with deleteLater: no event loop runs to delete them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Checked often at first; a long wait checks less often, so a costly condition (a file read
        // on every check) does not load a busy machine further.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(1 + timer.elapsed() / 200, 10)));
    }
    return true;
}

// Waits until the pool has neither queued nor running tasks, delivering the GUI thread's events
// meanwhile (a task may be handing work to it); false when tasks are still there after timeoutMs.
inline bool waitForPool(QThreadPool* pool, int timeoutMs = kWaitMs) {
    return pool == nullptr || waitFor([pool] { return pool->waitForDone(0); }, timeoutMs);
}

// For a tear-down, before what the pool's tasks use is taken away: waits as waitForPool does. Tasks
// still there after the bound would use what goes next, and the pool's own end would wait for them
// without a bound: the test process ends at once instead, failed, saying why.
inline void drainPool(QThreadPool* pool, int timeoutMs = 4 * kWaitMs) {
    if (waitForPool(pool, timeoutMs)) return;
    std::fprintf(
        stderr, "FAILED: the pool's tasks were still running %d ms after the test; ending the test process\n",
        timeoutMs);
    // _Exit flushes nothing: what the test printed before (its failed assertions) would be lost.
    std::fflush(nullptr);
    std::_Exit(1);
}

// What execFor gives for a dialog that was still open at its bound.
constexpr int kExecTimedOut = -2;

// Runs a dialog's modal loop (QDialog::exec) for at most timeoutMs: a dialog still open then is
// ended with kExecTimedOut, so a test whose dialog never closes fails instead of hanging.
template <typename Dialog>
int execFor(Dialog& dialog, int timeoutMs = kWaitMs) {
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &dialog, [&dialog] { dialog.done(kExecTimedOut); });
    bound.start(timeoutMs);
    return dialog.exec();
}

// Delivers the GUI thread's events for the given time (for checks that something does NOT happen).
inline void pumpFor(int ms) {
    waitFor([] { return false; }, ms);
}

}  // namespace testenv
