// The launcher factory and the emulator families' own hooks.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <typeinfo>

#include "db/DbUtil.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/FBAlphaEmulator.h"
#include "emulator/FceuxPadEmulator.h"
#include "emulator/FusionPadEmulator.h"
#include "emulator/MameEmulator.h"
#include "emulator/NdsEmulator.h"
#include "emulator/PcEmulator.h"
#include "emulator/Project64PadEmulator.h"
#include "platform/ProgramRunner.h"
#include "support/FakeEmulatorRun.h"
#include "support/FakeWindowOps.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"
#include "support/StartedProgram.h"
#include "base/AppPaths.h"

namespace {

db::Emulator rowOf(int64_t id, int64_t emuType, std::vector<std::string> executes = {}) {
    db::Emulator row;
    row.id = id;
    row.emu_type = emuType;
    row.name = "emu";
    row.executes = std::move(executes);
    row.execute_param = "@";
    return row;
}

// A private application folder and a scripted window system for one test.
struct EmuEnv {
    EmuEnv()
        : appDir(APP_DIR, testenv::freshDir(QStringLiteral("emu-app"))),
          windows(std::make_shared<FakeWindowOps>()),
          windowsSeam(platform::WindowOps::seam(), windows) {
        record = testenv::freshDir() + QStringLiteral("/runs.jsonl");
    }
    ~EmuEnv() { fakeemu::reset(); }
    // Puts a program into the emulator's folder: the fake, or a script that ends at once.
    static void addProgram(const Emulator& e, const QString& name, bool quick) {
        QDir().mkpath(e.emuDir);
        const QString path = e.emuDir + '/' + name;
        if (!quick) {
            ASSERT_TRUE(fakeemu::install(path));
            return;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ScopedSeam appDir;
    std::shared_ptr<FakeWindowOps> windows;
    ScopedSeam windowsSeam;
    QString record;
};

}  // namespace

TEST(Emulator, FactoryPicksLauncherPerRow) {
    const struct {
        int64_t id, emuType;
        const std::type_info& type;
    } cases[] = {
        {1260001, 138, typeid(PcEmulator)},  // the PC platform wins over the id
        {1, 138, typeid(PcEmulator)},
        {1220001, 122, typeid(FusionPadEmulator)},
        {1230001, 123, typeid(MameEmulator)},
        {1460001, 146, typeid(MameEmulator)},
        {1250001, 127, typeid(FceuxPadEmulator)},  // the id wins over the DS platform
        {1260001, 126, typeid(FBAlphaEmulator)},
        {1300001, 130, typeid(Project64PadEmulator)},
        {1270001, 127, typeid(NdsEmulator)},
        {1210001, 121, typeid(Emulator)},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<Emulator> e = Emulator::create(rowOf(c.id, c.emuType));
        ASSERT_TRUE(e);
        EXPECT_EQ(typeid(*e), c.type) << c.id << " " << c.emuType;
    }
}

TEST(Emulator, CreateByTypeTakesFirstStoredEmulatorOfPlatform) {
    ASSERT_TRUE(DbUtil::init(testenv::freshDir() + QStringLiteral("/zoqari.db")));
    EXPECT_FALSE(Emulator::createByType(125));
    DbUtil::replace(rowOf(1250009, 125));
    DbUtil::replace(rowOf(1250001, 125));
    const auto e = Emulator::createByType(125);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->emulator.id, 1250001);
    EXPECT_EQ(typeid(*e), typeid(FceuxPadEmulator));
}

TEST(FBAlphaEmulator, TriesExecutablesUntilOneKeepsRunning) {
    EmuEnv env;
    fakeemu::configure(env.record, 20000);
    FBAlphaEmulator e(rowOf(1260001, 126, {"quick", "missing", "fbalpha"}));
    EmuEnv::addProgram(e, QStringLiteral("quick"), true);
    EmuEnv::addProgram(e, QStringLiteral("fbalpha"), false);
    env.windows->windows = {{"FB Alpha", "FB Alpha - 未载入", 0, true, "fbalpha"}};

    Emulator::ProcessPtr process;
    EXPECT_TRUE(e.onLaunch(QStringLiteral("/g/sf2.zip"), process, 0));
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->isRunning());
    // Started means its window showed; its record may still be on the way.
    EXPECT_TRUE(testenv::waitFor([&] { return !fakeemu::runs(env.record).empty(); }));
    process->terminate();
    EXPECT_EQ(fakeemu::runs(env.record).size(), 1u);
    // The window still showed no game: it was left where it was.
    EXPECT_TRUE(env.windows->actions.isEmpty());
    EXPECT_GT(env.windows->lookups, 5);
}

