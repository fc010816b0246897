#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "db/DbUtil.h"
#include "support/DbFile.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

// A fresh, initialised database file that the operations now use.
QString freshDb() {
    const QString path = testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db");
    const Status started = DbUtil::init(path);
    EXPECT_TRUE(started.ok()) << started.logText().toStdString();
    return path;
}

db::Game game(int64_t id, bool installed = true) {
    db::Game g;
    g.id = id;
    g.name = "游戏 " + std::to_string(id);
    g.size = "12";
    g.icon = "http://img/" + std::to_string(id) + ".png";
    g.save_menu = "/games/FC/" + std::to_string(id);
    g.filenames = {"a.cue", "a.bin"};
    g.emu_type = 125;
    g.type = 1;
    g.update_time = 1700000000 + id;
    g.installed = installed;
    g.lang = 1;
    return g;
}

db::Emulator emulator(int64_t id, int64_t emuType) {
    db::Emulator e;
    e.id = id;
    e.name = "emu" + std::to_string(id);
    e.version = "1.2";
    e.download_url = "http://dl/emu.zip";
    e.update_time = "2023-01-02 03:04:05";
    e.desc = "描述";
    e.installed = true;
    e.emu_type = emuType;
    e.bit = 64;
    e.executes = {"emu.exe"};
    e.execute_param = "\"{rom}\"";
    e.config_type = 2;
    e.key_configs = R"([{"defaultsource":null,"source":"a","target":"b"}])";
    e.set_configs = "[]";
    e.dependencies = {"1,2", "3"};
    return e;
}

db::DownloadTask task(int64_t id) {
    db::DownloadTask t;
    t.id = id;
    t.name = QStringLiteral("任务 %1").arg(id);
    t.downloaded_size = 10 * id;
    t.total_size = 100 * id;
    t.status = 7;
    t.ico = QStringLiteral("http://img/t.png");
    t.item_type = 1;
    t.tid = int32_t(id) + 1000;
    t.reason = QStringLiteral("原因 %1").arg(id);
    t.parts = QStringLiteral("1:%1:%2:0;2:5:900:1").arg(id + 1000).arg(100 * id);
    return t;
}

void expectSameGame(const db::Game& a, const db::Game& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.icon, b.icon);
    EXPECT_EQ(a.save_menu, b.save_menu);
    EXPECT_EQ(a.filenames, b.filenames);
    EXPECT_EQ(a.emu_type, b.emu_type);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.update_time, b.update_time);
    EXPECT_EQ(a.installed, b.installed);
    EXPECT_EQ(a.lang, b.lang);
}

const char* const kGameShape =
    "id INTEGER 1 - 1\nname TEXT 1 - 0\nsize TEXT 1 - 0\nicon TEXT 1 - 0\nsave_menu TEXT 1 - 0\n"
    "filenames BLOB 1 - 0\nemu_type INTEGER 1 - 0\ntype INTEGER 1 - 0\nupdate_time INTEGER 1 - 0\n"
    "installed INTEGER 1 1 0\nlang INTEGER 1 - 0\n";
const char* const kEmulatorShape =
    "id INTEGER 1 - 1\nname TEXT 1 - 0\nversion TEXT 1 - 0\ndownload_url TEXT 1 - 0\nupdate_time TEXT 1 - 0\n"
    "desc TEXT 1 - 0\ninstalled INTEGER 1 - 0\nemu_type INTEGER 1 - 0\nbit INTEGER 1 - 0\nexecutes BLOB 1 - "
    "0\n"
    "execute_param TEXT 1 - 0\nconfig_type INTEGER 1 - 0\nkey_configs TEXT 1 - 0\nset_configs TEXT 1 - 0\n"
    "dependencies BLOB 1 - 0\n";
const char* const kDownloadTaskShape =
    "id INTEGER 1 - 1\nname TEXT 1 - 0\ndownloaded_size INTEGER 1 - 0\ntotal_size INTEGER 1 - 0\n"
    "status INTEGER 1 - 0\nico TEXT 1 - 0\nitem_type INTEGER 1 - 0\ntid INTEGER 1 - 0\n"
    "reason TEXT 1 '' 0\nparts TEXT 1 '' 0\n";

// A table's columns regardless of their order: a column added in place comes last.
std::string sortedLines(std::string text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + '\n');
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
}

std::string tableNames(const QString& path) {
    SQLite::Database db = dbfile::open(path);
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::string out;
    while (q.executeStep()) out += q.getColumn(0).getString() + ' ';
    return out;
}

}  // namespace

// ---- schema ----

