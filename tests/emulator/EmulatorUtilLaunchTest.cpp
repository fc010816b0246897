// The launch sequence run against the fake emulator program on a temporary application folder and
// database: arguments, working folder, hook order, refusals.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "db/DbUtil.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorUtil.h"
#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"
#include "support/FakeEmulatorRun.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"
#include "support/StartedProgram.h"

namespace {

bool anyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// A private application folder, database and settings for one test, and the fake emulator told to
// record into `record`.
struct LaunchEnv {
    LaunchEnv() : savedPrefix(qgetenv("WINEPREFIX")) {
        EXPECT_TRUE(DbUtil::init(APP_DIR + QStringLiteral("/zoqari.db")));
        settings.config().update([](AppConfig::Values& v) { v.ControlMode = 2; });
        record = testenv::freshDir(QStringLiteral("runs")) + QStringLiteral("/runs.jsonl");
        fakeemu::configure(record);
        qunsetenv("WINEPREFIX");
    }
    ~LaunchEnv() {
        fakeemu::reset();
        GAME_PROCESS.terminate();
        if (!savedPrefix.isEmpty()) qputenv("WINEPREFIX", savedPrefix);
    }

    // Stores the row and puts the fake in place of each of its executables that is a plain name.
    db::Emulator addEmulator(const std::string& name, std::vector<std::string> executes,
                             const std::string& param, int64_t emuType = 125, int64_t id = 900001) {
        db::Emulator row;
        row.id = id;
        row.name = name;
        row.emu_type = emuType;
        row.executes = std::move(executes);
        row.execute_param = param;
        row.installed = true;
        DbUtil::replace(row);
        const QString dir = EmulatorUtil::getEmulatorDir(int(emuType), name);
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            for (const std::string& exe : row.executes) {
                const QString e = QString::fromStdString(exe);
                if (!e.isEmpty() && !e.contains(QLatin1Char('/'))) {
                    EXPECT_TRUE(fakeemu::install(dir + '/' + e));
                }
            }
        }
        return row;
    }

    static QString makeFile(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("rom");
        return path;
    }

    std::vector<fakeemu::Run> runs() const { return fakeemu::runs(record); }

    ScopedSeam appDir{APP_DIR, testenv::freshDir(QStringLiteral("launch-app"))};
    ScopedSeam winePrefix{platform::WineEnvironment::prefixSeam(), APP_DIR + QStringLiteral("/wine")};
    testenv::ScopedSettings settings;
    const QByteArray savedPrefix;
    QString record;
};

db::Game gameOf(int emuType, const QString& folder = QString()) {
    db::Game g;
    g.id = 42;
    g.name = "Contra";
    g.emu_type = emuType;
    g.save_menu = folder.toStdString();
    g.installed = true;
    return g;
}

// Records every hook with its arguments; fails the one named in failAt.
class RecordingLauncher : public Emulator {
public:
    // afterLater runs once the "later" hook has looked at the process (to let a held run end).
    RecordingLauncher(const db::Emulator& row, QStringList* calls, QString failAt,
                      std::function<void()> afterLater = {})
        : Emulator(row), m_calls(calls), m_failAt(std::move(failAt)), m_afterLater(std::move(afterLater)) {}

    bool onLaunch(const QString& romPath, ProcessPtr& process, int exeIndex) override {
        return note(QStringLiteral("launch:%1").arg(exeIndex), QStringLiteral("launch")) &&
               Emulator::onLaunch(romPath, process, exeIndex);
    }
    bool launchWithParam(const QString& romPath, ProcessPtr& process, int exeIndex,
                         const QStringList& params) override {
        note(QStringLiteral("start:") + params.join(QLatin1Char('|')), QString());
        return Emulator::launchWithParam(romPath, process, exeIndex, params);
    }
    bool onCopyConfig(const QString& romPath, bool back, int mode) override {
        const QString step = back ? QStringLiteral("copyBack") : QStringLiteral("copyIn");
        if (back && atCopyBack) atCopyBack();
        const bool ok = note(step + QStringLiteral(":%1").arg(mode), step);
        return ok && (!copyForReal || Emulator::onCopyConfig(romPath, back, mode));
    }
    bool onLaunchBefore(const db::Game& game, const QString&) override {
        return note(QStringLiteral("before:%1").arg(game.id), QStringLiteral("before"));
    }
    bool onLaunchLater(const ProcessPtr& process, const db::Game&, const QString&) override {
        const bool ok =
            note(QStringLiteral("later:") + (process && process->isRunning() ? "running" : "none"),
                 QStringLiteral("later"));
        if (m_afterLater) m_afterLater();
        return ok;
    }
    bool onLaunchFinished(const db::Game&, const QString&, uint32_t exitCode) override {
        return note(QStringLiteral("finished:%1").arg(exitCode), QStringLiteral("finished"));
    }

    // Runs when the configuration is about to be copied back.
    std::function<void()> atCopyBack;
    // The configuration is really copied, not only noted.
    bool copyForReal = false;

private:
    bool note(const QString& call, const QString& step) {
        *m_calls << call;
        return step.isEmpty() || step != m_failAt;
    }
    QStringList* m_calls;
    QString m_failAt;
    std::function<void()> m_afterLater;
};

}  // namespace

