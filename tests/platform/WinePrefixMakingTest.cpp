// Quitting during the first start, while real Wine makes the program's prefix, at many moments of
// the making: whenever the program quits, nothing of the making runs on, and the next start leaves
// a prefix in which a Windows program starts. Each moment is a test of its own; they run one at a
// time (each makes a prefix twice).

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <thread>

#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"
#include "support/FakeEmulatorRun.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"

using platform::ProgramRunner;
using platform::RunResult;
using platform::WineEnvironment;

namespace {

// Moments of the making, from its start: the first seconds (where Wine has written its stamp but
// not yet its system libraries) closely, then further apart up to its end and beyond.
constexpr int kMomentsMs[] = {500, 1000, 1500, 2000, 2500, 3000, 4500, 7000, 11000, 18000};

class WinePrefixMaking : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(WinePrefixMaking, QuitAtAnyMomentLeavesNothingRunningAndAPrefixThatWorks) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const int moment = kMomentsMs[GetParam()] + int(QRandomGenerator::global()->bounded(500));
    SCOPED_TRACE(moment);
    const QString fresh = testenv::freshDir(QStringLiteral("first start")) + QStringLiteral("/wine");
    ScopedSeam own(WineEnvironment::prefixSeam(), fresh);
    const QByteArray saved = qgetenv("WINEPREFIX");
    qunsetenv("WINEPREFIX");

    std::atomic<bool> done{false};
    QString firstError;
    QElapsedTimer clock;
    clock.start();
    std::thread making([&] {
        WineEnvironment::preparePrefix(600000, &firstError);
        done = true;
    });
    testenv::waitFor([&] { return done.load(); }, moment);
    const qint64 quitAt = clock.elapsed();
    // The quit: every program the runner started is killed (wineboot among them).
    ProgramRunner::endAll(10000);
    making.join();
    ProgramRunner::reopen();
    SCOPED_TRACE(QStringLiteral("quit after %1 ms, making %2")
                     .arg(quitAt)
                     .arg(done ? "over" : "broken off")
                     .toStdString());

    // Nothing of the making runs on (wineboot's rundll32 runs in a session of its own).
    QStringList left;
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            left = winetest::processesOfPrefix(fresh);
            return left.isEmpty();
        },
        30000))
        << left.join('|').toStdString();

    // The next start makes what is missing, and a Windows program starts in the prefix.
    QString error;
    EXPECT_TRUE(WineEnvironment::preparePrefix(600000, &error)) << error.toStdString();
    const QString dir = testenv::freshDir(QStringLiteral("emu"));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu.exe")));
    const QString record = dir + QStringLiteral("/runs.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = 120000;
    const RunResult r = ProgramRunner::run({dir + QStringLiteral("/emu.exe"), {"ok"}, dir}, limits);
    qunsetenv("ZQ_WIN_RECORD");
    EXPECT_EQ(r.outcome, RunResult::Outcome::Finished) << r.error.toStdString();
    EXPECT_EQ(r.exitCode, 0) << "a Windows program does not start in the prefix";
    EXPECT_EQ(fakeemu::runs(record).size(), 1u);

    winetest::endPrefix(fresh);
    if (!saved.isNull()) qputenv("WINEPREFIX", saved);
    QDir(QFileInfo(fresh).path()).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Moments, WinePrefixMaking, ::testing::Range(0, int(std::size(kMomentsMs))));