TEST(DbUtil, FreshFileHasExactlyTheSchema) {
    const QString path = freshDb();
    EXPECT_EQ(tableNames(path), "DownloadTask Emulator Game ");
    EXPECT_EQ(dbfile::shape(path, "Game"), kGameShape);
    EXPECT_EQ(dbfile::shape(path, "Emulator"), kEmulatorShape);
    EXPECT_EQ(dbfile::shape(path, "DownloadTask"), kDownloadTaskShape);
    EXPECT_EQ(DbUtil::getDownloadTaskLastId(), 0);
    EXPECT_EQ(DbUtil::getLocalGameLastId(), 0);
    EXPECT_EQ(DbUtil::path(), path);
}

TEST(DbUtil, InitOnAnUpToDateFileChangesNothing) {
    const QString path = freshDb();
    DbUtil::replace(game(7));
    testenv::LogCapture log;
    ASSERT_TRUE(DbUtil::init(path));
    EXPECT_EQ(dbfile::shape(path, "Game"), kGameShape);
    EXPECT_EQ(dbfile::count(path, "Game"), 1);
    EXPECT_TRUE(log.lines("info").empty());  // no table was touched
}

TEST(DbUtil, OldGameTableWithoutInstalledKeepsRowsAsInstalled) {
    const QString path = testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/old.db");
    dbfile::exec(
        path,
        "CREATE TABLE \"Game\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, \"size\" TEXT "
        "NOT NULL, \"icon\" TEXT NOT NULL, \"save_menu\" TEXT NOT NULL, \"filenames\" BLOB NOT NULL, "
        "\"emu_type\" INTEGER NOT NULL, \"type\" INTEGER NOT NULL, \"update_time\" INTEGER NOT NULL, "
        "\"lang\" INTEGER NOT NULL);"
        "INSERT INTO \"Game\" VALUES (12, '魂斗罗', '3', 'i', '/g/FC/12', '[\"c.nes\"]', 125, 2, 99, 1),"
        "(1000001, 'b', '4', 'j', '/g/PS/1000001', '[]', 119, 1, 100, 2);");
    const Status started = DbUtil::init(path);
    ASSERT_TRUE(started.ok()) << started.logText().toStdString();
    EXPECT_EQ(sortedLines(dbfile::shape(path, "Game")), sortedLines(kGameShape));

    std::vector<db::Game> games;
    ASSERT_TRUE(DbUtil::getInstalledGames(games));
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].name, "魂斗罗");
    EXPECT_EQ(games[0].filenames, std::vector<std::string>{"c.nes"});
    EXPECT_EQ(games[0].type, 2);
    EXPECT_EQ(games[0].update_time, 99);
    EXPECT_EQ(games[1].save_menu, "/g/PS/1000001");
    EXPECT_EQ(games[1].lang, 2);
    for (const auto& g : games) EXPECT_TRUE(g.installed);
}