TEST(EmulatorUtil, BuildLaunchParamKeepsEachPathOneArgument) {
    const QString rom = QStringLiteral("/g/My \"Best\" Games/Contra 1.nes");
    struct Case {
        const char* pattern;
        QString romPath;
        QStringList expected;
    } cases[] = {
        {"", rom, {rom}},
        {"", QString(), {}},
        {"-cart ~", rom, {"-cart", "Contra 1"}},
        {"@ -fullscreen", rom, {rom, "-fullscreen"}},
        {"-rom=", rom, {"-rom=" + rom}},
        {"-f ", rom, {"-f", rom}},
        // Only the first placeholder is filled, and "~" wins over "@".
        {"-a @ -b ~ -c ~", rom, {"-a", "@", "-b", "Contra 1", "-c", "~"}},
        {"--file=\"@\" \"two words\" \"\"", rom, {"--file=" + rom, "two words", ""}},
        {"-cart ~", QStringLiteral("/g/README"), {"-cart", "README"}},
    };
    for (const Case& c : cases) {
        db::Emulator row;
        row.execute_param = c.pattern;
        EXPECT_EQ(EmulatorUtil::buildLaunchParam(row, c.romPath), c.expected) << c.pattern;
    }
}

TEST(EmulatorUtil, EmulatorDirNeedsPlatformAndSafeName) {
    ScopedSeam appDir(APP_DIR, QStringLiteral("/data/Zoqari"));
    EXPECT_EQ(EmulatorUtil::getEmulatorDir(146, "mame plus"),
              QStringLiteral("/data/Zoqari/Emulator/MAMEPLUS/mame plus"));
    EXPECT_EQ(EmulatorUtil::getEmulatorDir(125, "fceux"), QStringLiteral("/data/Zoqari/Emulator/FC/fceux"));
    for (const char* name : {"", ".", "..", "a/b", "..\\x", "C:fceux"})
        EXPECT_TRUE(EmulatorUtil::getEmulatorDir(125, name).isEmpty()) << name;
    for (int code : {0, 128, -1}) EXPECT_TRUE(EmulatorUtil::getEmulatorDir(code, "fceux").isEmpty()) << code;
    // Without the data folder there is no emulator folder (not one below the file system's root).
    ScopedSeam noAppDir(APP_DIR, QString());
    EXPECT_TRUE(EmulatorUtil::getEmulatorDir(125, "fceux").isEmpty());
}

TEST(EmulatorUtil, LaunchStartsEmulatorWithArgumentsInItsFolder) {
    LaunchEnv env;
    env.addEmulator("Fake Emu", {"fakeemu"}, "--rom @ -f");
    const QString rom =
        LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/My \"Best\" Games/Contra 1.nes"));

    EmulatorUtil::launchGame(gameOf(125), rom);

    const auto runs = env.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (QStringList{"--rom", rom, "-f"}));
    EXPECT_EQ(runs[0].cwd, QFileInfo(EmulatorUtil::getEmulatorDir(125, "Fake Emu")).canonicalFilePath());
    EXPECT_FALSE(runs[0].env.contains(QStringLiteral("WINEDEBUG")));
    EXPECT_FALSE(GAME_PROCESS.get());
    EXPECT_FALSE(GAME_PROCESS.launchActive());
}

TEST(EmulatorUtil, LaunchRunsHooksInOrderAndHandsOverExitCode) {
    LaunchEnv env;
    fakeemu::configure(env.record, 0, 7);
    // The emulator runs until the "later" hook has seen it, however fast or loaded the machine is.
    const QString holdFile = testenv::freshDir() + QStringLiteral("/release");
    fakeemu::hold(holdFile);
    env.addEmulator("fake", {"fakeemu"}, "@");
    const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/a.nes"));
    QStringList calls;
    ScopedSeam factory(Emulator::factorySeam(), [&](const db::Emulator& row) {
        return std::make_shared<RecordingLauncher>(row, &calls, QString(),
                                                   [&] { EXPECT_TRUE(fakeemu::release(holdFile)); });
    });

    EXPECT_TRUE(EmulatorUtil::launchEmuGame(gameOf(125), rom));
    EXPECT_EQ(calls, (QStringList{"copyIn:2", "before:42", "launch:0", "start:" + rom, "later:running",
                                  "copyBack:2", "finished:7"}));
}

TEST(EmulatorUtil, FailingHookEndsLaunch) {
    const struct {
        const char* failAt;
        int callsMade;  // of the full sequence above
    } cases[] = {{"copyIn", 1}, {"before", 2}, {"launch", 3}, {"later", 5}, {"copyBack", 6}, {"finished", 7}};
    for (const auto& c : cases) {
        LaunchEnv env;
        env.addEmulator("fake", {"fakeemu"}, "@");
        const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/a.nes"));
        QStringList calls;
        ScopedSeam factory(Emulator::factorySeam(), [&](const db::Emulator& row) {
            return std::make_shared<RecordingLauncher>(row, &calls, QString::fromLatin1(c.failAt));
        });
        const Status launched = EmulatorUtil::launchEmuGame(gameOf(125), rom);
        EXPECT_FALSE(launched) << c.failAt;
        // A hook failing once the game has run is logged by it; the user has nothing to read.
        EXPECT_EQ(launched.code(), c.callsMade >= 6 ? Status::Code::Cancelled : Status::Code::Failed)
            << c.failAt;
        EXPECT_EQ(calls.size(), c.callsMade) << c.failAt << ": " << calls.join(',').toStdString();
        // Configuration copied in is only copied back once the game has run.
        EXPECT_EQ(calls.filter("copyBack").size(), c.callsMade >= 6 ? 1 : 0) << c.failAt;
    }
}

