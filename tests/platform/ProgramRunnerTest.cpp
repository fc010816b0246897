#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/GameProcess.h"
#include "platform/ProgramRunner.h"
#include "platform/WinePath.h"
#include "support/FakeEmulatorRun.h"
#include "support/TestEnv.h"

TEST(ProgramRunner, StartsProgramWithArgumentsAsGivenInFolder) {
    const QString record = testenv::freshDir() + QStringLiteral("/runs.jsonl");
    fakeemu::configure(record, 0, 3);
    const QString dir = testenv::freshDir(QStringLiteral("work dir"));
    platform::ProgramRunner::Request request{
        fakeemu::programPath(), {"a b", "\"quoted\"", "", "$HOME;`x`"}, dir, QString()};
    const auto process = platform::ProgramRunner::start(request);
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->wait(10000));
    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(process->exitCode(), 3u);
    const auto runs = fakeemu::runs(record);
    fakeemu::reset();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, request.args);
    EXPECT_EQ(runs[0].cwd, QFileInfo(dir).canonicalFilePath());
}

TEST(ProgramRunner, WaitTimesOutAndTerminateEndsProgram) {
    fakeemu::configure(QString(), 20000);
    const auto process =
        platform::ProgramRunner::start({fakeemu::programPath(), {}, testenv::freshDir(), {}});
    fakeemu::reset();
    ASSERT_TRUE(process);
    EXPECT_FALSE(process->wait(50));
    EXPECT_TRUE(process->isRunning());
    EXPECT_EQ(process->exitCode(), 0u);
    EXPECT_TRUE(process->terminate());
    EXPECT_TRUE(process->wait(10000));
    EXPECT_EQ(process->exitCode(), 128u + 9u);
    EXPECT_FALSE(process->terminate());
}

TEST(ProgramRunner, RefusesWhatCannotStart) {
    const QString dir = testenv::freshDir();
    QString error;
    EXPECT_FALSE(platform::ProgramRunner::start({dir + QStringLiteral("/missing"), {}, dir, {}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(
        platform::ProgramRunner::start({fakeemu::programPath(), {}, dir + QStringLiteral("/gone"), {}}));

    QFile exe(dir + QStringLiteral("/game.EXE"));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    platform::ProgramRunner::setWineLocator([] { return QString(); });
    error.clear();
    EXPECT_FALSE(platform::ProgramRunner::start({exe.fileName(), {}, dir, {}}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Wine")));
    platform::ProgramRunner::setWineLocator({});

    for (const char* name : {"a.exe", "A.BAT", "x.Exe"})
        EXPECT_TRUE(platform::ProgramRunner::isWindowsProgram(name));
    for (const char* name : {"a.exe.sh", "fceux", "exe"})
        EXPECT_FALSE(platform::ProgramRunner::isWindowsProgram(name));
}

TEST(WinePath, MapsBetweenDrivesAndOurPaths) {
    EXPECT_EQ(platform::WinePath::toWindows(QStringLiteral("/home/u/a b/c.nes")),
              QStringLiteral("Z:\\home\\u\\a b\\c.nes"));

    const QString prefix = testenv::freshDir(QStringLiteral("prefix"));
    const QString games = testenv::freshDir(QStringLiteral("games"));
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    ASSERT_TRUE(QFile::link(games, prefix + QStringLiteral("/dosdevices/d:")));
    const QString real = QFileInfo(games).canonicalFilePath();
    EXPECT_EQ(platform::WinePath::toUnix(QStringLiteral("D:\\x\\y.exe"), prefix),
              real + QStringLiteral("/x/y.exe"));
    EXPECT_EQ(platform::WinePath::toUnix(QStringLiteral("z:\\opt\\e.exe"), prefix),
              QStringLiteral("/opt/e.exe"));
    EXPECT_EQ(platform::WinePath::toUnix(QStringLiteral("C:\\w\\e.exe"), prefix),
              prefix + QStringLiteral("/drive_c/w/e.exe"));
    for (const char* text : {"", "e.exe", "/opt/e.exe", "Q:\\e.exe", "1:\\e", "C:e.exe"})
        EXPECT_TRUE(platform::WinePath::toUnix(QString::fromLatin1(text), prefix).isEmpty()) << text;
}