// The download history before it kept a failure's reason: the column is added in place, every row
// stays, and a reason written afterwards reads back.
TEST(DbUtil, OldDownloadHistoryGainsTheReasonAndKeepsItsRows) {
    const QString path = testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/old.db");
    dbfile::exec(
        path,
        "CREATE TABLE \"DownloadTask\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, "
        "\"downloaded_size\" INTEGER NOT NULL, \"total_size\" INTEGER NOT NULL, \"status\" INTEGER "
        "NOT NULL, \"ico\" TEXT NOT NULL, \"item_type\" INTEGER NOT NULL, \"tid\" INTEGER NOT NULL);"
        "INSERT INTO \"DownloadTask\" VALUES (4, '魂斗罗', 5, 10, 6, 'i', 1, 77),"
        "(5, 'emu', 10, 10, 7, 'j', 2, 78);");
    const Status started = DbUtil::init(path);
    ASSERT_TRUE(started.ok()) << started.logText().toStdString();
    EXPECT_EQ(sortedLines(dbfile::shape(path, "DownloadTask")), sortedLines(kDownloadTaskShape));

    std::vector<db::DownloadTask> rows;
    ASSERT_TRUE(DbUtil::getAll(rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, QStringLiteral("魂斗罗"));
    EXPECT_EQ(rows[0].status, 6);
    EXPECT_EQ(rows[0].tid, 77);
    EXPECT_EQ(rows[1].ico, QStringLiteral("j"));
    for (const auto& row : rows) EXPECT_EQ(row.reason, QString());
    for (const auto& row : rows) EXPECT_EQ(row.parts, QString());

    rows[0].reason = QStringLiteral("解压缩失败2");
    ASSERT_TRUE(DbUtil::replace(rows[0]));
    db::DownloadTask back;
    ASSERT_TRUE(DbUtil::getById(4, back));
    EXPECT_EQ(back.reason, QStringLiteral("解压缩失败2"));
}

// Older shapes that need a rebuild: each must come through with all its rows.
TEST(DbUtil, OldShapesKeepAllRowsThroughInit) {
    const QString path = testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/old.db");
    dbfile::exec(
        path,
        // Emulator without the NOT NULL columns dependencies, key_configs and set_configs (no default),
        // and with a column the program no longer has.
        "CREATE TABLE \"Emulator\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, \"version\" "
        "TEXT "
        "NOT NULL, \"download_url\" TEXT NOT NULL, \"update_time\" TEXT NOT NULL, \"desc\" TEXT NOT NULL, "
        "\"installed\" INTEGER NOT NULL, \"emu_type\" INTEGER NOT NULL, \"bit\" INTEGER NOT NULL, "
        "\"executes\" BLOB "
        "NOT NULL, \"execute_param\" TEXT NOT NULL, \"config_type\" INTEGER NOT NULL, \"old\" TEXT);"
        "INSERT INTO \"Emulator\" VALUES (3, 'fceux', '2.6', 'u', 't', 'd', 1, 125, 32, '[\"fceux.exe\"]', "
        "'', 1, "
        "'x'), (4, 'mame', '1', 'u', 't', 'd', 0, 123, 64, '[]', '-r', 0, NULL);"
        // DownloadTask whose name and ico still allow NULL, holding NULLs.
        "CREATE TABLE \"DownloadTask\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"name\" TEXT, "
        "\"downloaded_size\" "
        "INTEGER NOT NULL, \"total_size\" INTEGER NOT NULL, \"status\" INTEGER NOT NULL, \"ico\" TEXT, "
        "\"item_type\" INTEGER NOT NULL, \"tid\" INTEGER NOT NULL);"
        "INSERT INTO \"DownloadTask\" VALUES (1, NULL, 5, 10, 4, NULL, 1, 77), (2, '下载', 10, 10, 7, 'i', "
        "2, 78);"
        // A table of someone else's is left alone.
        "CREATE TABLE \"Notes\" (\"x\" TEXT); INSERT INTO \"Notes\" VALUES ('keep');");
    const Status started = DbUtil::init(path);
    ASSERT_TRUE(started.ok()) << started.logText().toStdString();
    EXPECT_EQ(dbfile::shape(path, "Emulator"), kEmulatorShape);
    EXPECT_EQ(dbfile::shape(path, "DownloadTask"), kDownloadTaskShape);
    EXPECT_EQ(dbfile::count(path, "Notes"), 1);
    EXPECT_EQ(tableNames(path), "DownloadTask Emulator Game Notes ");

    std::vector<db::Emulator> emulators;
    ASSERT_TRUE(DbUtil::getAll(emulators));
    ASSERT_EQ(emulators.size(), 2u);
    EXPECT_EQ(emulators[0].name, "fceux");
    EXPECT_EQ(emulators[0].executes, std::vector<std::string>{"fceux.exe"});
    EXPECT_TRUE(emulators[0].installed);
    EXPECT_EQ(emulators[1].execute_param, "-r");
    EXPECT_TRUE(emulators[1].dependencies.empty());
    EXPECT_EQ(emulators[1].key_configs, "[]");  // still a JSON array for the configuration copy
    EXPECT_EQ(emulators[1].set_configs, "[]");

    std::vector<db::DownloadTask> tasks;
    ASSERT_TRUE(DbUtil::getAll(tasks));
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].name, QString());
    EXPECT_EQ(tasks[0].tid, 77);
    EXPECT_EQ(tasks[1].name, QStringLiteral("下载"));
}

TEST(DbUtil, InitFailureIsReportedWithSqliteMessage) {
    // The cause is SQLite's, for the log: the user never reads it from here.
    const QString dir = testenv::freshDir(QStringLiteral("db"));
    const Status missing = DbUtil::init(dir + QStringLiteral("/missing/zoqari.db"));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.logWords().contains(QStringLiteral("unable to open database file")))
        << missing.logText().toStdString();
    EXPECT_FALSE(missing.text().contains(QStringLiteral("unable"))) << missing.text().toStdString();

    const QString notDb = dir + QStringLiteral("/garbage.db");
    QFile f(notDb);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    const Status garbage = DbUtil::init(notDb);
    EXPECT_FALSE(garbage.ok());
    EXPECT_TRUE(garbage.logWords().contains(QStringLiteral("not a database")))
        << garbage.logText().toStdString();
    EXPECT_TRUE(garbage.logWords().contains(notDb)) << garbage.logText().toStdString();
}

// ---- records ----