TEST(EmulatorUtil, LaunchFailsWithoutStoredEmulatorOrExecutable) {
    LaunchEnv env;
    testenv::LogCapture log;
    EXPECT_FALSE(EmulatorUtil::launchEmuGame(gameOf(121), QStringLiteral("/x.sfc")));
    EXPECT_TRUE(anyLineContains(log.lines("warning"), "not exist emu by type 121"));

    env.addEmulator("empty", {}, "@");
    EXPECT_FALSE(EmulatorUtil::launchEmuGame(gameOf(125), QStringLiteral("/x.nes")));
    EXPECT_TRUE(env.runs().empty());
}

// Names from the service never lead a launch outside the emulator's folder.
TEST(EmulatorUtil, UnsafeEmulatorNamesAndExecutablesAreRefused) {
    const struct {
        const char* name;
        const char* exe;
    } cases[] = {{"..", "fakeemu"},         {"a/b", "fakeemu"},
                 {"fake", "../fakeemu"},    {"fake", "sub/../../fakeemu"},
                 {"fake", "/usr/bin/true"}, {"fake", "C:fakeemu"}};
    for (const auto& c : cases) {
        LaunchEnv env;
        // A copy the escape would reach: next to the emulator folders of the platform.
        ASSERT_TRUE(fakeemu::install(LaunchEnv::makeFile(APP_DIR + QStringLiteral("/Emulator/FC/fakeemu"))));
        env.addEmulator(c.name, {c.exe}, "@");
        testenv::LogCapture log;
        EXPECT_FALSE(EmulatorUtil::launchEmuGame(gameOf(125), QStringLiteral("/x.nes")))
            << c.name << " " << c.exe;
        EXPECT_TRUE(env.runs().empty()) << c.name << " " << c.exe;
        EXPECT_FALSE(log.lines("warning").empty()) << c.name << " " << c.exe;
    }
}

TEST(EmulatorUtil, WindowsProgramRunsThroughWineWithItsPrefix) {
    LaunchEnv env;
    env.addEmulator("winemu", {"emu.exe"}, "-cart @");
    const QString dir = EmulatorUtil::getEmulatorDir(125, "winemu");
    ASSERT_TRUE(winetest::writePeHeader(dir + QStringLiteral("/emu.exe"), 0x8664));
    // The fake plays Wine: it records what Wine would be asked to run, in a prefix made already.
    ScopedSeam wine(platform::WineEnvironment::probeSeam(),
                    winetest::reporting({fakeemu::programPath(), QString(), true}));
    testenv::writeFile(APP_DIR + QStringLiteral("/wine/system.reg"), "WINE REGISTRY Version 2\n");
    testenv::writeFile(APP_DIR + QStringLiteral("/wine/.zoqari-made"), "checked\n");
    const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/Games/Contra 1.nes"));

    EXPECT_TRUE(EmulatorUtil::launchEmuGame(gameOf(125), rom));

    const auto runs = env.runs();
    ASSERT_EQ(runs.size(), 1u);
    QString dosRom = rom;
    dosRom.replace('/', '\\');
    EXPECT_EQ(runs[0].args, (QStringList{dir + QStringLiteral("/emu.exe"), "-cart", "Z:" + dosRom}));
    EXPECT_EQ(runs[0].cwd, QFileInfo(dir).canonicalFilePath());
    EXPECT_EQ(runs[0].env.value("WINEPREFIX").toString(), APP_DIR + QStringLiteral("/wine"));
    EXPECT_EQ(runs[0].env.value("WINEDEBUG").toString(), QStringLiteral("-all"));
}

TEST(EmulatorUtil, WindowsProgramWithoutWineFailsWithMessage) {
    LaunchEnv env;
    env.addEmulator("winemu", {"emu.exe"}, "@");
    ASSERT_TRUE(winetest::writePeHeader(
        EmulatorUtil::getEmulatorDir(125, "winemu") + QStringLiteral("/emu.exe"), 0x8664));
    ScopedSeam noWine(platform::WineEnvironment::probeSeam(), winetest::reporting(platform::WineInstall{}));
    const Status launched = EmulatorUtil::launchEmuGame(gameOf(125), QStringLiteral("/x.nes"));
    EXPECT_EQ(launched.code(), Status::Code::NoWine);
    EXPECT_TRUE(env.runs().empty());
    // The reason the window shows says what is missing.
    EXPECT_EQ(launched.text(), QStringLiteral("没有安装 Wine，无法启动 Windows 程序"));
}