TEST(FBAlphaEmulator, FailsWhenNoExecutableKeepsRunning) {
    EmuEnv env;
    FBAlphaEmulator e(rowOf(1260001, 126, {"quick", "missing"}));
    EmuEnv::addProgram(e, QStringLiteral("quick"), true);
    env.windows->windows = {{"FB Alpha", "FB Alpha - sf2", 0, true, "fbalpha"}};

    Emulator::ProcessPtr process;
    EXPECT_FALSE(e.onLaunch(QStringLiteral("/g/sf2.zip"), process, 0));
    // The window pass runs anyway.
    EXPECT_TRUE(env.windows->actions.contains(QStringLiteral("front:FB Alpha - sf2")));

    FBAlphaEmulator none(rowOf(1260001, 126));
    EXPECT_FALSE(none.onLaunch(QStringLiteral("/g/sf2.zip"), process, 0));
}

TEST(FBAlphaEmulator, GameFileSitsInRomsFolderForTheRun) {
    EmuEnv env;
    MameEmulator e(rowOf(1230001, 123, {"mame"}));
    const QString rom = testenv::freshDir() + QStringLiteral("/sf2.zip");
    QFile f(rom);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("zip");
    f.close();

    const db::Game game;
    ASSERT_TRUE(e.onLaunchBefore(game, rom));
    EXPECT_TRUE(QFile::exists(e.emuDir + QStringLiteral("/roms/sf2.zip")));
    EXPECT_TRUE(e.onLaunchFinished(game, rom, 0));
    EXPECT_FALSE(QFile::exists(e.emuDir + QStringLiteral("/roms/sf2.zip")));
    EXPECT_TRUE(QFile::exists(rom));
    // A configuration run has no game file.
    EXPECT_TRUE(e.onLaunchBefore(game, QString()));
}

TEST(MameEmulator, MinimisesConsoleWindowForFiveSeconds) {
    EmuEnv env;
    MameEmulator e(rowOf(1230001, 123, {"mame.exe"}));
    ASSERT_TRUE(winetest::writePeHeader(e.emuDir + QStringLiteral("/mame.exe"), 0x014c));
    QString dosDir = e.emuDir;
    dosDir.replace('/', '\\');
    env.windows->windows = {
        {"ConsoleWindowClass", "Z:" + dosDir + "\\mame.exe", env.windows->clockMs + 1000}};
    const qint64 start = env.windows->clockMs;

    EXPECT_TRUE(e.onLaunchLater(nullptr, db::Game(), QString()));
    EXPECT_EQ(env.windows->actions, QStringList{"minimise:Z:" + dosDir + "\\mame.exe"});
    EXPECT_GT(env.windows->clockMs - start, MameEmulator::kConsoleWatchMs);
}

TEST(NdsEmulator, DismissesStartUpDialogWithEscape) {
    EmuEnv env;
    NdsEmulator e(rowOf(1270001, 127, {"desmume.exe"}));
    env.windows->windows = {{"#32770", "DeSmuME 0.9.11 svn0 x86-JIT", env.windows->clockMs + 1500}};
    EXPECT_TRUE(e.onLaunchLater(nullptr, db::Game(), QString()));
    EXPECT_EQ(env.windows->actions, (QStringList{"front:DeSmuME 0.9.11 svn0 x86-JIT", "key:Escape"}));

    // No dialog: it gives up after four to five seconds.
    env.windows->windows.clear();
    env.windows->actions.clear();
    const qint64 start = env.windows->clockMs;
    EXPECT_TRUE(e.onLaunchLater(nullptr, db::Game(), QString()));
    EXPECT_TRUE(env.windows->actions.isEmpty());
    EXPECT_GE(env.windows->clockMs - start, 4000);
    EXPECT_LE(env.windows->clockMs - start, 5300);
}

namespace {

// The real window system with a record of what the launcher did to which window (by the title X11
// shows for it).
class WatchedWindows : public platform::WindowOps {
public:
    explicit WatchedWindows(std::shared_ptr<platform::WindowOps> real) : m_real(std::move(real)) {}
    QStringList actions;

    bool available() const override { return m_real->available(); }
    WindowId findWindow(const QString& c, const QString& t) override { return m_real->findWindow(c, t); }
    WindowId findProcessWindow(qint64 pid, const QString& t) override {
        return m_real->findProcessWindow(pid, t);
    }
    QString windowTitle(WindowId w) override { return m_real->windowTitle(w); }
    bool isVisible(WindowId w) override { return m_real->isVisible(w); }
    void bringToFront(WindowId w) override {
        actions << QStringLiteral("front:") + m_real->windowTitle(w);
        m_real->bringToFront(w);
    }
    void minimise(WindowId w) override {
        actions << QStringLiteral("minimise:") + m_real->windowTitle(w);
        m_real->minimise(w);
    }
    void tapKey(Key k) override {
        actions << QStringLiteral("key:Escape");
        m_real->tapKey(k);
    }
    qint64 nowMs() override { return m_real->nowMs(); }
    void sleepMs(int ms) override { m_real->sleepMs(ms); }

private:
    std::shared_ptr<platform::WindowOps> m_real;
};

// Waits (bounded) until the record holds a line with the event.
bool recorded(const QString& record, const QString& event, int timeoutMs = 60000) {
    return testenv::waitFor(
        [&] {
            for (const fakeemu::Run& run : fakeemu::runs(record))
                if (run.env.value(QStringLiteral("event")).toString() == event) return true;
            return false;
        },
        timeoutMs);
}

}  // namespace

