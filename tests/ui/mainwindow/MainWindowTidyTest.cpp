// The library tidy-up on a private database and folders: what goes, what stays, and that a download
// folder that is not there (an unmounted drive) keeps its games.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QThreadPool>
#include <string>
#include <vector>

#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "emulator/EmulatorUtil.h"
#include "records/EmuType.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "ui/mainwindow/MainWindow.h"
#include "base/AppPaths.h"

namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

struct Library {
    ScopedSeam appDir{APP_DIR, testenv::freshDir(QStringLiteral("app"))};
    QString root = testenv::freshDir(QStringLiteral("roms"));
    // Where a drive was mounted: the folder is not there.
    QString unmounted = testenv::freshDir(QStringLiteral("media")) + QStringLiteral("/usb/Games");

    Library() {
        EXPECT_TRUE(
            DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
    }

    // A library game in its folder below `base`; the listed files exist, the others do not.
    static db::Game game(int64_t id, const QString& folder, std::vector<std::string> names,
                         const std::vector<std::string>& present, bool installed = true) {
        db::Game g;
        g.id = id;
        g.name = "game " + std::to_string(id);
        g.save_menu = utf8(folder);
        g.filenames = std::move(names);
        g.emu_type = EmuType::PS;
        g.type = id >= 1000000 ? 1 : 2;
        g.installed = installed;
        for (const std::string& n : present)
            testenv::writeFile(folder + QLatin1Char('/') + QString::fromStdString(n));
        EXPECT_TRUE(DbUtil::replace(g));
        return g;
    }

    static db::Emulator emulator(int64_t id, std::vector<std::string> executes, bool present,
                                 bool installed = true) {
        db::Emulator e;
        e.id = id;
        e.name = "emu" + std::to_string(id);
        e.emu_type = EmuType::PS;
        e.installed = installed;
        e.executes = std::move(executes);
        if (present && !e.executes.empty())
            testenv::writeFile(EmulatorUtil::getEmulatorDir(int(e.emu_type), e.name) + QLatin1Char('/') +
                               QString::fromStdString(e.executes.front()));
        EXPECT_TRUE(DbUtil::replace(e));
        return e;
    }
};

bool stored(int64_t id) {
    db::Game g;
    return DbUtil::getById(id, g);
}

bool installed(int64_t id) {
    db::Emulator e;
    return DbUtil::getById(id, e) && e.installed;
}

}  // namespace

TEST(MainWindow, TidyDbDropsGamesWhoseFilesAreGone) {
    Library lib;
    const QString ps = lib.root + QStringLiteral("/PS/");
    const QString localPs = lib.root + QStringLiteral("/LocalGame/PS/");
    const QString gone = lib.unmounted + QStringLiteral("/PS/");
    struct Case {
        const char* what;
        db::Game game;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"all files there", Library::game(1000001, ps + "1000001", {"a.bin", "a.cue"}, {"a.bin", "a.cue"}),
         true},
        {"one file missing", Library::game(1000002, ps + "1000002", {"b.bin", "b.cue"}, {"b.cue"}), false},
        {"no file names", Library::game(1000003, ps + "1000003", {}, {}), false},
        {"download pending", Library::game(1000004, ps + "1000004", {"d.bin"}, {}, false), true},
        {"imported, file missing", Library::game(5, localPs + "0000005", {"e.bin"}, {}), false},
        {"imported, file there", Library::game(6, localPs + "0000006", {"f.bin"}, {"f.bin"}), true},
        {"download folder gone, file missing", Library::game(1000007, gone + "1000007", {"g.bin"}, {}), true},
        {"download folder gone, no file names", Library::game(1000008, gone + "1000008", {}, {}), true},
        {"download folder gone, imported",
         Library::game(9, lib.unmounted + QStringLiteral("/LocalGame/PS/0000009"), {"i.bin"}, {}), true},
    };
    MainWindow::tidyDb();
    for (const Case& c : cases) EXPECT_EQ(stored(c.game.id), c.kept) << c.what;

    // The drive comes back with the files gone: now they are dropped.
    ASSERT_TRUE(QDir().mkpath(lib.unmounted));
    MainWindow::tidyDb();
    for (int64_t id : {1000007, 1000008, 9}) EXPECT_FALSE(stored(id)) << id;
    EXPECT_TRUE(stored(1000001));
}

TEST(MainWindow, TidyDbUnmarksEmulatorsWithoutTheirProgram) {
    Library lib;
    struct Case {
        const char* what;
        db::Emulator row;
        bool installedAfter;
    };
    const std::vector<Case> cases = {
        {"program there", Library::emulator(1, {"emu.exe", "tool.exe"}, true), true},
        {"program in a sub-folder", Library::emulator(2, {"bin/emu"}, true), true},
        {"program deleted", Library::emulator(3, {"emu.exe"}, false), false},
        {"no executables", Library::emulator(4, {}, false), false},
        {"leaves its folder", Library::emulator(5, {"../emu1/emu.exe"}, false), false},
        {"not installed", Library::emulator(6, {"emu.exe"}, false, false), false},
    };
    MainWindow::tidyDb();
    for (const Case& c : cases) EXPECT_EQ(installed(c.row.id), c.installedAfter) << c.what;
    // Only the flag changes: the row stays for a later download.
    db::Emulator row;
    ASSERT_TRUE(DbUtil::getById(3, row));
    EXPECT_EQ(row.executes, std::vector<std::string>{"emu.exe"});
}

// A game with several files gone is dropped once, not once per missing file.
TEST(MainWindow, TidyDbDropsAGameOnce) {
    Library lib;
    testenv::LogCapture log;
    Library::game(1000011, lib.root + QStringLiteral("/PS/1000011"), {"a.bin", "a.cue", "a.sub"}, {});
    MainWindow::tidyDb();
    EXPECT_FALSE(stored(1000011));
    int drops = 0;
    for (const std::string& line : log.lines("info"))
        if (line.rfind("removed 1000011.", 0) == 0) ++drops;
    EXPECT_EQ(drops, 1);
}

// The start-up's tidy-up runs on the pool, never on the GUI thread: while the GUI thread holds the
// database's write lock, the row is still there when the call returns, and goes once it lets go.
TEST(MainWindow, StartupTidyLeavesTheGuiThread) {
    Library lib;
    QThreadPool pool;
    ScopedSeam poolSeam(THREAD_POOL, &pool);
    Library::game(1000012, lib.root + QStringLiteral("/PS/1000012"), {"a.bin"}, {});
    {
        DbUtil::Transaction hold;
        db::Game other;
        other.id = 1000013;
        other.installed = false;
        ASSERT_TRUE(DbUtil::replace(other));
        MainWindow::startTidyDb();
        // Run here, the tidy-up would have used this thread's connection and dropped the row already.
        EXPECT_TRUE(stored(1000012));
        EXPECT_TRUE(hold.commit());
    }
    EXPECT_TRUE(pool.waitForDone(15000));
    EXPECT_FALSE(stored(1000012));
}