TEST(DbUtil, RecordsRoundTripAndReplaceOverwritesTheWholeRow) {
    const QString path = freshDb();
    EXPECT_TRUE(DbUtil::replace(game(5)));
    db::Game changed = game(5, false);
    changed.name = "新名字";
    changed.filenames = {"é.iso"};
    changed.emu_type = 138;
    changed.update_time = 1;
    changed.lang = 2;
    DbUtil::replace(changed);
    EXPECT_EQ(dbfile::count(path, "Game"), 1);
    db::Game back;
    back.filename = "set by caller";
    ASSERT_TRUE(DbUtil::getById(5, back));
    expectSameGame(back, changed);
    EXPECT_EQ(back.filename, "");  // no column: empty in every record read

    const db::Emulator emu = emulator(9, 130);
    DbUtil::replace(emu);
    db::Emulator emuBack;
    ASSERT_TRUE(DbUtil::getById(9, emuBack));
    EXPECT_EQ(emuBack.name, emu.name);
    EXPECT_EQ(emuBack.update_time, emu.update_time);
    EXPECT_EQ(emuBack.desc, emu.desc);
    EXPECT_EQ(emuBack.installed, emu.installed);
    EXPECT_EQ(emuBack.emu_type, emu.emu_type);
    EXPECT_EQ(emuBack.bit, emu.bit);
    EXPECT_EQ(emuBack.executes, emu.executes);
    EXPECT_EQ(emuBack.execute_param, emu.execute_param);
    EXPECT_EQ(emuBack.config_type, emu.config_type);
    EXPECT_EQ(emuBack.key_configs, emu.key_configs);
    EXPECT_EQ(emuBack.dependencies, emu.dependencies);

    const db::DownloadTask t = task(3);
    DbUtil::replace(t);
    db::DownloadTask taskBack;
    ASSERT_TRUE(DbUtil::getById(3, taskBack));
    EXPECT_EQ(taskBack.name, t.name);
    EXPECT_EQ(taskBack.ico, t.ico);
    EXPECT_EQ(taskBack.downloaded_size, t.downloaded_size);
    EXPECT_EQ(taskBack.total_size, t.total_size);
    EXPECT_EQ(taskBack.status, t.status);
    EXPECT_EQ(taskBack.item_type, t.item_type);
    EXPECT_EQ(taskBack.tid, t.tid);
    EXPECT_EQ(taskBack.reason, t.reason);
    EXPECT_EQ(taskBack.parts, t.parts);
}

TEST(DbUtil, ListColumnsAreCompactJsonTextAndFlagsReadAnyNonZeroAsSet) {
    const QString path = freshDb();
    DbUtil::replace(game(1));
    SQLite::Database db = dbfile::open(path);
    SQLite::Column raw = db.execAndGet("SELECT filenames FROM Game WHERE id = 1");
    EXPECT_TRUE(raw.isText());
    EXPECT_EQ(raw.getString(), R"(["a.cue","a.bin"])");
    EXPECT_EQ(db.execAndGet("SELECT installed FROM Game WHERE id = 1").getInt(), 1);

    db.exec("UPDATE Game SET installed = 2, filenames = '[\"名字.nes\"]' WHERE id = 1");
    db::Game g;
    ASSERT_TRUE(DbUtil::getById(1, g));
    EXPECT_TRUE(g.installed);
    EXPECT_EQ(g.filenames, std::vector<std::string>{"名字.nes"});
}

// List texts as other writers may have left them: every JSON array of strings reads, anything else
// fails the read.
TEST(DbUtil, ListColumnsReadEveryJsonArrayOfStrings) {
    const QString path = freshDb();
    DbUtil::replace(game(1));
    const struct {
        const char* stored;
        std::vector<std::string> expected;  // empty with ok false: the read fails
        bool ok;
    } cases[] = {
        {R"(["a.cue","a.bin"])", {"a.cue", "a.bin"}, true},
        {R"([])", {}, true},
        {R"([""])", {""}, true},
        {R"([ "a" , "b" ])", {"a", "b"}, true},
        {R"(["a\"b","c\\d","\u00e9"])", {"a\"b", "c\\d", "\xC3\xA9"}, true},
        {"[\"\xE5\x90\x8D.nes\"]", {"\xE5\x90\x8D.nes"}, true},
        {R"(["a",])", {}, false},
        {R"(["a""b"])", {}, false},
        {R"(["a")", {}, false},
        {R"(["a",1])", {}, false},
        {R"("a")", {}, false},
    };
    for (const auto& c : cases) {
        SQLite::Database db = dbfile::open(path);
        SQLite::Statement q(db, "UPDATE Game SET filenames = ? WHERE id = 1");
        q.bind(1, c.stored);
        q.exec();
        testenv::LogCapture log;
        db::Game g;
        g.filenames = {"before"};
        EXPECT_EQ(DbUtil::getById(1, g), c.ok) << c.stored;
        EXPECT_EQ(g.filenames, c.ok ? c.expected : std::vector<std::string>{"before"}) << c.stored;
    }
}

