#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/GameProcess.h"
#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"
#include "platform/WinePath.h"
#include "support/FakeEmulatorRun.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/WineTestEnv.h"
#include "support/StartedProgram.h"

using platform::ProgramRunner;
using platform::RunResult;

namespace {

QString script(const QString& dir, const QByteArray& body) {
    const QString path = dir + QStringLiteral("/run.sh");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

ProgramRunner::Limits limits(int finishMs, std::function<bool()> stop = {}) {
    ProgramRunner::Limits l;
    l.startTimeoutMs = 5000;
    l.finishTimeoutMs = finishMs;
    l.stopRequested = std::move(stop);
    return l;
}

}  // namespace

TEST(ProgramRunner, StartsProgramWithArgumentsAsGivenInFolder) {
    const QString record = testenv::freshDir() + QStringLiteral("/runs.jsonl");
    fakeemu::configure(record, 0, 3);
    const QString dir = testenv::freshDir(QStringLiteral("work dir"));
    ProgramRunner::Request request{fakeemu::programPath(), {"a b", "\"quoted\"", "", "$HOME;`x`"}, dir};
    const auto process = testenv::startOrNull(request);
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->wait(10000));
    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(process->exitCode(), 3u);
    const auto runs = fakeemu::runs(record);
    fakeemu::reset();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, request.args);
    EXPECT_EQ(runs[0].cwd, QFileInfo(dir).canonicalFilePath());
    // A native program gets our environment as it is.
    EXPECT_FALSE(runs[0].env.contains(QStringLiteral("WINEDEBUG")));
}

TEST(ProgramRunner, WaitTimesOutAndTerminateEndsProgram) {
    fakeemu::configure(QString());
    fakeemu::hold(testenv::freshDir() + QStringLiteral("/never"));
    const auto process = testenv::startOrNull({fakeemu::programPath(), {}, testenv::freshDir()});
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
    const Result<std::shared_ptr<platform::GameProcess>> missing =
        ProgramRunner::start({dir + QStringLiteral("/missing"), {}, dir});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.status().code(), Status::Code::NotStarted);
    EXPECT_EQ(missing.status().args(), QStringList{QStringLiteral("missing")});
    EXPECT_FALSE(missing.status().logWords().isEmpty());
    EXPECT_EQ(ProgramRunner::start({fakeemu::programPath(), {}, dir + QStringLiteral("/gone")}).status().code(),
              Status::Code::NotStarted);

    const QString exe = dir + QStringLiteral("/game.EXE");
    ASSERT_TRUE(winetest::writePeHeader(exe, 0x8664));
    {
        ScopedSeam none(platform::WineEnvironment::probeSeam(), winetest::reporting(platform::WineInstall{}));
        const Status noWine = ProgramRunner::start({exe, {}, dir}).status();
        EXPECT_EQ(noWine.code(), Status::Code::NoWine);
        EXPECT_TRUE(noWine.logWords().contains(QStringLiteral("Wine")));
        EXPECT_EQ(ProgramRunner::run({exe, {}, dir}, limits(2000)).status.code(), Status::Code::NoWine);
    }
}

// A file the system refuses to execute: NotStarted with the program's name and the system's error
// number; the system's words and the path stay in the log words, out of what the user reads.
TEST(ProgramRunner, AProgramTheSystemCannotStartGivesItsErrorNumber) {
    const QString dir = testenv::freshDir();
    const QString program = dir + QStringLiteral("/garbage.bin");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x01\x02 neither a script nor a program\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));

    const Status started = ProgramRunner::start({program, {}, dir}).status();
    const Status ran = ProgramRunner::run({program, {}, dir}, limits(5000)).status;
    for (const Status& s : {started, ran}) {
        EXPECT_EQ(s.code(), Status::Code::NotStarted);
        EXPECT_EQ(s.detail(), ENOEXEC);
        EXPECT_EQ(s.args(), QStringList{QStringLiteral("garbage.bin")});
        EXPECT_TRUE(s.logWords().contains(program)) << s.logWords().toStdString();
        EXPECT_FALSE(s.text().contains(dir)) << s.text().toStdString();
        EXPECT_FALSE(s.text().contains(QString::fromLocal8Bit(std::strerror(ENOEXEC))));
    }
}