TEST(EmulatorUtil, SecondLaunchIsRefusedWhileFirstRuns) {
    LaunchEnv env;
    fakeemu::configure(env.record);
    // The first game runs until it is ended below.
    fakeemu::hold(testenv::freshDir() + QStringLiteral("/never"));
    env.addEmulator("fake", {"fakeemu"}, "@");
    const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/a.nes"));

    std::thread first([&] { EmulatorUtil::launchGame(gameOf(125), rom); });
    // Running, and far enough to have recorded its start.
    EXPECT_TRUE(testenv::waitFor([&] { return GAME_PROCESS.get() && !env.runs().empty(); }));
    EXPECT_TRUE(GAME_PROCESS.get());
    // Refused with the reason the window shows.
    const Status second = EmulatorUtil::launchGame(gameOf(125), rom);
    EXPECT_EQ(second.code(), Status::Code::Refused);
    EXPECT_EQ(second.text(), QStringLiteral("请先关闭上个游戏"));
    EXPECT_TRUE(GAME_PROCESS.terminate());
    first.join();
    EXPECT_EQ(env.runs().size(), 1u);

    // Once the first game is over the next one starts.
    fakeemu::reset();
    fakeemu::configure(env.record);
    EmulatorUtil::launchGame(gameOf(125), rom);
    EXPECT_EQ(env.runs().size(), 2u);
}

TEST(EmulatorUtil, PcGameStartsOnlyFromItsFolder) {
    LaunchEnv env;
    const QString folder = testenv::freshDir(QStringLiteral("pc game"));
    ASSERT_TRUE(fakeemu::install(folder + QStringLiteral("/play")));
    const QString outside = testenv::freshDir();
    ASSERT_TRUE(fakeemu::install(outside + QStringLiteral("/play")));

    EmulatorUtil::launchGame(gameOf(138, folder),
                             folder + QStringLiteral("/../") + QFileInfo(outside).fileName() + "/play");
    EmulatorUtil::launchGame(gameOf(138, folder), outside + QStringLiteral("/play"));
    EXPECT_TRUE(env.runs().empty());

    EmulatorUtil::launchGame(gameOf(138, folder), folder + QStringLiteral("/play"));
    const auto runs = env.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].args.isEmpty());
    EXPECT_EQ(runs[0].cwd, QFileInfo(folder).canonicalFilePath());
}

// Only a copy of the emulator's own program is ended before the start, not a namesake elsewhere.
TEST(EmulatorUtil, LaunchEndsRunningCopyFromEmulatorFolderOnly) {
    LaunchEnv env;
    env.addEmulator("fake", {"fakeemu"}, "@");
    const QString dir = EmulatorUtil::getEmulatorDir(125, "fake");
    const QString elsewhere = testenv::freshDir() + QStringLiteral("/fakeemu");
    ASSERT_TRUE(fakeemu::install(elsewhere));
    // Both copies run until they are ended; the started copies must not end on their own either.
    const QString holdFile = testenv::freshDir() + QStringLiteral("/never");
    fakeemu::configure(QString());
    fakeemu::hold(holdFile);
    const auto inside = testenv::startOrNull({dir + QStringLiteral("/fakeemu"), {}, dir});
    const auto outside = testenv::startOrNull({elsewhere, {}, QFileInfo(elsewhere).path()});
    ASSERT_TRUE(inside && outside);
    fakeemu::reset();
    fakeemu::configure(env.record);

    EXPECT_TRUE(
        EmulatorUtil::launchEmuGame(gameOf(125), LaunchEnv::makeFile(testenv::freshDir() + "/a.nes")));
    EXPECT_TRUE(inside->wait(5000));
    EXPECT_TRUE(outside->isRunning());
    outside->terminate();
    EXPECT_EQ(env.runs().size(), 1u);
}

namespace {

// Adds emulator 125 whose program is the console test program of `bits` bits; its folder, or empty
// when the program could not be put there.
QString addWindowsEmulator(LaunchEnv& env, int bits) {
    env.addEmulator("win emu", {"emu.exe"}, "-cart @");
    const QString dir = EmulatorUtil::getEmulatorDir(125, "win emu");
    QFile::remove(dir + QStringLiteral("/emu.exe"));
    if (!QFile::copy(winetest::program(bits, QStringLiteral("zqargs")), dir + QStringLiteral("/emu.exe")))
        return QString();
    return dir;
}

}  // namespace

// The console test program as the emulator, through real Wine: its arguments, its folder and its
// whole exit code reach the hooks (a crash, 0xC0000005, is no small code like 5).
TEST(EmulatorUtil, LaunchesWindowsEmulatorsThroughRealWine) {
    LaunchEnv env;
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString dir = addWindowsEmulator(env, 64);
    ASSERT_FALSE(dir.isEmpty());
    const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/My Games/Contra 1.nes"));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    qputenv("ZQ_WIN_EXIT_CODE", "-1073741819");
    QStringList calls;
    ScopedSeam factory(Emulator::factorySeam(), [&](const db::Emulator& row) {
        return std::make_shared<RecordingLauncher>(row, &calls, QString());
    });

    const bool launched = EmulatorUtil::launchEmuGame(gameOf(125), rom).ok();
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_EXIT_CODE");

    EXPECT_TRUE(launched);
    const auto runs = fakeemu::runs(record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (QStringList{"-cart", winetest::windowsPath(rom)}));
    EXPECT_EQ(runs[0].cwd, winetest::windowsPath(QFileInfo(dir).canonicalFilePath()));
    EXPECT_EQ(calls.filter(QStringLiteral("finished:")), QStringList{"finished:3221225477"});
}

