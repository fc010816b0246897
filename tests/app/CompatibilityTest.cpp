#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>

#include "db/DbUtil.h"
#include "platform/WineEnvironment.h"
#include "support/DbFile.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "app/Compatibility.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"

namespace {

using testenv::writeFile;

using Names = std::vector<std::string>;

const char* const kKey =
    "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
    "{7C2D3A81-95B0-4F6E-8D14-2A5B9E07C3F6}_is1] 1700000000\n";

bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A Wine prefix under a fresh APP_DIR holding an earlier installation at C:\Old, a new database
// and settings whose download folder is APP_DIR/Games. Puts back the process-wide state afterwards.
class Compatibility : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedPrefix = qgetenv("WINEPREFIX");
        qunsetenv("WINEPREFIX");

        m_app = testenv::freshDir(QStringLiteral("compat"));
        m_appDirSeam.emplace(APP_DIR, m_app);
        m_prefix = m_app + QStringLiteral("/wine");
        m_prefixSeam.emplace(platform::WineEnvironment::prefixSeam(), m_prefix);
        m_old = m_prefix + QStringLiteral("/drive_c/Old");
        m_dDrive = testenv::freshDir(QStringLiteral("d-drive"));
        QDir().mkpath(m_prefix + QStringLiteral("/dosdevices"));
        QDir().mkpath(m_old);
        QFile::link(QStringLiteral("../drive_c"), m_prefix + QStringLiteral("/dosdevices/c:"));
        QFile::link(m_dDrive, m_prefix + QStringLiteral("/dosdevices/d:"));

        m_currentRomPath = m_app + QStringLiteral("/Games");
        m_config = std::make_unique<AppConfig>(m_app + QStringLiteral("/zoqari.cfg"));
        m_config->update([&](AppConfig::Values& v) { v.RomPath = m_currentRomPath; });
        ASSERT_TRUE(m_config->save());
        m_configSeam.emplace(AppConfig::instance, m_config.get());
        m_db = m_app + QStringLiteral("/zoqari.db");
        ASSERT_TRUE(DbUtil::init(m_db));
    }
    void TearDown() override {
        if (m_savedPrefix.isEmpty())
            qunsetenv("WINEPREFIX");
        else
            qputenv("WINEPREFIX", m_savedPrefix);
    }

    void writeRegistry(const QByteArray& body) {
        writeFile(m_prefix + QStringLiteral("/system.reg"),
                  "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n" + body);
    }
    void registerOldInstall(const QByteArray& location = "C:\\\\Old\\\\") {
        writeRegistry(QByteArray(kKey) + "\"DisplayName\"=\"Zoqari\"\n\"InstallLocation\"=\"" + location +
                      "\"\n");
    }
    void writeOldSettings(const QByteArray& romPath) {
        writeFile(m_old + QStringLiteral("/zoqari.cfg"), "[Set]\r\nRomPath=" + romPath + "\r\nW=1000\r\n");
    }
    // The old database; Gameinfo rows are (GameId, FilePath, EmulatorId), LocalGame rows
    // (FilePath, EmulatorId).
    void writeOldDb(const std::vector<std::array<std::string, 3>>& store,
                    const std::vector<std::array<std::string, 2>>& local, bool withLocalTable = true) {
        const QString path = m_old + QStringLiteral("/database/zoqari.db");
        QDir().mkpath(QFileInfo(path).path());
        SQLite::Database db = dbfile::open(path);
        db.exec(
            "CREATE TABLE Gameinfo (Id INTEGER PRIMARY KEY, Icon TEXT, Size TEXT, GameId TEXT, GameName "
            "TEXT, "
            "EmulatorShortName TEXT, CategoryShortName TEXT, IsPlay TEXT, IsPK TEXT, FilePath TEXT, FileName "
            "TEXT, "
            "EmulatorId TEXT, CategoryId TEXT, PlayUrl TEXT)");
        for (const auto& r : store) {
            SQLite::Statement q(db,
                                "INSERT INTO Gameinfo (Icon, Size, GameId, GameName, FilePath, EmulatorId) "
                                "VALUES ('http://img/i.png', '12.5', ?, ?, ?, ?)");
            q.bind(1, r[0]);
            q.bind(2, "游戏 " + r[0]);
            q.bind(3, r[1]);
            q.bind(4, r[2]);
            q.exec();
        }
        if (!withLocalTable) return;
        db.exec(
            "CREATE TABLE LocalGame (Id INTEGER PRIMARY KEY, GameName TEXT, Icon TEXT, Size TEXT, "
            "EmulatorShortName TEXT, IsPlay TEXT, FilePath TEXT, FileName TEXT, EmulatorId TEXT, PlayUrl "
            "TEXT)");
        for (const auto& r : local) {
            SQLite::Statement q(db,
                                "INSERT INTO LocalGame (GameName, FilePath, EmulatorId) VALUES ('x', ?, ?)");
            q.bind(1, r[0]);
            q.bind(2, r[1]);
            q.exec();
        }
    }

    int firstRunOnDisk() const { return AppConfig(m_config->filePath()).get().FirstRun; }

    QString m_app, m_prefix, m_old, m_dDrive, m_db, m_currentRomPath;
    std::unique_ptr<AppConfig> m_config;