TEST(DbUtil, NotFoundIsNoFailure) {
    freshDb();
    testenv::LogCapture log;
    db::Game g = game(42);
    EXPECT_FALSE(DbUtil::getById(1, g));
    EXPECT_EQ(g.name, game(42).name);  // left as it was
    db::Emulator e;
    EXPECT_FALSE(DbUtil::getEmulatorByEmuType(130, e));
    EXPECT_TRUE(DbUtil::remove<db::Game>(404));
    EXPECT_TRUE(DbUtil::remove<db::DownloadTask>(404));
    std::vector<db::Game> games{game(1)};
    EXPECT_FALSE(DbUtil::getAll(games));
    EXPECT_TRUE(games.empty());
    EXPECT_TRUE(log.lines("warning").empty());

    EXPECT_FALSE(DbUtil::getEmulatorByType(130, e));
    EXPECT_EQ(log.lines("warning"), std::vector<std::string>{"not found emulator type 130 info."});
}

TEST(DbUtil, RemoveAndRemoveAll) {
    const QString path = freshDb();
    for (int id : {1, 2, 3}) {
        DbUtil::replace(game(id));
        DbUtil::replace(task(id));
    }
    EXPECT_TRUE(DbUtil::remove<db::Game>(2));
    std::vector<db::Game> games;
    ASSERT_TRUE(DbUtil::getAll(games));
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].id, 1);
    EXPECT_EQ(games[1].id, 3);
    EXPECT_TRUE(DbUtil::removeAll<db::DownloadTask>());
    EXPECT_EQ(dbfile::count(path, "DownloadTask"), 0);
    EXPECT_EQ(dbfile::count(path, "Game"), 2);
}

TEST(DbUtil, EmulatorLookupsTakeTheSmallestIdOfThePlatform) {
    freshDb();
    DbUtil::replace(emulator(20, 130));
    DbUtil::replace(emulator(7, 130));
    DbUtil::replace(emulator(5, 125));
    db::Emulator a, b;
    ASSERT_TRUE(DbUtil::getEmulatorByType(130, a));
    ASSERT_TRUE(DbUtil::getEmulatorByEmuType(130, b));
    EXPECT_EQ(a.id, 7);
    EXPECT_EQ(b.id, 7);
}

TEST(DbUtil, QueryPageReadsTenRowsNewestFirst) {
    freshDb();
    for (int id = 1; id <= 25; ++id) DbUtil::replace(task(id));
    std::vector<db::DownloadTask> page;
    ASSERT_TRUE(DbUtil::queryPage(page, 1));
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(page.front().id, 15);  // the 11th to 20th rows in descending id
    EXPECT_EQ(page.back().id, 6);
    ASSERT_TRUE(DbUtil::queryPage(page, 2));
    EXPECT_EQ(page.size(), 5u);
    EXPECT_FALSE(DbUtil::queryPage(page, 3));
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(DbUtil::getDownloadTaskLastId(), 25);
}

TEST(DbUtil, LocalGameLastIdIgnoresStoreGames) {
    freshDb();
    const struct {
        std::vector<int64_t> ids;
        int64_t expected;
    } cases[] = {{{1000001, 12}, 12}, {{1000001}, 0}, {{999999, 3, 1000000}, 999999}, {{}, 0}};
    for (const auto& c : cases) {
        DbUtil::removeAll<db::Game>();
        for (int64_t id : c.ids) DbUtil::replace(game(id));
        EXPECT_EQ(DbUtil::getLocalGameLastId(), c.expected) << c.ids.size() << " rows";
    }
}

TEST(DbUtil, InstalledGamesAreTheRowsWithTheFlagSet) {
    freshDb();
    DbUtil::replace(game(1, true));
    DbUtil::replace(game(2, false));
    DbUtil::replace(game(3, true));
    std::vector<db::Game> games;
    ASSERT_TRUE(DbUtil::getInstalledGames(games));
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].id, 1);
    EXPECT_EQ(games[1].id, 3);
}