// A 32-bit emulator where this machine cannot run it is refused before anything is copied into the
// emulator or its prefix, with the cause the check found: 32-bit Wine missing, or a system that
// cannot run 32-bit programs at all (then installing wine32:i386 is no advice). Where it can run,
// it runs.
TEST(EmulatorUtil, ThirtyTwoBitEmulatorIsRefusedBeforeItsConfigurationIsCopied) {
    LaunchEnv env;
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString dir = addWindowsEmulator(env, 32);
    ASSERT_FALSE(dir.isEmpty());
    const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/Contra.nes"));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    QStringList calls;
    ScopedSeam factory(Emulator::factorySeam(), [&](const db::Emulator& row) {
        return std::make_shared<RecordingLauncher>(row, &calls, QString());
    });
    testenv::LogCapture log;

    const Status status = EmulatorUtil::launchEmuGame(gameOf(125), rom);
    const bool launched = status.ok();
    const QString reason = status.text();
    qunsetenv("ZQ_WIN_RECORD");

    if (wine.runs32Bit()) {
        EXPECT_TRUE(launched);
        EXPECT_EQ(fakeemu::runs(record).size(), 1u);
        return;
    }
    EXPECT_FALSE(launched);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(',').toStdString();
    EXPECT_TRUE(fakeemu::runs(record).empty());
    if (platform::WineEnvironment::install().system32Bit) {
        EXPECT_TRUE(reason.contains(QStringLiteral("wine32:i386"))) << reason.toStdString();
    } else {
        EXPECT_TRUE(reason.contains(QStringLiteral("本系统不能运行 32 位程序"))) << reason.toStdString();
        EXPECT_TRUE(anyLineContains(log.lines("warning"), "cannot run 32-bit programs"));
        EXPECT_FALSE(reason.contains(QStringLiteral("wine32:i386")));
    }
}

namespace {

// An emulator that is a script: it runs the console test program, handing on its arguments.
QString writeBatchEmulator(const QString& dir) {
    QFile::remove(dir + QStringLiteral("/emu core.exe"));
    EXPECT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu core.exe")));
    const QString bat = dir + QStringLiteral("/run emu.bat");
    testenv::writeFile(bat,
                       "@echo off\r\n\"" + winetest::windowsPath(dir).toUtf8() + "\\emu core.exe\" %*\r\n");
    return bat;
}

}  // namespace

// A script emulator runs in cmd, which runs the emulator. A copy still running from an earlier start
// is ended whole before the new start; and at shutdown, when main ends the game through
// GAME_PROCESS, the emulator the script started ends too, before the configuration is copied back
// (it would otherwise write its files after they were saved).
TEST(EmulatorUtil, ScriptEmulatorIsEndedWholeBeforeANewStartAndAtShutdown) {
    LaunchEnv env;
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    env.addEmulator("bat emu", {"run emu.bat"}, "@");
    const QString dir = EmulatorUtil::getEmulatorDir(125, "bat emu");
    const QString bat = writeBatchEmulator(dir);
    const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/Contra.nes"));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    const QString hold = testenv::freshDir() + QStringLiteral("/release");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());
    const auto earlier = testenv::startOrNull({bat, {QStringLiteral("earlier.nes")}, dir});
    ASSERT_TRUE(earlier);
    ASSERT_TRUE(testenv::waitFor([&] { return fakeemu::runs(record).size() == 1; }, 120000));
    QStringList calls;
    std::atomic<bool> runningAtCopyBack{false};
    ScopedSeam factory(Emulator::factorySeam(), [&](const db::Emulator& row) {
        auto launcher = std::make_shared<RecordingLauncher>(row, &calls, QString());
        launcher->atCopyBack = [&] { runningAtCopyBack = winetest::anyProcessNames(dir); };
        return launcher;
    });

    std::thread game([&] { EmulatorUtil::launchGame(gameOf(125), rom); });
    const bool started = testenv::waitFor([&] { return fakeemu::runs(record).size() == 2; }, 120000);
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_HOLD");
    EXPECT_TRUE(started);
    EXPECT_TRUE(earlier->wait(20000)) << "the earlier copy still runs";
    EXPECT_TRUE(GAME_PROCESS.terminate());
    game.join();

    EXPECT_TRUE(calls.contains(QStringLiteral("copyBack:2")));
    EXPECT_FALSE(runningAtCopyBack.load());
    EXPECT_FALSE(winetest::anyProcessNames(dir));
    fakeemu::release(hold);
}

