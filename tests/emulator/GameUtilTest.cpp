#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "db/DbUtil.h"
#include "emulator/GameUtil.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "base/AppConfig.h"
#include "base/LocalGamePath.h"

namespace {

using testenv::writeFile;

using Names = std::vector<std::string>;

// A folder whose copy always fails: it holds a link back to itself.
QString uncopyable(const QString& path) {
    QDir().mkpath(path);
    QFile::link(path, path + QStringLiteral("/self"));
    return path;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

// Its own settings (RomPath in a scratch folder) and database for one test; the settings object
// in force before is put back afterwards.
class Library {
public:
    Library() {
        const QString dir = m_settings.dir();
        m_settings.config().update([&](AppConfig::Values& v) { v.RomPath = dir + QStringLiteral("/Games"); });
        EXPECT_TRUE(DbUtil::init(dir + QStringLiteral("/zoqari.db")));
        root = dir + QStringLiteral("/Games/LocalGame");
        outside = dir + QStringLiteral("/picked");
    }
    static db::Game row(int64_t id) {
        db::Game g;
        EXPECT_TRUE(DbUtil::getById(id, g)) << id;
        return g;
    }

    QString root;     // localGamePath()
    QString outside;  // a folder of the user's, outside the library

private:
    testenv::ScopedSettings m_settings{QStringLiteral("gameutil")};
};

}  // namespace

TEST(GameUtil, ExtensionTable) {
    const struct {
        int64_t code;
        QStringList extensions;
    } cases[] = {
        {119, {"ISO", "IMG", "BIN", "PBP"}},
        {120, {"GBA", "AGB", "BIN", "ELF", "MB", "ZIP", "7Z", "Z", "GZ", "GB", "DMG", "SGB"}},
        {121, {"SMC", "SFC", "ZIP", "7Z", "RAR", "GZ", "SNES"}},
        {122, {"SMS", "SG", "SC", "MV", "ZIP", "GG", "BIN", "GEN", "SMD", "MD"}},
        {124, {"GBC", "CGB", "ZIP", "7Z", "Z", "GZ", "GB", "DMG", "SGB"}},
        {125, {"NES", "NSF", "FDS", "UNF", "ZIP", "RAR", "7Z", "GZ"}},
        {127, {"NDS", "DS", "GBA", "SRL", "ZIP", "7Z", "RAR", "GZ"}},
        {129, {"ISO", "CSO", "PBP", "ELF", "PRX"}},
        {130, {"ZIP", "N64", "ROM", "USA", "JAP", "PAL", "BIN", "V64"}},
        {131, {"WS", "WSC", "ZIP"}},
        {133, {"CDI", "MDS", "NRG", "GDI", "CHD"}},
        {138, {"EXE"}},
        {140, {"ELF", "DOL", "GCM", "ISO", "WBFS", "CISO", "GCZ", "WAD"}},
        {142, {"ISO", "MDF", "NRG", "BIN", "IMG", "DUMP", "GZ", "CSO"}},
        {148, {"ZIP", "PCE", "HES"}},
        {123, {"ZIP"}},
        {126, {"ZIP"}},
        {146, {"ZIP"}},
        {0, {"ZIP"}},
        {128, {"ZIP"}},
        {int64_t(1) << 40, {"ZIP"}},
    };
    for (const auto& c : cases) EXPECT_EQ(GameUtil::getExtensions(c.code), c.extensions) << c.code;
}

TEST(GameUtil, GameFilesByExtensionAndExistence) {
    const QString dir = testenv::freshDir();
    for (const char* name : {"Game.Nes", "noext", "readme.txt", "b.zip", "folder.nes/inner"})
        writeFile(dir + QLatin1Char('/') + QLatin1String(name));
    const auto at = [&](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };

    // Letter case on disk does not matter; the platform does.
    EXPECT_FALSE(GameUtil::isNotGameFile(GameUtil::getExtensions(125), at("Game.Nes")));
    EXPECT_TRUE(GameUtil::isNotGameFile(GameUtil::getExtensions(119), at("Game.Nes")));
    EXPECT_TRUE(GameUtil::isNotGameFile(GameUtil::getExtensions(125), at("noext")));
    EXPECT_TRUE(GameUtil::isNotGameFile(GameUtil::getExtensions(125), at("missing.nes")));

    // Missing paths and non-game files drop out; the others keep their order.
    const QStringList paths{at("b.zip"), at("missing.nes"), at("readme.txt"), at("Game.Nes"), at("noext")};
    EXPECT_EQ(GameUtil::filterGameFiles(paths, 125), (Names{"b.zip", "Game.Nes"}));
    EXPECT_EQ(GameUtil::filterGameFiles(paths, 123), (Names{"b.zip"}));
    EXPECT_TRUE(GameUtil::filterGameFiles({}, 125).empty());
}

TEST(GameUtil, RomPathsJoinOnlyNamesInsideTheFolder) {
    const QString dir = testenv::freshDir();
    writeFile(dir + QStringLiteral("/sub/start.exe"));
    db::Game g;
    g.id = 7;
    g.save_menu = dir.toStdString();
    g.filenames = {"a.cue", "游戏.bin", "sub/start.exe", "../escape.bin", "/etc/passwd", "C:evil", "..", ""};
    EXPECT_EQ(GameUtil::getRomPaths(g),
              (QStringList{dir + "/a.cue", dir + QStringLiteral("/游戏.bin"), dir + "/sub/start.exe"}));
    g.filenames.clear();
    EXPECT_TRUE(GameUtil::getRomPaths(g).isEmpty());
}

TEST(GameUtil, FillGameNames) {
    const QString dir = testenv::freshDir();
    writeFile(dir + QStringLiteral("/a.cue"));
    writeFile(dir + QStringLiteral("/a.bin"));
    writeFile(dir + QStringLiteral("/sub/b.bin"));
    db::Game g;
    g.id = 1234567;
    g.emu_type = 119;
    g.save_menu = dir.toStdString();
    ASSERT_TRUE(GameUtil::fillGameNames(g));
    EXPECT_EQ(g.filenames, Names{"a.bin"});  // not the cue sheet, not the sub-folder's file

    // Names already there, or no id: unchanged.
    g.filenames = {"keep.bin"};
    EXPECT_FALSE(GameUtil::fillGameNames(g));
    EXPECT_EQ(g.filenames, Names{"keep.bin"});
    db::Game noId = g;
    noId.id = 0;
    noId.filenames.clear();
    EXPECT_FALSE(GameUtil::fillGameNames(noId));
    EXPECT_TRUE(noId.filenames.empty());

    // A folder of other files still counts as filled; an empty or missing one does not.
    const QString readme = testenv::freshDir();
    writeFile(readme + QStringLiteral("/readme.txt"));
    g.filenames.clear();
    g.save_menu = readme.toStdString();
    EXPECT_TRUE(GameUtil::fillGameNames(g));
    EXPECT_TRUE(g.filenames.empty());

    testenv::LogCapture log;
    g.save_menu = (readme + "/missing").toStdString();
    EXPECT_FALSE(GameUtil::fillGameNames(g));
    EXPECT_TRUE(contains(log.lines("warning"), "fillGameNames. menu " + g.save_menu + " is empty"));
}

TEST(GameUtil, DownloadFileName) {
    db::Game g;
    g.id = 1234567;
    g.filename = "kof97.zip";
    const struct {
        int code;
        std::string filename;
        QString expected;
    } cases[] = {
        {125, "kof97.zip", "1234567.zip"},
        {119, "../x", "1234567.zip"},  // not used for these platforms at all
        {123, "kof97.zip", "kof97.zip"},
        {126, "拳皇.zip", QStringLiteral("拳皇.zip")},
        {146, "kof97.zip", "kof97.zip"},
        // Hostile catalogue names never become a path.
        {123, "../../.bashrc", ""},
        {123, "/etc/passwd", ""},
        {126, "sub\\x.zip", ""},
        {146, "C:x.zip", ""},
        {146, "..", ""},
        {123, "", ""},
    };
    for (const auto& c : cases) {
        g.emu_type = c.code;
        g.filename = c.filename;
        EXPECT_EQ(GameUtil::getDownloadFileName(g), c.expected) << c.code << ' ' << c.filename;
    }
}

TEST(GameUtil, LocalGamePathFollowsTheSettings) {
    testenv::ScopedSettings settings;
    AppConfig& cfg = settings.config();
    cfg.update([](AppConfig::Values& v) { v.RomPath = QStringLiteral("/data/Games"); });
    EXPECT_EQ(localGamePath().value(), QStringLiteral("/data/Games/LocalGame"));
    cfg.update([](AppConfig::Values& v) { v.RomPath = QStringLiteral("/other"); });
    EXPECT_EQ(localGamePath().value(), QStringLiteral("/other/LocalGame"));
    // No library folder: no root at the top of the file system either.
    cfg.update([](AppConfig::Values& v) { v.RomPath.clear(); });
    EXPECT_FALSE(localGamePath().ok());
    // Nor below the working folder.
    cfg.update([](AppConfig::Values& v) { v.RomPath = QStringLiteral("Games"); });
    const Result<QString> local = localGamePath();
    EXPECT_FALSE(local.ok());
    EXPECT_FALSE(downloadRoot().ok());
    EXPECT_EQ(local.status().code(), Status::Code::BadDownloadFolder);
    EXPECT_EQ(local.status().args(), QStringList{QStringLiteral("Games")});
    // Nor the top of the file system or the home folder itself, whatever a settings file says: the
    // removal of a game would act right there.
    for (const QString& top :
         {QStringLiteral("/"), QStringLiteral("//"), QDir::homePath(), QDir::homePath() + QLatin1Char('/')}) {
        cfg.update([&top](AppConfig::Values& v) { v.RomPath = top; });
        EXPECT_EQ(downloadRoot().status().code(), Status::Code::BadDownloadFolder) << top.toStdString();
        EXPECT_FALSE(localGamePath().ok()) << top.toStdString();
    }
}

// An empty or relative download folder fails the import with a message and creates nothing,
// neither below the working folder nor at the top of the file system.
TEST(GameUtil, ImportNeedsAnAbsoluteDownloadFolder) {
    Library lib;
    testenv::LogCapture log;
    writeFile(lib.outside + QStringLiteral("/a.nes"));
    const QString work = testenv::freshDir(QStringLiteral("cwd"));
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    for (const QString& romPath : {QStringLiteral("Games"), QString()}) {
        AppConfig::instance->update([&](AppConfig::Values& v) { v.RomPath = romPath; });
        EXPECT_FALSE(GameUtil::importGame({lib.outside + QStringLiteral("/a.nes")}, 125, 0));
    }
    QDir::setCurrent(savedCwd);
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/LocalGame")));
    EXPECT_EQ(DbUtil::getLocalGameLastId(), 0);
    const auto errors = log.lines("error");
    EXPECT_TRUE(contains(errors, "importGame. BadDownloadFolder \"Games\""));
    EXPECT_TRUE(contains(errors, "importGame. BadDownloadFolder \"\""));
    EXPECT_TRUE(contains(errors, "下载目录“Games”无效，请在设置中选择一个完整路径的文件夹"));
    EXPECT_TRUE(contains(errors, "下载目录无效，请在设置中选择一个完整路径的文件夹"));
}

TEST(GameUtil, ImportCueAndBinCopiesBothListsTheBin) {
    Library lib;
    writeFile(lib.outside + QStringLiteral("/Final.Fantasy.cue"), QByteArray(1048576, 'c'));
    writeFile(lib.outside + QStringLiteral("/Final.Fantasy.bin"), QByteArray(1048576 / 2, 'b'));
    const QStringList files{lib.outside + QStringLiteral("/Final.Fantasy.cue"),
                            lib.outside + QStringLiteral("/Final.Fantasy.bin")};
    ASSERT_TRUE(GameUtil::importGame(files, 119, 0));

    const db::Game g = Library::row(1);  // the first import into an empty library
    const QString folder = lib.root + QStringLiteral("/PS/0000001");
    EXPECT_EQ(g.save_menu, folder.toStdString());
    EXPECT_EQ(g.filenames, Names{"Final.Fantasy.bin"});
    EXPECT_EQ(g.name, "Final");
    EXPECT_EQ(g.size, "1.50");
    EXPECT_EQ(g.icon, ":/icon/zoqari.png");
    EXPECT_EQ(g.emu_type, 119);
    EXPECT_EQ(g.type, 2);
    EXPECT_TRUE(g.installed);
    EXPECT_EQ(g.lang, 0);
    EXPECT_GT(g.update_time, 1700000000);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Final.Fantasy.cue")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Final.Fantasy.bin")));
    // From outside the library: copied, the user's files stay.
    for (const QString& f : files) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_EQ(GameUtil::getRomPaths(g), QStringList{folder + QStringLiteral("/Final.Fantasy.bin")});

    // The next import takes the next id; MAMEPlus keeps its own folder name.
    writeFile(lib.outside + QStringLiteral("/kof.zip"));
    ASSERT_TRUE(GameUtil::importGame({lib.outside + QStringLiteral("/kof.zip")}, 146, 0));
    EXPECT_EQ(Library::row(2).save_menu, (lib.root + QStringLiteral("/MAMEPlus/0000002")).toStdString());
    // A given id is kept, and a long one keeps all its digits.
    ASSERT_TRUE(GameUtil::importGame({lib.outside + QStringLiteral("/kof.zip")}, 123, 12345678));
    EXPECT_EQ(Library::row(12345678).save_menu, (lib.root + QStringLiteral("/MAME/12345678")).toStdString());
}