// The real-Wine window tests' surroundings: the window prefix, an X server of their own and a
// private application folder; the folder and the window operations are put back however the test
// ends.
struct RealWineWindows {
    explicit RealWineWindows(const QString& appHint) : wine(QStringLiteral("prefix-x")) {
        if (wine.ready() && x.ready()) appDir.emplace(APP_DIR, testenv::freshDir(appHint));
    }
    winetest::PrefixScope wine;
    winetest::XServerScope x;
    std::optional<ScopedSeam> appDir;
};

// DeSmuME's start-up dialog, played by the window test program under real Wine and Xvfb: found as
// the started program's window with the dialog's title (X11 never shows the class "#32770") and
// dismissed with Escape.
TEST(NdsEmulator, DismissesRealStartUpDialogUnderXvfb) {
    RealWineWindows env(QStringLiteral("nds-app"));
    ZQ_REQUIRE_WINE(env.wine);
    ZQ_REQUIRE_WINE(env.x);
    NdsEmulator e(rowOf(1270001, 127, {"desmume.exe"}));
    QDir().mkpath(e.emuDir);
    ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqwindow")),
                            e.emuDir + QStringLiteral("/desmume.exe")));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    const QString hold = testenv::freshDir() + QStringLiteral("/release");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());
    const QString title = QStringLiteral("DeSmuME 0.9.11 svn0 x86-JIT");
    const auto process = testenv::startOrNull(
        {e.emuDir + QStringLiteral("/desmume.exe"), {"DeSmuME", title}, e.emuDir});
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_HOLD");
    ASSERT_TRUE(process);
    const auto watched = std::make_shared<WatchedWindows>(platform::WindowOps::instance());
    ScopedSeam watching(platform::WindowOps::seam(), watched);
    // The dialog is up before the launcher looks (Wine's start takes its time on a busy machine).
    ASSERT_TRUE(
        testenv::waitFor([&] { return watched->findProcessWindow(process->pid(), title) != 0; }, 60000));

    EXPECT_TRUE(e.onLaunchLater(process, db::Game(), QString()));

    EXPECT_EQ(watched->actions, (QStringList{"front:" + title, "key:Escape"}));
    EXPECT_TRUE(recorded(record, QStringLiteral("dialog-closed"), 20000));
    ASSERT_TRUE(fakeemu::release(hold));
    EXPECT_TRUE(process->wait(30000));
}

// FB Alpha's start check and window under real Wine and Xvfb: a program that ends at once has
// failed however long Wine takes, the next one counts as started once its window shows, and that
// window (found by its process and title) is brought forward.
TEST(FBAlphaEmulator, JudgesStartByWindowAndRaisesItUnderRealWine) {
    RealWineWindows env(QStringLiteral("fba-app"));
    ZQ_REQUIRE_WINE(env.wine);
    ZQ_REQUIRE_WINE(env.x);
    db::Emulator row = rowOf(1260001, 126, {"quick.exe", "fba.exe"});
    row.execute_param = "\"FB Alpha - ~\"";
    FBAlphaEmulator e(row);
    QDir().mkpath(e.emuDir);
    ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqargs")),
                            e.emuDir + QStringLiteral("/quick.exe")));
    ASSERT_TRUE(QFile::copy(winetest::program(64, QStringLiteral("zqwindow")),
                            e.emuDir + QStringLiteral("/fba.exe")));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    const auto watched = std::make_shared<WatchedWindows>(platform::WindowOps::instance());
    ScopedSeam watching(platform::WindowOps::seam(), watched);

    Emulator::ProcessPtr process;
    EXPECT_TRUE(e.onLaunch(QStringLiteral("/g/sf2.zip"), process, 0));
    qunsetenv("ZQ_WIN_RECORD");

    ASSERT_TRUE(process);
    EXPECT_TRUE(process->isRunning());
    const auto runs = fakeemu::runs(record);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].program.section(QLatin1Char('\\'), -1), QStringLiteral("quick.exe"));
    EXPECT_EQ(runs[1].program.section(QLatin1Char('\\'), -1), QStringLiteral("fba.exe"));
    EXPECT_TRUE(watched->actions.contains(QStringLiteral("front:FB Alpha - sf2")))
        << watched->actions.join(',').toStdString();
    process->terminate();
    EXPECT_TRUE(process->wait(30000));
}