// In a prefix the user named (WINEPREFIX), the program changes nothing of the user's own setup: the
// user folders Wine linked to the home folder stay links. A "$" target is resolved in the prefix all
// the same and refused, since Documents leads out of it: nothing lands in the home folder.
TEST(EmulatorUtil, UserNamedPrefixKeepsItsLinksAndRefusesTargetsOutsideIt) {
    LaunchEnv env;
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    ScopedSeam own(platform::WineEnvironment::prefixSeam(), APP_DIR + QStringLiteral("/wine"));
    winetest::UserPrefix user(wine);
    ASSERT_TRUE(user.ready()) << user.why().toStdString();
    db::Emulator row = env.addEmulator("win emu", {"emu.exe"}, "@");
    row.key_configs = R"([{"source":"emu.ini","target":"$/emu.ini"},{"source":"a.cfg","target":"a.cfg"}])";
    DbUtil::replace(row);
    const QString dir = EmulatorUtil::getEmulatorDir(125, "win emu");
    QFile::remove(dir + QStringLiteral("/emu.exe"));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu.exe")));
    testenv::writeFile(dir + QStringLiteral("/KeyBoardCfg/emu.ini"), "emulator's");
    testenv::writeFile(dir + QStringLiteral("/KeyBoardCfg/a.cfg"), "a");
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    QStringList calls;
    ScopedSeam factory(Emulator::factorySeam(), [&](const db::Emulator& r) {
        auto launcher = std::make_shared<RecordingLauncher>(r, &calls, QString());
        launcher->copyForReal = true;
        return launcher;
    });

    const bool launched =
        EmulatorUtil::launchEmuGame(gameOf(125), LaunchEnv::makeFile(testenv::freshDir() + "/a.nes")).ok();
    qunsetenv("ZQ_WIN_RECORD");

    EXPECT_TRUE(launched);
    EXPECT_EQ(fakeemu::runs(record).size(), 1u);
    for (const char* folder : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"}) {
        const QFileInfo link(user.profile() + QLatin1Char('/') + QLatin1String(folder));
        EXPECT_TRUE(link.isSymLink()) << folder;
        EXPECT_EQ(link.symLinkTarget(), testenv::home()) << folder;
    }
    EXPECT_FALSE(QFileInfo::exists(testenv::home() + QStringLiteral("/emu.ini")));
    EXPECT_EQ(testenv::readFile(dir + QStringLiteral("/a.cfg")), "a");   // the other item goes on
    EXPECT_FALSE(QFileInfo::exists(APP_DIR + QStringLiteral("/wine")));  // the program's own is untouched
}

// A running copy of a Windows emulator shows Wine's loader as its program and the .exe as an
// argument: the copy started from the emulator's folder is ended, one elsewhere is left alone.
TEST(EmulatorUtil, EndsRunningWineCopyFromEmulatorFolderOnly) {
    LaunchEnv env;
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString dir = testenv::freshDir(QStringLiteral("emu folder"));
    const QString elsewhere = testenv::freshDir(QStringLiteral("elsewhere"));
    for (const QString& folder : {dir, elsewhere})
        ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqargs")),
                                folder + QStringLiteral("/emu.exe")));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    const QString hold = testenv::freshDir() + QStringLiteral("/release");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());
    const auto inside = testenv::startOrNull({dir + QStringLiteral("/emu.exe"), {}, dir});
    // One after the other: the first start brings the prefix's Wine server up, and a second start
    // racing it in a fresh prefix can find the server's folder not yet there.
    const bool insideUp =
        inside && testenv::waitFor([&] { return fakeemu::runs(record).size() >= 1; }, 60000);
    const auto outside =
        testenv::startOrNull({elsewhere + QStringLiteral("/emu.exe"), {}, elsewhere});
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_HOLD");
    ASSERT_TRUE(insideUp);
    ASSERT_TRUE(inside && outside);
    // Both are up once both have recorded their start.
    ASSERT_TRUE(testenv::waitFor([&] { return fakeemu::runs(record).size() >= 2; }, 60000));
    ASSERT_EQ(fakeemu::runs(record).size(), 2u);

    EXPECT_TRUE(EmulatorUtil::killRunningCopies(dir, QStringLiteral("EMU.exe")));
    EXPECT_TRUE(inside->wait(20000));
    EXPECT_TRUE(outside->isRunning());
    ASSERT_TRUE(fakeemu::release(hold));
    EXPECT_TRUE(outside->wait(60000));
}