// A connection keeps its reads compiled between calls: they follow a table that another
// connection rebuilt with its columns in another order, a closed connection, and another file.
TEST(DbUtil, ReadsFollowSchemaChangesReconnectsAndAnotherFile) {
    const QString path = freshDb();
    DbUtil::replace(game(1));
    DbUtil::replace(game(2, false));
    std::vector<db::Game> games;
    ASSERT_TRUE(DbUtil::getInstalledGames(games));
    ASSERT_EQ(games.size(), 1u);

    dbfile::exec(
        path,
        "ALTER TABLE Game RENAME TO OldGame;"
        "CREATE TABLE Game (lang INTEGER NOT NULL, installed INTEGER NOT NULL DEFAULT 1, "
        "update_time INTEGER NOT NULL, type INTEGER NOT NULL, emu_type INTEGER NOT NULL, "
        "filenames BLOB NOT NULL, save_menu TEXT NOT NULL, icon TEXT NOT NULL, size TEXT NOT NULL, "
        "name TEXT NOT NULL, id INTEGER NOT NULL PRIMARY KEY);"
        "INSERT INTO Game SELECT lang, installed, update_time, type, emu_type, filenames, save_menu, "
        "icon, size, name, id FROM OldGame;"
        "DROP TABLE OldGame;"
        "UPDATE Game SET installed = 1 WHERE id = 2");
    ASSERT_TRUE(DbUtil::getInstalledGames(games));
    ASSERT_EQ(games.size(), 2u);
    expectSameGame(games[0], game(1));
    db::Game second = game(2);
    expectSameGame(games[1], second);
    db::Game byId;
    ASSERT_TRUE(DbUtil::getById(2, byId));
    expectSameGame(byId, second);

    DbUtil::close();
    ASSERT_TRUE(DbUtil::getInstalledGames(games));
    EXPECT_EQ(games.size(), 2u);

    freshDb();  // another file, without games
    DbUtil::replace(game(7));
    ASSERT_TRUE(DbUtil::getInstalledGames(games));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].id, 7);
    EXPECT_FALSE(DbUtil::getById(2, byId));
}

// A read leaves no read transaction open on its connection, also when it stopped at the first row
// or failed half-way: another connection can then fold the write-ahead log back into the file.
TEST(DbUtil, ReadsLeaveNoReadTransactionOpen) {
    const QString path = freshDb();
    DbUtil::replace(game(1));
    DbUtil::replace(game(2));
    DbUtil::replace(emulator(3, 125));
    DbUtil::replace(emulator(4, 125));
    db::Game g;
    db::Emulator e;
    std::vector<db::Game> games;
    const struct {
        const char* what;
        std::function<void()> read;
    } cases[] = {
        {"getById", [&] { EXPECT_TRUE(DbUtil::getById(1, g)); }},
        {"getEmulatorByType", [&] { EXPECT_TRUE(DbUtil::getEmulatorByType(125, e)); }},
        {"getInstalledGames", [&] { EXPECT_TRUE(DbUtil::getInstalledGames(games)); }},
        {"getAll that skips a row it cannot read",
         [&] {
             dbfile::exec(path, "UPDATE Game SET filenames = 'a.cue' WHERE id = 1");
             EXPECT_TRUE(DbUtil::getAll(games));
             EXPECT_EQ(games.size(), 1u);
         }},
        {"getById of a row it cannot read", [&] { EXPECT_FALSE(DbUtil::getById(1, g)); }},
    };
    for (const auto& c : cases) {
        c.read();
        SQLite::Database other = dbfile::open(path);
        other.exec("UPDATE Game SET lang = lang + 1 WHERE id = 2");
        SQLite::Statement checkpoint(other, "PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(checkpoint.executeStep());
        EXPECT_EQ(checkpoint.getColumn(0).getInt(), 0) << c.what << ": the checkpoint was blocked";
        EXPECT_EQ(checkpoint.getColumn(1).getInt(), 0) << c.what << ": frames left in the log";
    }
}

// ---- failures ----

// A row whose list is no list fails its own read: the target stays as it was, and a read of all
// rows skips it (here the only one: nothing is read).
TEST(DbUtil, BadListTextFailsTheReadAndLeavesTheTargetAlone) {
    const QString path = freshDb();
    DbUtil::replace(game(5));
    dbfile::exec(path, "UPDATE Game SET filenames = 'a.cue' WHERE id = 5");
    testenv::LogCapture log;
    db::Game g = game(77);
    EXPECT_FALSE(DbUtil::getById(5, g));
    EXPECT_EQ(g.id, 77);
    std::vector<db::Game> games{game(8)};
    EXPECT_FALSE(DbUtil::getAll(games));
    EXPECT_TRUE(games.empty());
    EXPECT_FALSE(DbUtil::getInstalledGames(games));

    dbfile::exec(path, "UPDATE Game SET filenames = '[1, 2]' WHERE id = 5");  // JSON, but not of strings
    EXPECT_FALSE(DbUtil::getById(5, g));

    const auto warnings = log.lines("warning");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "db.getById error. id: 5, what: filenames: not a JSON array");
    EXPECT_EQ(warnings[1], "db: row 5 of Game cannot be read (filenames: not a JSON array), skipped");
    EXPECT_EQ(warnings[2], "db.getById error. id: 5, what: filenames: a JSON array of more than texts");
}