TEST(ProgramRunner, RunHandsOverArgumentsFolderAndExitCode) {
    const QString dir = testenv::freshDir();
    const QString program = script(dir, "printf '%s|' \"$@\" > out.txt\npwd >> out.txt\nexit 3\n");

    const RunResult r = ProgramRunner::run({program, {"a b", "$HOME;rm"}, dir}, limits(5000));

    EXPECT_EQ(r.status.code(), Status::Code::Ok);
    EXPECT_EQ(r.exitCode, 3);
    QFile out(dir + QStringLiteral("/out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "a b|$HOME;rm|" + dir.toUtf8() + "\n");
}

TEST(ProgramRunner, RunEndsAProgramThatOverrunsOrIsStopped) {
    const QString dir = testenv::freshDir();
    const QString program = script(dir, "exec sleep 30\n");
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(ProgramRunner::run({program, {}, dir}, limits(300)).status.code(), Status::Code::TimedOut);
    int asked = 0;
    EXPECT_EQ(ProgramRunner::run({program, {}, dir}, limits(60000, [&] { return ++asked >= 2; })).status.code(),
              Status::Code::Cancelled);
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(ProgramRunner, RunFailsWhenNothingCanBeStarted) {
    const QString dir = testenv::freshDir();
    EXPECT_EQ(ProgramRunner::run({dir + QStringLiteral("/absent"), {}, dir}, limits(2000)).status.code(),
              Status::Code::NotStarted);
}

// The console test program through real Wine, in both widths: arguments one by one (blanks, quotes
// and empty ones included), the working folder and the exit code.
TEST(ProgramRunner, RunsWindowsProgramsThroughRealWine) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    for (int bits : {64, 32}) {
        const QString dir = testenv::freshDir(QStringLiteral("emu dir"));
        const QString exe = dir + QStringLiteral("/emu.exe");
        ASSERT_TRUE(QFile::copy(winetest::program(bits, QStringLiteral("zqargs")), exe)) << bits;
        const QString record = testenv::freshDir() + QStringLiteral("/runs.jsonl");
        qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
        qputenv("ZQ_WIN_EXIT_CODE", "7");
        const QStringList args{"a b", "q\"z", "", "Z:\\x\\Contra 1.nes"};

        const RunResult r = ProgramRunner::run({exe, args, dir}, limits(120000));
        qunsetenv("ZQ_WIN_RECORD");
        qunsetenv("ZQ_WIN_EXIT_CODE");

        if (bits == 32 && !wine.runs32Bit()) {
            // This machine cannot run 32-bit programs: the run says why and starts nothing.
            const bool system = !platform::WineEnvironment::install().system32Bit;
            EXPECT_EQ(r.status.code(), system ? Status::Code::No32BitSystem : Status::Code::No32BitWine);
            EXPECT_TRUE(r.status.logWords().contains(system ? QStringLiteral("cannot run 32-bit programs")
                                                            : QStringLiteral("wine32:i386")))
                << r.status.logText().toStdString();
            EXPECT_TRUE(fakeemu::runs(record).empty());
            continue;
        }
        EXPECT_EQ(r.status.code(), Status::Code::Ok) << bits << " " << r.status.logText().toStdString();
        EXPECT_EQ(r.exitCode, 7) << bits;
        const auto runs = fakeemu::runs(record);
        ASSERT_EQ(runs.size(), 1u) << bits;
        EXPECT_EQ(runs[0].args, args) << bits;
        EXPECT_EQ(runs[0].cwd, winetest::windowsPath(QFileInfo(dir).canonicalFilePath())) << bits;
        EXPECT_EQ(runs[0].env.value(QStringLiteral("bits")).toString(), QString::number(bits));
    }
}

// A Windows program's whole 32-bit exit code reaches us, not only its low 8 bits: 256 is no 0, a
// crash (0xC0000005) no 5, "command not found" (9009) no 49; and a native program's 130 stays 130.
TEST(ProgramRunner, WholeExitCodesThroughRealWine) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString dir = testenv::freshDir(QStringLiteral("emu dir"));
    const QString exe = dir + QStringLiteral("/emu.exe");
    ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqargs")), exe));
    const struct {
        const char* set;  // as the test program reads it: a signed 32-bit number
        qint64 code;
    } cases[] = {{"256", 256}, {"-1073741819", 0xC0000005LL}, {"9009", 9009}, {"0", 0}};
    for (const auto& c : cases) {
        qputenv("ZQ_WIN_EXIT_CODE", c.set);
        const RunResult r = ProgramRunner::run({exe, {}, dir}, limits(120000));
        EXPECT_EQ(r.status.code(), Status::Code::Ok) << c.set << " " << r.status.logText().toStdString();
        EXPECT_EQ(r.exitCode, c.code) << c.set;
    }
    // A started program hands its whole code over the same way.
    qputenv("ZQ_WIN_EXIT_CODE", "-1073741819");
    const auto process = testenv::startOrNull({exe, {}, dir});
    qunsetenv("ZQ_WIN_EXIT_CODE");
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->wait(120000));
    EXPECT_EQ(process->exitCode(), 0xC0000005u);

    const QString native = script(testenv::freshDir(), "exit 130\n");
    const RunResult r = ProgramRunner::run({native, {}, QFileInfo(native).path()}, limits(10000));
    EXPECT_EQ(r.status.code(), Status::Code::Ok);
    EXPECT_EQ(r.exitCode, 130);
}