namespace {

// A prefix of the test's own (made on its first run, then kept in the build folder), so that ending
// every Wine process of it when the test ends touches no other test's programs.
struct ApartPrefix {
    explicit ApartPrefix(const QString& name) : wine(name) {}
    winetest::PrefixScope wine;
    struct EndServer {
        ~EndServer() { winetest::endServer(60000); }
    } endServer;
};

// Whether the emulator program `core` of the record has started and only it is left: what started
// it (a script's cmd and `start`, a launcher) has ended.
bool onlyCoreLeft(const QString& record, const QString& starter) {
    bool started = false;
    for (const fakeemu::Run& run : fakeemu::runs(record))
        started = started || run.env.value(QStringLiteral("event")).toString() == QStringLiteral("start");
    if (!started) return false;
    for (const QString& line : winetest::processesOfPrefix(qEnvironmentVariable("WINEPREFIX"))) {
        if (line.contains(QStringLiteral("zqrun.exe"), Qt::CaseInsensitive)) continue;
        if (line.contains(starter, Qt::CaseInsensitive) ||
            line.startsWith(QStringLiteral("C:\\windows\\system32\\cmd.exe"), Qt::CaseInsensitive) ||
            line.startsWith(QStringLiteral("C:\\windows\\system32\\start.exe"), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

}  // namespace

// A script emulator that starts its emulator with `start ""` (which Wine puts in a session of its
// own): the game runs until the emulator has ended; only then is its configuration copied back,
// with the settings the emulator saved as it closed; meanwhile the launch slot stays taken.
TEST(EmulatorUtil, ScriptThatStartsItsEmulatorApartRunsUntilTheEmulatorSavedItsSettings) {
    LaunchEnv env;
    ApartPrefix scope(QStringLiteral("sessions-launch"));
    ZQ_REQUIRE_WINE(scope.wine);
    db::Emulator row = env.addEmulator("bat emu", {"run emu.bat"}, "@");
    row.key_configs = R"([{"source":"emu.ini","target":"emu.ini"}])";
    DbUtil::replace(row);
    const QString dir = EmulatorUtil::getEmulatorDir(125, "bat emu");
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu core.exe")));
    testenv::writeFile(
        dir + QStringLiteral("/run emu.bat"),
        "@echo off\r\nstart \"\" \"" + winetest::windowsPath(dir).toUtf8() + "\\emu core.exe\" %*\r\n");
    testenv::writeFile(dir + QStringLiteral("/KeyBoardCfg/emu.ini"), "initial");
    const QString rom = LaunchEnv::makeFile(testenv::freshDir() + QStringLiteral("/Contra.nes"));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    const QString hold = testenv::freshDir() + QStringLiteral("/release");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());
    // The emulator saves its settings where the configuration was copied to, as it closes.
    qputenv("ZQ_WIN_SAVE", winetest::windowsPath(dir + QStringLiteral("/emu.ini")).toUtf8());
    QStringList calls;
    ScopedSeam factory(Emulator::factorySeam(), [&](const db::Emulator& r) {
        auto launcher = std::make_shared<RecordingLauncher>(r, &calls, QString());
        launcher->copyForReal = true;
        return launcher;
    });
    std::atomic<bool> done{false};
    QString reason;

    std::thread game([&] {
        reason = EmulatorUtil::launchGame(gameOf(125), rom).text();
        done = true;
    });
    const bool apart =
        testenv::waitFor([&] { return onlyCoreLeft(record, QStringLiteral("run emu.bat")); }, 120000);
    // The script has ended; the game has not.
    const bool endedEarly = testenv::waitFor([&] { return done.load(); }, 5000);
    const QString second = done ? QString() : EmulatorUtil::launchGame(gameOf(125), rom).text();
    const bool held = GAME_PROCESS.get() != nullptr;
    fakeemu::release(hold);
    game.join();
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_HOLD");
    qunsetenv("ZQ_WIN_SAVE");

    EXPECT_TRUE(apart);
    EXPECT_FALSE(endedEarly) << "the launch ended while the emulator ran";
    EXPECT_TRUE(held);
    EXPECT_EQ(second, QStringLiteral("请先关闭上个游戏"));
    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("copyBack:2"))) << calls.join(',').toStdString();
    // Copied back into the user's own keyboard settings (mode 2), the defaults staying as they came.
    EXPECT_EQ(testenv::readFile(dir + QStringLiteral("/UserKeyBoardCfg/emu.ini")), "final");
    EXPECT_EQ(testenv::readFile(dir + QStringLiteral("/KeyBoardCfg/emu.ini")), "initial");
}

// A copy still running from an earlier start, whose program started the emulator apart (a script's
// `start ""`, a launcher's new console) and has ended, is ended whole before a new start: the
// emulator goes with it.
TEST(EmulatorUtil, EndsRunningCopyWhoseProgramStartedItsEmulatorApart) {
    LaunchEnv env;
    ApartPrefix scope(QStringLiteral("sessions-copies"));
    ZQ_REQUIRE_WINE(scope.wine);
    const struct {
        const char* name;
        bool script;
    } cases[] = {{"run emu.bat", true}, {"launcher.exe", false}};
    for (const auto& c : cases) {
        const QString dir = testenv::freshDir(QStringLiteral("emu folder"));
        const QString core = dir + QStringLiteral("/emu core.exe");
        ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqargs")), core));
        const QString program = dir + QLatin1Char('/') + QLatin1String(c.name);
        QStringList args;
        if (c.script) {
            testenv::writeFile(
                program, "@echo off\r\nstart \"\" \"" + winetest::windowsPath(core).toUtf8() + "\" x\r\n");
        } else {
            ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqspawn")), program));
            args = QStringList{QStringLiteral("new-console"), winetest::windowsPath(core)};
        }
        const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
        const QString hold = testenv::freshDir() + QStringLiteral("/release");
        qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
        qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());
        const auto earlier = testenv::startOrNull({program, args, dir});
        qunsetenv("ZQ_WIN_RECORD");
        qunsetenv("ZQ_WIN_HOLD");
        ASSERT_TRUE(earlier) << c.name;
        ASSERT_TRUE(testenv::waitFor([&] { return onlyCoreLeft(record, QLatin1String(c.name)); }, 120000))
            << c.name;

        EXPECT_TRUE(EmulatorUtil::killRunningCopies(dir, QString::fromLatin1(c.name))) << c.name;
        EXPECT_TRUE(earlier->wait(60000)) << c.name;
        EXPECT_TRUE(testenv::waitFor([&] { return !winetest::anyProcessNames(core); }, 60000))
            << c.name << ": the emulator the copy started still runs";
        fakeemu::release(hold);
    }
}

