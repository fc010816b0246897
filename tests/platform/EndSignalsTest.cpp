// The signals that ask the program to end, caught in a process of their own (a child of the test
// program): each reaches the handler on the GUI thread, also while a nested event loop (a dialog's)
// runs, and one the process was started with ignored stays ignored.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <iostream>

#include "platform/EndSignals.h"
#include "support/ChildEntry.h"
#include "support/HelperProgram.h"

namespace {

// A child is a fresh test process: on a loaded machine its start takes long.
constexpr int kChildMs = 120000;

}  // namespace

// Writes "got <signal> on the GUI thread" (or "... elsewhere") for each signal handed over, from
// inside a nested event loop; SIGTERM ends that loop, and the process then ends with 7.
ZQ_CHILD_ENTRY(EndSignalsReport) {
    // As `nohup` starts a program.
    std::signal(SIGHUP, SIG_IGN);
    QEventLoop loop;
    const bool installed = platform::EndSignals::install([&loop](int signal) {
        const bool onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::cout << "got " << platform::EndSignals::name(signal)
                  << (onGui ? " on the GUI thread" : " elsewhere") << std::endl;
        if (signal == SIGTERM) loop.quit();
    });
    if (!installed) return 2;
    std::cout << "ready" << std::endl;
    // Bounded, should the parent never send SIGTERM.
    QTimer::singleShot(kChildMs, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, [&loop] {
        loop.exec();
        // The handler decides what a signal does: the process goes on until its own loop ends.
        QCoreApplication::exit(7);
    });
    return QCoreApplication::exec();
}

TEST(EndSignals, EachReachesTheGuiThreadInsideANestedLoopAndAnIgnoredOneStaysIgnored) {
    testenv::HelperProgram child(testenv::childCommand("EndSignalsReport"),
                                 testenv::HelperProgram::Output::Read);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForLine("ready", kChildMs));
    ASSERT_EQ(::kill(pid_t(child.pid()), SIGHUP), 0);
    ASSERT_EQ(::kill(pid_t(child.pid()), SIGINT), 0);
    EXPECT_EQ(child.readLine(kChildMs).value_or("(nothing)"), "got SIGINT on the GUI thread");
    ASSERT_EQ(::kill(pid_t(child.pid()), SIGTERM), 0);
    EXPECT_EQ(child.readLine(kChildMs).value_or("(nothing)"), "got SIGTERM on the GUI thread");
    ASSERT_TRUE(child.wait(kChildMs));
    EXPECT_EQ(child.endSignal(), 0) << "a signal ended the process itself";
    EXPECT_EQ(child.exitCode(), 7);
}