// Every argument of a script reaches the program the script runs as it was given, however cmd
// would read it: blanks, its own characters, "%" (which Wine's cmd expands once more where the
// script hands the arguments on), quotes, an empty argument, Chinese. Through real Wine, for a
// script that hands on "%*" and one that hands on "%1" to "%9", in a folder with a blank and "&".
// (Wine's cmd still expands a "%NAME%" that names one of its environment variables.)
TEST(ProgramRunner, ScriptArgumentsArriveAsGivenThroughRealWine) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString dir = testenv::freshDir(QStringLiteral("my emu & co"));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu core.exe")));
    const QByteArray core = "\"" + winetest::windowsPath(dir).toUtf8() + "\\emu core.exe\"";
    const QString all = dir + QStringLiteral("/run emu.bat");
    testenv::writeFile(all, "@echo off\r\n" + core + " %*\r\n");
    const QString numbered = dir + QStringLiteral("/run one by one.cmd");
    testenv::writeFile(numbered, "@echo off\r\n" + core + " %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n");
    const QStringList table[] = {
        {QStringLiteral("Z:\\games\\Contra 1.nes"), QStringLiteral("Mario&Luigi.nes"), QStringLiteral("a^b"),
         QStringLiteral("100% 完成.nes"), QStringLiteral("50%"), QStringLiteral("Hi!.nes"),
         QStringLiteral("(Japan).nes"), QStringLiteral("say \"hi\" & go"), QString()},
        {QStringLiteral("%NOT_SET% 50% off.nes"), QStringLiteral("x|y<z>"), QStringLiteral("C:\\dir\\"),
         QStringLiteral("q\\\"t"), QStringLiteral("魂斗罗 (中文).nes"), QStringLiteral("%1"),
         QStringLiteral("a \"\" b"), QStringLiteral("^&^"), QStringLiteral("!x!")},
    };
    // "%*" hands on any number; "%1" to "%9" nine at a time.
    const std::pair<QString, QStringList> scripts[] = {
        {all, table[0] + table[1]}, {numbered, table[0]}, {numbered, table[1]}};
    for (const auto& [bat, args] : scripts) {
        const QString record = testenv::freshDir() + QStringLiteral("/runs.jsonl");
        qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
        const RunResult r = ProgramRunner::run({bat, args, dir}, limits(120000));
        qunsetenv("ZQ_WIN_RECORD");

        EXPECT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
        EXPECT_EQ(r.exitCode, 0) << "the script's program did not start: " << bat.toStdString();
        const auto runs = fakeemu::runs(record);
        ASSERT_EQ(runs.size(), 1u) << bat.toStdString();
        EXPECT_EQ(runs[0].args, args) << bat.toStdString() << ": " << runs[0].args.join('|').toStdString();
    }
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
