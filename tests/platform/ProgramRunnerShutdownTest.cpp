// What a started program is: the leader of a process group with everything it starts in turn, ended
// as a whole; and the shutdown, which ends everything the runner started (the making of a new Wine
// prefix included) and starts nothing new.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <thread>

#include "platform/GameProcess.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"
#include "support/StartedProgram.h"

using platform::ProgramRunner;
using platform::RunResult;

namespace {

QString script(const QByteArray& body) {
    const QString path = testenv::freshDir() + QStringLiteral("/run.sh");
    testenv::writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Puts the runner back in service when a test shut it down.
struct Reopen {
    ~Reopen() { ProgramRunner::reopen(); }
};

}  // namespace

// A program that starts another and ends before it: the program counts as running until what it
// started has ended too, and ending it ends both.
TEST(GameProcess, CoversWhatTheProgramStartedInTurn) {
    const QString pidFile = testenv::freshDir() + QStringLiteral("/child.pid");
    const QString program = script("sleep 60 &\necho $! > '" + pidFile.toUtf8() + "'\nexit 3\n");
    const auto process = testenv::startOrNull({program, {}, QFileInfo(program).path()});
    ASSERT_TRUE(process);
    ASSERT_TRUE(testenv::waitFor([&] { return !testenv::readFile(pidFile).trimmed().isEmpty(); }));
    // The program has ended; its child runs on, in its group.
    ASSERT_TRUE(
        testenv::waitFor([&] { return platform::ProcessTable::groupMembers(process->pid()).size() == 1; }));

    EXPECT_FALSE(process->wait(300)) << "the program's child still runs";
    EXPECT_TRUE(process->isRunning());
    EXPECT_EQ(process->exitCode(), 3u);  // the program itself has ended
    EXPECT_TRUE(process->terminate());
    EXPECT_TRUE(process->wait(10000));
    EXPECT_TRUE(process->wasTerminated());
    EXPECT_TRUE(platform::ProcessTable::groupMembers(process->pid()).empty());
    EXPECT_FALSE(process->terminate());
}

TEST(GameProcess, TellsAnExitFromAnEndBySignal) {
    const QString program = script("kill -TERM $$\n");
    const RunResult r = ProgramRunner::run({program, {}, QFileInfo(program).path()}, {});
    EXPECT_EQ(r.status.code(), Status::Code::Ok);
    EXPECT_EQ(r.exitCode, -1);
    const auto process = testenv::startOrNull({program, {}, QFileInfo(program).path()});
    ASSERT_TRUE(process && process->wait(10000));
    EXPECT_EQ(process->exitSignal(), 15);
    EXPECT_EQ(process->exitCode(), 128u + 15u);
}

// The shutdown ends what runs and what a waiting caller started; from then on no program starts
// (Wine's own tools still run: the configuration is exported back after the game).
TEST(ProgramRunner, EndAllEndsEverythingStartedAndStartsNothingNew) {
    Reopen reopen;
    const QString pids = testenv::freshDir() + QStringLiteral("/pids");
    const QString program = script("echo $$ >> '" + pids.toUtf8() + "'\nsleep 60 & sleep 60\n");
    const QString dir = QFileInfo(program).path();
    const auto started = testenv::startOrNull({program, {}, dir});
    ASSERT_TRUE(started);
    // One whose starter let go of it (a launch that broke off) is still the runner's to end.
    const qint64 dropped = testenv::startOrNull({program, {}, dir})->pid();
    RunResult waited;
    std::thread caller([&] { waited = ProgramRunner::run({program, {}, dir}, {}); });
    ASSERT_TRUE(testenv::waitFor([&] { return testenv::readFile(pids).count('\n') == 3; }));
    QElapsedTimer clock;
    clock.start();

    EXPECT_GE(ProgramRunner::endAll(10000), 3);
    caller.join();

    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(started->isRunning());
    EXPECT_TRUE(platform::ProcessTable::groupMembers(dropped).empty());
    EXPECT_EQ(waited.status.code(), Status::Code::Cancelled);
    const Status refused = ProgramRunner::start({program, {}, dir}).status();
    EXPECT_EQ(refused.code(), Status::Code::NotStarted);
    EXPECT_TRUE(refused.logWords().contains(QStringLiteral("shutting down"))) << refused.logText().toStdString();
    EXPECT_EQ(ProgramRunner::run({program, {}, dir}, {}).status.code(), Status::Code::NotStarted);
    EXPECT_EQ(ProgramRunner::runArgv({QStringLiteral("/bin/true")}, dir, {}).status.code(),
              Status::Code::Ok);
    ProgramRunner::reopen();
    EXPECT_TRUE(testenv::startOrNull({QStringLiteral("/bin/true"), {}, dir}));
}

// Quitting during the first start, while wineboot makes the program's prefix: the making ends with
// the program (it would otherwise finish the prefix with links to the home folder), and the prefix
// is not made anew while the program shuts down.
TEST(ProgramRunner, EndAllEndsTheMakingOfANewPrefixThroughRealWine) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    Reopen reopen;
    const QString fresh = testenv::freshDir(QStringLiteral("new prefix")) + QStringLiteral("/wine");
    ScopedSeam own(platform::WineEnvironment::prefixSeam(), fresh);
    const QByteArray saved = qgetenv("WINEPREFIX");
    qunsetenv("WINEPREFIX");
    const QString dir = testenv::freshDir(QStringLiteral("emu"));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu.exe")));
    std::optional<Result<std::shared_ptr<platform::GameProcess>>> process;
    std::thread launch([&] { process = ProgramRunner::start({dir + QStringLiteral("/emu.exe"), {}, dir}); });
    // Under way: wineboot puts the system folder in place first.
    const bool making = testenv::waitFor(
        [&] { return QFileInfo::exists(fresh + QStringLiteral("/drive_c/windows/system32")); }, 60000);
    QElapsedTimer clock;
    clock.start();

    ProgramRunner::endAll(10000);
    launch.join();

    EXPECT_TRUE(making);
    EXPECT_LT(clock.elapsed(), 15000);
    ASSERT_TRUE(process.has_value());
    EXPECT_FALSE(*process) << "started in a prefix whose making was ended";
    EXPECT_FALSE(process->status().logWords().isEmpty());
    // Nothing of the making goes on (its server may wait a while for a program it was starting),
    // and no user folder of the prefix became a link to the home folder.
    const QStringList left = winetest::processesOfPrefix(fresh);
    EXPECT_TRUE(left.filter(QStringLiteral("wineboot"), Qt::CaseInsensitive).isEmpty())
        << left.join('|').toStdString();
    EXPECT_TRUE(left.filter(QStringLiteral("rundll32"), Qt::CaseInsensitive).isEmpty())
        << left.join('|').toStdString();
    EXPECT_TRUE(winetest::endServer(30000));
    const QDir users(fresh + QStringLiteral("/drive_c/users"));
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo& entry :
             QDir(users.filePath(user)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            EXPECT_FALSE(entry.isSymLink()) << entry.absoluteFilePath().toStdString();
    EXPECT_FALSE(platform::WineEnvironment::prefixIsMade()) << "its making is begun anew next time";
    // A new start during the shutdown makes no prefix.
    const Status prepared = platform::WineEnvironment::preparePrefix(60000);
    EXPECT_EQ(prepared.code(), Status::Code::Cancelled);
    EXPECT_TRUE(prepared.logWords().contains(QStringLiteral("shutting down"))) << prepared.logText().toStdString();
    qputenv("WINEPREFIX", saved);
}