TEST(DbUtil, EveryOperationReportsADatabaseFailureWithItsWarning) {
    const QString path = testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/nowhere/zoqari.db");
    ASSERT_FALSE(DbUtil::init(path));
    db::Game g;
    db::Emulator e;
    std::vector<db::Game> games;
    std::vector<db::DownloadTask> tasks;
    const struct {
        std::function<bool()> run;
        const char* warning;
    } cases[] = {
        {[&] { return DbUtil::replace(g); }, "db.replace error. what: unable to open database file"},
        {[&] { return DbUtil::getById(3, g); },
         "db.getById error. id: 3, what: unable to open database file"},
        {[&] { return DbUtil::getAll(games); }, "db.getAll error, what: unable to open database file"},
        {[&] { return DbUtil::remove<db::Game>(4); },
         "db.remove error. id: 4, what: unable to open database file"},
        {[&] { return DbUtil::removeAll<db::DownloadTask>(); },
         "db.removeAll error. what: unable to open database file"},
        {[&] { return DbUtil::getEmulatorByEmuType(1, e); },
         "db.getEmulatorByEmuType error. what: unable to open database file"},
        {[&] { return DbUtil::queryPage(tasks, 0); },
         "db.queryPage error. what: unable to open database file"},
        {[&] { return DbUtil::getDownloadTaskLastId() != 0; },
         "db.getDownloadTaskLastId error. what: unable to open database file"},
        {[&] { return DbUtil::getLocalGameLastId() != 0; },
         "db.getLocalGameLastId error. what: unable to open database file"},
        {[&] { return DbUtil::getInstalledGames(games); },
         "db.getInstalledGames error. what: unable to open database file"},
    };
    for (const auto& c : cases) {
        testenv::LogCapture log;
        EXPECT_FALSE(c.run()) << c.warning;
        EXPECT_EQ(log.lines("warning"), std::vector<std::string>{c.warning});
    }
    testenv::LogCapture log;
    EXPECT_FALSE(DbUtil::getEmulatorByType(125, e));
    EXPECT_EQ(log.lines("warning"),
              (std::vector<std::string>{"db.getEmulatorByType error. what: unable to open database file",
                                        "not found emulator type 125 info."}));
}

TEST(DbUtil, SqlInValuesIsStoredAsPlainText) {
    const QString path = freshDb();
    const std::string evil = "x'); DROP TABLE \"Game\"; --";
    db::Game g = game(1);
    g.name = evil;
    g.filenames = {"\"]); DELETE FROM Game; --", "a'b"};
    DbUtil::replace(g);
    db::DownloadTask t = task(2);
    t.name = QString::fromStdString("'; DELETE FROM DownloadTask WHERE '1'='1");
    DbUtil::replace(t);
    DbUtil::replace(task(3));

    db::Game back;
    ASSERT_TRUE(DbUtil::getById(1, back));
    EXPECT_EQ(back.name, evil);
    EXPECT_EQ(back.filenames, g.filenames);
    EXPECT_EQ(dbfile::count(path, "DownloadTask"), 2);
    db::DownloadTask tBack;
    ASSERT_TRUE(DbUtil::getById(2, tBack));
    EXPECT_EQ(tBack.name, t.name);
    EXPECT_EQ(dbfile::shape(path, "Game"), kGameShape);
}

// ---- threads and transactions ----

// The launch reads the emulator row on a pool thread while another connection writes: the read
// must see the committed row, not fail with "database is locked".
TEST(DbUtil, ReadOnAnotherThreadDuringAnotherConnectionsWrite) {
    const QString path = freshDb();
    ASSERT_TRUE(DbUtil::replace(emulator(3, 125)));
    SQLite::Database writer = dbfile::open(path);
    writer.exec("BEGIN EXCLUSIVE");
    writer.exec("UPDATE \"Emulator\" SET \"name\" = 'changed' WHERE \"id\" = 3");

    testenv::LogCapture log;
    bool found = false;
    db::Emulator row;
    std::thread reader([&] { found = DbUtil::getEmulatorByType(125, row); });
    reader.join();
    writer.exec("COMMIT");
    EXPECT_TRUE(found);
    EXPECT_EQ(row.name, "emu3");  // the last committed state
    EXPECT_TRUE(log.lines("warning").empty());

    db::Emulator after;
    ASSERT_TRUE(DbUtil::getById(3, after));
    EXPECT_EQ(after.name, "changed");
}