namespace {

// The real window system whose pauses pass on a clock of its own: the window pass after a start then
// costs no wall time, while the start check still waits on the started process itself.
class UnpausedWindows : public WatchedWindows {
public:
    using WatchedWindows::WatchedWindows;
    qint64 nowMs() override { return WatchedWindows::nowMs() + m_skippedMs; }
    void sleepMs(int ms) override { m_skippedMs += ms; }

private:
    qint64 m_skippedMs = 0;
};

}  // namespace

// FB Alpha's start check under real Wine on a cold prefix (its Wine server ended before each start,
// so the start pays Wine's cold start, a second or more) as on a warm one (the server kept up by a
// program still running): a program that ends at once has failed, one that shows its window has
// started and its window is up when the check says so. On the warm one also: a program that ends
// after making only a window it never shows has failed (Wine makes X windows for hidden ones too).
TEST(FBAlphaEmulator, JudgesStartAlikeOnColdAndWarmWineServer) {
    RealWineWindows env(QStringLiteral("fba-cold-app"));
    ZQ_REQUIRE_WINE(env.wine);
    ZQ_REQUIRE_WINE(env.x);
    const auto windows = std::make_shared<UnpausedWindows>(platform::WindowOps::instance());
    ScopedSeam unpaused(platform::WindowOps::seam(), windows);
    const auto emulatorOf = [](const char* exe) {
        db::Emulator row = rowOf(1260001, 126, {exe});
        row.execute_param = "\"FB Alpha - ~\"";
        return row;
    };
    const QString emuDir = FBAlphaEmulator(emulatorOf("quick.exe")).emuDir;
    QDir().mkpath(emuDir);
    const QString windowProgram = winetest::program(64, QStringLiteral("zqwindow"));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), emuDir + QStringLiteral("/quick.exe")));
    ASSERT_TRUE(QFile::copy(windowProgram, emuDir + QStringLiteral("/hidden.exe")));
    ASSERT_TRUE(QFile::copy(windowProgram, emuDir + QStringLiteral("/fba.exe")));
    const QString record = testenv::freshDir() + QStringLiteral("/win.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    std::vector<Emulator::ProcessPtr> started;
    const auto cleanup = qScopeGuard([&] {
        qunsetenv("ZQ_WIN_RECORD");
        qunsetenv("ZQ_WIN_HIDDEN");
        for (const Emulator::ProcessPtr& p : started) {
            p->terminate();
            p->wait(30000);
        }
    });
    const auto runsOf = [&](const char* exe) {
        int n = 0;
        for (const fakeemu::Run& run : fakeemu::runs(record))
            n += run.program.section(QLatin1Char('\\'), -1) == QLatin1String(exe) ? 1 : 0;
        return n;
    };
    const struct {
        const char* exe;
        const char* hiddenMs;  // for the window program: never show the window, end after this time
        bool started;
    } cases[] = {{"quick.exe", nullptr, false}, {"fba.exe", nullptr, true}, {"hidden.exe", "1000", false}};

    for (const bool cold : {true, false}) {
        for (const auto& c : cases) {
            // What a hidden window tells does not depend on how long Wine took to start: once is enough.
            if (cold && c.hiddenMs) continue;
            SCOPED_TRACE(std::string(cold ? "cold prefix, " : "warm prefix, ") + c.exe);
            if (cold) {
                ASSERT_TRUE(winetest::endServer(60000));
            } else {
                // The window program of the cold pass still runs, so the prefix's server is up.
                ASSERT_TRUE(started.front()->isRunning());
            }
            if (c.hiddenMs) qputenv("ZQ_WIN_HIDDEN", c.hiddenMs);
            const int runsBefore = runsOf(c.exe);
            Emulator::ProcessPtr process;
            EXPECT_EQ(FBAlphaEmulator(emulatorOf(c.exe)).onLaunch(QStringLiteral("/g/sf2.zip"), process, 0),
                      c.started);
            qunsetenv("ZQ_WIN_HIDDEN");
            ASSERT_TRUE(process);
            if (!c.started) {
                // It did start, and ended: what was judged was the program, not a start that failed.
                EXPECT_FALSE(process->isRunning());
                EXPECT_EQ(runsOf(c.exe), runsBefore + 1);
                continue;
            }
            started.push_back(process);
            EXPECT_TRUE(process->isRunning());
            EXPECT_TRUE(windows->isVisible(
                windows->findProcessWindow(process->pid(), QStringLiteral("FB Alpha - sf2"))));
        }
    }
}