private:
    QByteArray m_savedPrefix;
    std::optional<ScopedSeam> m_appDirSeam, m_prefixSeam, m_configSeam;
};

}  // namespace

TEST_F(Compatibility, TakesOverSettingsStoreGamesInPlaceAndImportsLocalGames) {
    registerOldInstall();
    QDir().mkpath(m_dDrive + QStringLiteral("/Games"));
    writeOldSettings("D:\\Games\\");
    // Store games: files in place; one folder without game files; one id already in the library.
    writeFile(m_old + QStringLiteral("/games/FC/2000001/a.nes"));
    writeFile(m_old + QStringLiteral("/games/FC/2000001/readme.txt"));
    writeFile(m_old + QStringLiteral("/games/FC/2000002/readme.txt"));
    db::Game stale;
    stale.id = 2000001;
    stale.name = "stale";
    DbUtil::replace(stale);
    // Local games: on C: of the prefix, through Z: (the root), and one deleted since.
    const QString picked = testenv::freshDir(QStringLiteral("picked"));
    writeFile(m_old + QStringLiteral("/roms/x.nes"), "x");
    writeFile(picked + QStringLiteral("/y.nes"), "y");
    const std::string zPath =
        "Z:" + QString(picked + QStringLiteral("/y.nes")).replace('/', '\\').toStdString();
    writeOldDb({{"2000001", "C:\\Old\\games\\FC\\2000001\\", "125"},
                {"2000002", "C:\\Old\\games\\FC\\2000002/", "125"}},
               {{"C:\\Old\\roms\\x.nes", "125"}, {"C:\\Old\\roms\\gone.nes", "125"}, {zPath, "125"}});

    testenv::LogCapture log;
    compatibility();

    EXPECT_EQ(log.lines("info"),
              (Names{"compatibility...", "compatibility. last version install location: C:\\Old\\",
                     "compatibility. Gameinfo 2 items", "compatibility. insert game 2000001",
                     "compatibility. LocalGame 2 items", "compatibility. success"}));
    EXPECT_TRUE(has(log.lines("warning"), "compatibility. game 2000002 filenames is empty"));

    // Settings: the old file's values, the download folder mapped into the prefix, done for good.
    const QString newRomPath = QFileInfo(m_dDrive).canonicalFilePath() + QStringLiteral("/Games");
    EXPECT_EQ(m_config->get().W, 1000);
    EXPECT_EQ(m_config->get().RomPath, newRomPath);
    EXPECT_EQ(m_config->get().FirstRun, 3);
    EXPECT_EQ(firstRunOnDisk(), 3);

    // The store game points into the old folder and replaced the stale row.
    db::Game g;
    ASSERT_TRUE(DbUtil::getById(2000001, g));
    EXPECT_EQ(g.name, "游戏 2000001");
    EXPECT_EQ(g.icon, "http://img/i.png");
    EXPECT_EQ(g.size, "12.5");
    EXPECT_EQ(QString::fromStdString(g.save_menu),
              QFileInfo(m_prefix + QStringLiteral("/drive_c")).canonicalFilePath() + "/Old/games/FC/2000001");
    EXPECT_EQ(g.filenames, Names{"a.nes"});
    EXPECT_EQ(g.emu_type, 125);
    EXPECT_EQ(g.type, 1);
    EXPECT_TRUE(g.installed);
    EXPECT_FALSE(DbUtil::getById(2000002, g));
    EXPECT_TRUE(QFile::exists(m_old + QStringLiteral("/games/FC/2000001/a.nes")));

    // Local games: imported with consecutive new ids under the new library root; originals stay.
    ASSERT_TRUE(DbUtil::getById(1, g));
    EXPECT_EQ(QString::fromStdString(g.save_menu), newRomPath + QStringLiteral("/LocalGame/FC/0000001"));
    EXPECT_EQ(g.filenames, Names{"x.nes"});
    ASSERT_TRUE(DbUtil::getById(2, g));
    EXPECT_EQ(g.filenames, Names{"y.nes"});
    EXPECT_TRUE(QFile::exists(newRomPath + QStringLiteral("/LocalGame/FC/0000002/y.nes")));
    EXPECT_TRUE(QFile::exists(m_old + QStringLiteral("/roms/x.nes")));
    EXPECT_TRUE(QFile::exists(picked + QStringLiteral("/y.nes")));
    EXPECT_EQ(dbfile::count(m_db, "Game"), 3);

    // A second start does nothing at all.
    log.clear();
    compatibility();
    EXPECT_EQ(log.lines(), (Names{"info|compatibility...", "info|compatibility ok"}));
    EXPECT_EQ(dbfile::count(m_db, "Game"), 3);
}