// A PC game's end under real Wine is logged whatever it is, and one that means the game did not run
// fails the launch with that end as its cause, in the user's words: a game program that starts its
// real game asking to break away from the launcher's job (as some game launchers do) is refused
// ("access denied") and ends at once with its error code; a file Windows cannot start fails inside
// the launcher. A game that starts its real game plainly has run.
TEST(EmulatorUtil, PcGameEndIsLoggedAndAFailedStartTellsItsCause) {
    LaunchEnv env;
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const struct {
        const char* name;
        const char* form;    // ZQ_WIN_SPAWN_FORM of the launcher; null: the game is no program
        const char* reason;  // the launch's reason (a pattern), also shown as it is; empty: the game ran
        const char* logged;  // in the log line of the game's end
        const char* spawn;   // the launcher's record of its start of the real game
    } cases[] = {
        {"breakaway", "breakaway", "^游戏程序启动后很快就退出了，退出码 1005。$", "exit code 1005",
         "refused 5"},
        {"plain", "plain", "", "exit code 0", "spawned"},
        // Wine's own error for it (a bad image).
        {"not a program", nullptr, "^Windows 没能启动游戏程序（[^（）]+，错误 \\d+）。$",
         "Windows could not start the game's program", nullptr},
        // A program cut short after its signature: Wine would hand it to its DOS loader, which 64-bit
        // Windows lacks, so it fails to start here too.
        {"cut short", nullptr, "^Windows 没能启动游戏程序（不是能在这里运行的 Windows 程序，错误 \\d+）。$",
         "Windows could not start the game's program", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testenv::freshDir(QStringLiteral("pc game"));
        const QString program = folder + QStringLiteral("/game.exe");
        const QString core = folder + QStringLiteral("/core.exe");
        if (c.form) {
            ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqspawn")), program));
            ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqargs")), core));
        } else {
            ASSERT_TRUE(winetest::writePeHeader(program, 0x8664));
            if (QLatin1String(c.name) == QLatin1String("cut short")) {
                ASSERT_TRUE(QFile::resize(program, 0x86));
            }
        }
        const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
        qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
        qputenv("ZQ_WIN_SPAWN_FORM", c.form ? c.form : "");
        qputenv("ZQ_WIN_SPAWN_PROGRAM", winetest::windowsPath(core).toUtf8());
        testenv::LogCapture log;

        const Status launched = EmulatorUtil::launchGame(gameOf(138, folder), program);
        const QString reason = launched.text();
        qunsetenv("ZQ_WIN_RECORD");
        qunsetenv("ZQ_WIN_SPAWN_FORM");
        qunsetenv("ZQ_WIN_SPAWN_PROGRAM");

        // Where this system cannot run Wine's 32-bit side, Wine cannot even reach its DOS loader and
        // refuses the cut file with an error of its own: it still fails to start, with a Windows cause.
        const bool anyCause = QLatin1String(c.name) == QLatin1String("cut short") && !wine.runs32Bit();
        const QString pattern = anyCause ? QStringLiteral("^Windows 没能启动游戏程序（[^（）]+，错误 \\d+）。$")
                                         : QString::fromUtf8(c.reason);
        if (*c.reason) {
            EXPECT_TRUE(QRegularExpression(pattern).match(reason).hasMatch()) << reason.toStdString();
            EXPECT_EQ(launched.code(), Status::Code::NotRun) << "the cause is not handed on to be shown";
        } else {
            EXPECT_TRUE(launched.ok()) << launched.logText().toStdString();
        }
        std::vector<std::string> lines = log.lines("warning");
        const std::vector<std::string> info = log.lines("info");
        lines.insert(lines.end(), info.begin(), info.end());
        EXPECT_TRUE(anyLineContains(lines, c.logged)) << "the game's end is not logged";
        QStringList events;
        for (const fakeemu::Run& run : fakeemu::runs(record))
            events << run.env.value(QStringLiteral("event")).toString();
        if (c.spawn) {
            EXPECT_TRUE(events.contains(QString::fromLatin1(c.spawn))) << events.join(',').toStdString();
        }
        // The real game started only where the launcher's start of it was not refused.
        EXPECT_EQ(events.contains(QStringLiteral("start")), !*c.reason) << events.join(',').toStdString();
        EXPECT_FALSE(GAME_PROCESS.launchActive());
    }
}

// A PC game whose file is no program at all (neither a Windows program nor one this system runs):
// the user reads that in their own words, the runner's words stay in the log.
TEST(EmulatorUtil, APcGameFileThatIsNoProgramTellsTheUserWhy) {
    LaunchEnv env;
    const QString folder = testenv::freshDir(QStringLiteral("pc game"));
    const QString program = folder + QStringLiteral("/game.exe");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_GT(file.write("this is a saved web page, not a program"), 0);
    file.close();
    testenv::LogCapture log;

    const Status launched = EmulatorUtil::launchGame(gameOf(138, folder), program);

    ASSERT_EQ(launched.code(), Status::Code::NotRun) << launched.logText().toStdString();
    EXPECT_EQ(
        launched.text().toStdString(),
        "游戏程序没有运行起来：game.exe 既不是 Windows 程序，也不是本系统能运行的程序，文件可能已损坏。");
    EXPECT_TRUE(anyLineContains(log.lines("warning"), "not an executable program"))
        << "the log keeps the detail";
}
