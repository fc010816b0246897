// Quitting during the first start of a Windows game, while real Wine makes the program's prefix, at
// many moments of the making, through ProgramRunner::start (the entry the program starts games by):
// whenever the program quits, nothing is started after the quit, nothing of the making or of the
// game runs on, the prefix is marked made only when a Windows program runs in it, and the next start
// leaves a prefix in which a Windows program starts. Each moment is a test of its own; they run one
// at a time (each makes a prefix up to twice).

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/GameProcess.h"
#include "platform/ProcessTable.h"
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

// A step of the start, seen from outside, that a quit can be timed by.
enum class Step {
    None,
    // wineboot has ended and the making waits for the prefix's Wine server to end: a "wineserver -w"
    // of the prefix runs (a window of a second or three before the prefix's check).
    ServerWait,
    // The prefix's check runs: Wine's cmd, started to hand an exit code back.
    Check,
    // The game itself has reached its code: the making is over.
    GameRuns,
};

// When the quit comes: a time after the start (plus up to half a second), or the first sight of a
// step.
struct Moment {
    int afterMs;
    Step step;
};

// The first seconds of the making (where Wine has written its stamp but not yet its system
// libraries) closely, then further apart up to its end and beyond; then the steps between wineboot's
// end and the game's start, which no time hits reliably.
constexpr Moment kMoments[] = {
    {500, Step::None},     {1000, Step::None}, {1500, Step::None},  {2000, Step::None},  {2500, Step::None},
    {3000, Step::None},    {4500, Step::None}, {7000, Step::None},  {11000, Step::None}, {18000, Step::None},
    {0, Step::ServerWait}, {0, Step::Check},   {0, Step::GameRuns},
};

const char* stepName(Step step) {
    switch (step) {
        case Step::None:
            return "none";
        case Step::ServerWait:
            return "waiting for the Wine server";
        case Step::Check:
            return "checking the prefix";
        case Step::GameRuns:
            return "the game runs";
    }
    return "";
}

bool inPrefix(qint64 pid, const QByteArray& wanted) {
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    return environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted);
}

// Whether a "wineserver -w" of the prefix runs (winetest::processesOfPrefix leaves Wine's server out).
bool serverWaitRuns(const QString& prefix) {
    std::vector<platform::ProcessInfo> processes;
    if (!platform::ProcessTable::list(processes)) return false;
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(prefix);
    for (const platform::ProcessInfo& process : processes) {
        if (process.commandLine.contains("wineserver") && process.commandLine.endsWith(" -w") &&
            inPrefix(process.pid, wanted))
            return true;
    }
    return false;
}

bool seen(Step step, const QString& prefix, const QString& record) {
    switch (step) {
        case Step::None:
            return false;
        case Step::ServerWait:
            return serverWaitRuns(prefix);
        case Step::Check:
            for (const QString& line : winetest::processesOfPrefix(prefix))
                if (line.contains(QStringLiteral("cmd.exe"), Qt::CaseInsensitive) &&
                    line.contains(QStringLiteral("/c exit"), Qt::CaseInsensitive))
                    return true;
            return false;
        case Step::GameRuns:
            for (const fakeemu::Run& run : fakeemu::runs(record))
                if (run.env.value(QStringLiteral("event")).toString() == QStringLiteral("start")) return true;
            return false;
    }
    return false;
}

class WinePrefixMaking : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(WinePrefixMaking, QuitAtAnyMomentLeavesNothingRunningAndAPrefixThatWorks) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const Moment moment = kMoments[GetParam()];
    const int afterMs =
        moment.step == Step::None ? moment.afterMs + int(QRandomGenerator::global()->bounded(500)) : 0;
    SCOPED_TRACE(moment.step == Step::None ? std::to_string(afterMs) : stepName(moment.step));
    const QString fresh = testenv::freshDir(QStringLiteral("first start")) + QStringLiteral("/wine");
    ScopedSeam own(WineEnvironment::prefixSeam(), fresh);
    const QByteArray saved = qgetenv("WINEPREFIX");
    qunsetenv("WINEPREFIX");

    // The game: the console test program, which records its start and runs until the test ends it.
    const QString gameDir = testenv::freshDir(QStringLiteral("game"));
    const QString game = gameDir + QStringLiteral("/game.exe");
    ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqargs")), game));
    const QString gameRecord = gameDir + QStringLiteral("/runs.jsonl");
    const QString hold = gameDir + QStringLiteral("/release");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(gameRecord).toUtf8());
    qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());

    std::atomic<bool> done{false};
    std::shared_ptr<platform::GameProcess> process;
    QString firstError;
    QElapsedTimer clock;
    clock.start();
    std::thread starting([&] {
        Result<std::shared_ptr<platform::GameProcess>> started = ProgramRunner::start({game, {}, gameDir});
        if (started) process = std::move(started).value();
        else firstError = started.status().logText();
        done = true;
    });
    bool reached = false;
    if (moment.step == Step::None) {
        testenv::waitFor([&] { return done.load(); }, afterMs);
    } else {
        // The making takes 10-20 s on an idle machine; the bound is for a machine under load.
        reached = testenv::waitFor([&] { return seen(moment.step, fresh, gameRecord); }, 600000);
    }
    const qint64 quitAt = clock.elapsed();
    // The quit: every program the runner started is ended (wineboot, the wait, the check, the game).
    ProgramRunner::endAll(10000);
    starting.join();
    ProgramRunner::reopen();
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_HOLD");
    SCOPED_TRACE(QStringLiteral("quit after %1 ms, the game %2: %3")
                     .arg(quitAt)
                     .arg(process ? "started" : "not started", firstError)
                     .toStdString());
    if (moment.step != Step::None) {
        EXPECT_TRUE(reached) << "the step was not seen before the start ended";
    }

    // A game started before the quit was ended by it; none was started after it.
    if (process) {
        const bool endedByQuit = process->wasTerminated();
        EXPECT_TRUE(endedByQuit) << "the game was started after the quit";
        if (!endedByQuit) process->terminate();
        EXPECT_TRUE(process->wait(30000));
    }
    // Nothing of the making or of the game runs on (wineboot's rundll32 runs in a session of its
    // own, Wine's services in the prefix's).
    QStringList left;
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            left = winetest::processesOfPrefix(fresh);
            return left.isEmpty();
        },
        30000))
        << left.join('|').toStdString();
    // Marked made only where a Windows program runs.
    if (WineEnvironment::prefixIsMade()) {
        const Status why = WineEnvironment::checkPrefix(fresh, 120000);
        EXPECT_TRUE(why) << "marked made, and " << why.logText().toStdString();
    }

    // The next start makes what is missing, and a Windows program starts in the prefix.
    Status error;
    EXPECT_TRUE(error = WineEnvironment::preparePrefix(600000)) << error.logText().toStdString();
    const QString dir = testenv::freshDir(QStringLiteral("emu"));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu.exe")));
    const QString record = dir + QStringLiteral("/runs.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = 120000;
    const RunResult r = ProgramRunner::run({dir + QStringLiteral("/emu.exe"), {"ok"}, dir}, limits);
    qunsetenv("ZQ_WIN_RECORD");
    EXPECT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
    EXPECT_EQ(r.exitCode, 0) << "a Windows program does not start in the prefix";
    EXPECT_EQ(fakeemu::runs(record).size(), 1u);

    winetest::endPrefix(fresh);
    if (!saved.isNull()) qputenv("WINEPREFIX", saved);
    QDir(QFileInfo(fresh).path()).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Moments, WinePrefixMaking, ::testing::Range(0, int(std::size(kMoments))));