TEST_F(Compatibility, NoPreviousInstallationChangesNothing) {
    const struct {
        const char* what;
        QByteArray registry;  // empty: no registry file at all
        std::string failure;  // the registry failure's own log line
    } cases[] = {
        {"no registry file", QByteArray(), "Failed to open registry key."},
        {"no uninstall key", "[Software\\\\Wine] 1\n\"Version\"=\"win10\"\n", "Failed to open registry key."},
        {"no location value", QByteArray(kKey) + "\"DisplayName\"=\"Zoqari\"\n",
         "Failed to RegQueryValueEx."},
    };
    for (const auto& c : cases) {
        QFile::remove(m_prefix + QStringLiteral("/system.reg"));
        if (!c.registry.isEmpty()) writeRegistry(c.registry);
        writeOldSettings("D:\\Games\\");

        testenv::LogCapture log;
        compatibility();

        EXPECT_EQ(log.lines(), (Names{"info|compatibility...", "info|" + c.failure,
                                      "info|compatibility. queryValue fail. 2"}))
            << c.what;
        EXPECT_EQ(m_config->get().FirstRun, 1) << c.what;
        EXPECT_EQ(firstRunOnDisk(), 1) << c.what;
        EXPECT_EQ(m_config->get().RomPath, m_currentRomPath) << c.what;
    }

    // No prefix at all (neither WINEPREFIX nor the program's own): the same.
    registerOldInstall();
    ScopedSeam noPrefix(platform::WineEnvironment::prefixSeam(), QString());
    testenv::LogCapture log;
    compatibility();
    EXPECT_TRUE(has(log.lines("info"), "compatibility. queryValue fail. 2"));
    EXPECT_EQ(m_config->get().FirstRun, 1);

    // WINEPREFIX names the prefix when set.
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix));
    log.clear();
    compatibility();
    EXPECT_TRUE(has(log.lines("warning"), "compatibility. dbPath not exist"));
    EXPECT_EQ(m_config->get().FirstRun, 3);
}

TEST_F(Compatibility, LocationWithoutTrailingBackslashFindsNoFiles) {
    registerOldInstall("C:\\\\Old");  // C:\Oldzoqari.cfg and C:\Olddatabase\zoqari.db
    writeOldSettings("D:\\Games\\");
    writeOldDb({{"2000001", "C:\\Old\\games", "125"}}, {});

    testenv::LogCapture log;
    compatibility();
    EXPECT_TRUE(has(log.lines("warning"), "compatibility. dbPath not exist"));
    EXPECT_FALSE(has(log.lines("info"), "compatibility. success"));
    EXPECT_EQ(m_config->get().RomPath, m_currentRomPath);  // the old settings were not found
    EXPECT_EQ(firstRunOnDisk(), 3);
    EXPECT_EQ(dbfile::count(m_db, "Game"), 0);
}

TEST_F(Compatibility, BadRowsEndTheirBlockOnly) {
    registerOldInstall();
    writeOldSettings("E:\\Nowhere\\");  // a drive the prefix does not have
    writeFile(m_old + QStringLiteral("/g/1/a.nes"));
    writeFile(m_old + QStringLiteral("/g/3/c.nes"));
    // The row without digits stops the store games there; the old database has no LocalGame table.
    writeOldDb({{"2000001", "C:\\Old\\g\\1", " 125"},
                {"abc", "C:\\Old\\g\\1", "125"},
                {"2000003", "C:\\Old\\g\\3", "125"}},
               {}, false);

    testenv::LogCapture log;
    compatibility();
    db::Game g;
    EXPECT_TRUE(DbUtil::getById(2000001, g));
    EXPECT_EQ(g.emu_type, 125);
    EXPECT_FALSE(DbUtil::getById(2000003, g));
    const Names warnings = log.lines("warning");
    EXPECT_EQ(
        std::count_if(warnings.begin(), warnings.end(),
                      [](const std::string& l) { return l.rfind("compatibility. database fail. ", 0) == 0; }),
        2);
    EXPECT_EQ(log.lines("info").back(), "compatibility. success");
    // An old download folder that the prefix can't reach is not taken over.
    EXPECT_EQ(m_config->get().RomPath, m_currentRomPath);
    EXPECT_EQ(firstRunOnDisk(), 3);
}