// Writers on several threads at once wait for each other (busy time-out) instead of failing.
TEST(DbUtil, WritersOnSeveralThreadsAllSucceed) {
    const QString path = freshDb();
    testenv::LogCapture log;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failed] {
            for (int i = 0; i < 50; ++i)
                if (!DbUtil::replace(task(t * 1000 + i + 1))) ++failed;
            DbUtil::Transaction batch;
            for (int i = 50; i < 100; ++i)
                if (!DbUtil::replace(task(t * 1000 + i + 1))) ++failed;
            if (!batch.commit()) ++failed;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(dbfile::count(path, "DownloadTask"), 400);
    EXPECT_TRUE(log.lines("warning").empty());
}

TEST(DbUtil, TransactionKeepsItsRowsOnlyWhenCommitted) {
    const QString path = freshDb();
    {
        DbUtil::Transaction batch;
        EXPECT_TRUE(DbUtil::replace(game(1)));
        EXPECT_TRUE(DbUtil::replace(game(2)));
        db::Game inside;
        EXPECT_TRUE(DbUtil::getById(2, inside));    // the writing thread sees its own rows
        EXPECT_EQ(dbfile::count(path, "Game"), 0);  // no other connection does yet
        {
            DbUtil::Transaction nested;  // a save point: rolled back on its own
            EXPECT_TRUE(DbUtil::replace(game(3)));
        }
        {
            DbUtil::Transaction nested;
            EXPECT_TRUE(DbUtil::replace(game(4)));
            EXPECT_TRUE(nested.commit());
        }
        EXPECT_TRUE(batch.commit());
    }
    std::vector<db::Game> games;
    ASSERT_TRUE(DbUtil::getAll(games));
    std::vector<int64_t> ids;
    for (const auto& g : games) ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 4}));

    {
        DbUtil::Transaction abandoned;
        DbUtil::replace(game(5));
        DbUtil::remove<db::Game>(1);
    }
    EXPECT_EQ(dbfile::count(path, "Game"), 3);
    db::Game g;
    EXPECT_FALSE(DbUtil::getById(5, g));
    EXPECT_TRUE(DbUtil::getById(1, g));
}

TEST(DbUtil, TransactionWithoutADatabaseReportsItsBeginAndLetsRowsFailOnTheirOwn) {
    ASSERT_FALSE(DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/no/x.db")));
    testenv::LogCapture log;
    DbUtil::Transaction batch;
    EXPECT_FALSE(DbUtil::replace(game(1)));
    EXPECT_TRUE(batch.commit());  // nothing was open, so nothing is left to keep
    EXPECT_EQ(log.lines("warning"),
              (std::vector<std::string>{"db.begin error. what: unable to open database file",
                                        "db.replace error. what: unable to open database file"}));
}

// Each thread keeps one connection; it closes when the thread ends, and close() closes the rest.
// The write-ahead log of a file goes away with its last connection, which shows that none is left.
TEST(DbUtil, KeptConnectionsCloseAtThreadEndAndAtClose) {
    const QString path = freshDb();
    const QString wal = path + QStringLiteral("-wal");
    DbUtil::close();
    EXPECT_FALSE(QFileInfo::exists(wal));

    std::thread([] { EXPECT_TRUE(DbUtil::replace(game(1))); }).join();
    EXPECT_FALSE(QFileInfo::exists(wal));

    EXPECT_TRUE(DbUtil::replace(game(2)));  // this thread's connection stays open
    EXPECT_TRUE(QFileInfo::exists(wal));
    DbUtil::close();
    EXPECT_FALSE(QFileInfo::exists(wal));
    EXPECT_EQ(dbfile::count(path, "Game"), 2);
    db::Game g;
    EXPECT_TRUE(DbUtil::getById(1, g));  // a later call opens again
}

// Committed rows reach the disk at commit: write-ahead log with a full sync, and the installed
// games' index.
TEST(DbUtil, FileIsDurableAndIndexed) {
    const QString path = freshDb();
    SQLite::Database db = dbfile::open(path);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Game' "
                            "AND sql LIKE '%installed%'")
                  .getInt(),
              1);
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN SELECT * FROM \"Game\" WHERE \"installed\" = 1");
    std::string detail;
    while (plan.executeStep()) detail += plan.getColumn(3).getString();
    EXPECT_NE(detail.find("Game_installed"), std::string::npos) << detail;
}