TEST(GameUtil, ImportMovesOnlyFromBelowTheLibraryRoot) {
    Library lib;
    // Below the root: moved.
    const QString inside = lib.root + QStringLiteral("/FC/stray/a.nes");
    writeFile(inside);
    // A sibling whose name merely starts with the root's text is not below it.
    const QString sibling = lib.root + QStringLiteral("2/b.nes");
    writeFile(sibling);
    ASSERT_TRUE(GameUtil::importGame({inside, sibling}, 125, 0));
    const QString folder = lib.root + QStringLiteral("/FC/0000001");
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(QFile::exists(sibling));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a.nes")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/b.nes")));
    EXPECT_EQ(Library::row(1).filenames, (Names{"a.nes", "b.nes"}));
}

TEST(GameUtil, ImportOfFilesAlreadyInPlaceKeepsThem) {
    Library lib;
    // The rebuild from the folders passes the folder's own number; the files must survive, also
    // when named through another spelling of the same path.
    const QString folder = lib.root + QStringLiteral("/FC/0000042");
    writeFile(folder + QStringLiteral("/a.nes"), "rom");
    writeFile(folder + QStringLiteral("/a.sav"), "save");
    QDir().mkpath(lib.outside);
    ASSERT_TRUE(QFile::link(lib.root, lib.outside + QStringLiteral("/link")));
    const QStringList spellings{folder + QStringLiteral("/a.nes"),
                                lib.root + QStringLiteral("/FC/./0000042/a.sav")};
    ASSERT_TRUE(GameUtil::importGame(spellings, 125, 42));
    ASSERT_TRUE(GameUtil::importGame({lib.outside + QStringLiteral("/link/FC/0000042/a.nes")}, 125, 42));

    QFile f(folder + QStringLiteral("/a.nes"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("rom"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a.sav")));
    EXPECT_EQ(Library::row(42).filenames, Names{"a.nes"});
}

TEST(GameUtil, ImportOfTwoFilesOfOneNameKeepsTheFirst) {
    Library lib;
    const QString first = lib.root + QStringLiteral("/FC/x/game.nes");
    const QString second = lib.root + QStringLiteral("/FC/y/game.nes");
    writeFile(first, "first");
    writeFile(second, "second");
    ASSERT_TRUE(GameUtil::importGame({first, second}, 125, 0));
    const db::Game g = Library::row(1);
    EXPECT_EQ(g.filenames, Names{"game.nes"});
    QFile f(lib.root + QStringLiteral("/FC/0000001/game.nes"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("first"));
    // The second was neither moved over the first nor deleted.
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
}

TEST(GameUtil, ImportFailures) {
    Library lib;
    testenv::LogCapture log;

    // No game file among the paths: nothing on disk, nothing in the database.
    writeFile(lib.outside + QStringLiteral("/readme.txt"));
    EXPECT_FALSE(GameUtil::importGame(
        {lib.outside + QStringLiteral("/readme.txt"), lib.outside + "/gone.nes"}, 125, 0));
    EXPECT_TRUE(contains(log.lines("error"), "不存在游戏文件"));
    EXPECT_FALSE(QFileInfo::exists(lib.root));
    EXPECT_EQ(DbUtil::getLocalGameLastId(), 0);

    // A game file that cannot be copied: no row, even though the cue sheet before it was copied.
    log.clear();
    writeFile(lib.outside + QStringLiteral("/a.cue"));
    const QString badBin = uncopyable(lib.outside + QStringLiteral("/a.bin"));
    EXPECT_FALSE(GameUtil::importGame({lib.outside + QStringLiteral("/a.cue"), badBin}, 119, 0));
    EXPECT_TRUE(contains(log.lines("error"), "复制文件失败"));
    EXPECT_TRUE(QFile::exists(lib.root + QStringLiteral("/PS/0000001/a.cue")));
    EXPECT_EQ(DbUtil::getLocalGameLastId(), 0);

    // A companion that cannot be copied only costs its toast; the game is still imported.
    log.clear();
    const QString badCue = uncopyable(lib.outside + QStringLiteral("/b.cue"));
    writeFile(lib.outside + QStringLiteral("/b.bin"));
    EXPECT_TRUE(GameUtil::importGame({lib.outside + QStringLiteral("/b.bin"), badCue}, 119, 0));
    EXPECT_TRUE(contains(log.lines("error"), "复制文件失败"));
    EXPECT_EQ(Library::row(1).filenames, Names{"b.bin"});

    // A target folder that cannot be made (a file stands there).
    writeFile(lib.root + QStringLiteral("/FC/0000009"));
    writeFile(lib.outside + QStringLiteral("/c.nes"));
    EXPECT_FALSE(GameUtil::importGame({lib.outside + QStringLiteral("/c.nes")}, 125, 9));
    db::Game none;
    EXPECT_FALSE(DbUtil::getById(9, none));
}

// Many imports in one transaction: each still takes the next local id, failures are left out.
TEST(GameUtil, ImportGamesWritesEachInOrderWithConsecutiveIds) {
    Library lib;
    writeFile(lib.outside + QStringLiteral("/a.nes"));
    writeFile(lib.outside + QStringLiteral("/readme.txt"));
    writeFile(lib.outside + QStringLiteral("/b.nes"));
    const std::vector<GameUtil::Import> imports = {
        {{lib.outside + QStringLiteral("/a.nes")}, 125, 0},
        {{lib.outside + QStringLiteral("/readme.txt")}, 125, 0},  // no game file: not written
        {{lib.outside + QStringLiteral("/b.nes")}, 125, 0},
    };
    EXPECT_EQ(GameUtil::importGames(imports), 2);
    EXPECT_EQ(Library::row(1).filenames, Names{"a.nes"});
    EXPECT_EQ(Library::row(2).filenames, Names{"b.nes"});
    EXPECT_TRUE(QFile::exists(lib.root + QStringLiteral("/FC/0000002/b.nes")));
    EXPECT_EQ(DbUtil::getLocalGameLastId(), 2);
}
