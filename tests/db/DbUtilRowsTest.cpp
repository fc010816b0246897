// Reads of many rows over a library the program wrote and that was then damaged row by row: a row
// that cannot be read costs itself, is logged once with its id and counted, and every other row is
// read.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "db/DbUtil.h"
#include "support/DbFile.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

constexpr int kFc = 125;
constexpr int kN64 = 130;

// A library as the program writes it: games 1..6 (6 still downloading), emulators 11 and 12 of one
// platform and 13 of another, download-history rows 21..24.
QString writeLibrary() {
    const QString path = testenv::freshDir(QStringLiteral("rows")) + QStringLiteral("/zoqari.db");
    const Status started = DbUtil::init(path);
    EXPECT_TRUE(started.ok()) << started.logText().toStdString();
    DbUtil::Transaction batch;
    for (int64_t id = 1; id <= 6; ++id) {
        db::Game g;
        g.id = id;
        g.name = "游戏 " + std::to_string(id);
        g.size = "12";
        g.icon = "http://img/" + std::to_string(id) + ".png";
        g.save_menu = "/games/FC/" + std::to_string(id);
        g.filenames = {"a.cue", "a.bin"};
        g.emu_type = kFc;
        g.type = 1;
        g.update_time = 1700000000 + id;
        g.installed = id != 6;
        g.lang = 1;
        EXPECT_TRUE(DbUtil::replace(g));
    }
    for (int64_t id = 11; id <= 13; ++id) {
        db::Emulator e;
        e.id = id;
        e.name = "emu" + std::to_string(id);
        e.emu_type = id == 13 ? kN64 : kFc;
        e.executes = {"emu.exe"};
        e.key_configs = R"([{"source":"a","target":"b"}])";
        e.set_configs = "[]";
        e.dependencies = {"1"};
        EXPECT_TRUE(DbUtil::replace(e));
    }
    for (int64_t id = 21; id <= 24; ++id) {
        db::DownloadTask t;
        t.id = id;
        t.name = QStringLiteral("任务 %1").arg(id);
        t.status = 4;
        t.item_type = 1;
        t.tid = int32_t(id);
        EXPECT_TRUE(DbUtil::replace(t));
    }
    EXPECT_TRUE(batch.commit());
    return path;
}

// SQL NULL into a NOT NULL column of one row, as a damaged file can hold it: the table's declaration
// is lifted for the write and put back as it was, through another connection.
void clearValue(const QString& path, const std::string& table, const std::string& column, int64_t id) {
    const std::string declared = "\"" + column + "\" TEXT NOT NULL";
    const std::string loose = "\"" + column + "\" TEXT";
    {
        SQLite::Database db = dbfile::open(path);
        db.exec("PRAGMA writable_schema = ON");
        SQLite::Statement q(db, "UPDATE sqlite_schema SET sql = replace(sql, ?, ?) WHERE name = ?");
        q.bind(1, declared);
        q.bind(2, loose);
        q.bind(3, table);
        ASSERT_EQ(q.exec(), 1);
    }
    {
        SQLite::Database db = dbfile::open(path);
        db.exec("UPDATE \"" + table + "\" SET \"" + column + "\" = NULL WHERE id = " + std::to_string(id));
        db.exec("PRAGMA writable_schema = ON");
        SQLite::Statement q(db, "UPDATE sqlite_schema SET sql = replace(sql, ?, ?) WHERE name = ?");
        q.bind(1, loose);
        q.bind(2, declared);
        q.bind(3, table);
        ASSERT_EQ(q.exec(), 1);
    }
}

template <class T>
std::vector<int64_t> idsOf(const std::vector<T>& rows) {
    std::vector<int64_t> ids;
    for (const T& row : rows) ids.push_back(row.id);
    return ids;
}

std::vector<int64_t> without(std::vector<int64_t> ids, int64_t gone) {
    ids.erase(std::remove(ids.begin(), ids.end(), gone), ids.end());
    return ids;
}

// The log lines that name a skipped row.
std::vector<std::string> skippedLines(const testenv::LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines("warning"))
        if (line.rfind("db: row ", 0) == 0) out.push_back(line);
    return out;
}

}  // namespace

TEST(DbUtil, ARowThatCannotBeReadIsSkippedLoggedOnceAndCountedAndTheRestAreRead) {
    enum Table { Games, Emulators, Tasks };
    const struct {
        const char* what;
        Table table;
        int64_t id;
        const char* damage;  // SQL; empty: the column's value is cleared (NULL)
        const char* column;
        const char* fault;
    } cases[] = {
        {"a list that is not JSON", Games, 3, "UPDATE Game SET filenames = 'a.cue' WHERE id = 3", "filenames",
         "not a JSON array"},
        {"a list cut short", Games, 3, R"(UPDATE Game SET filenames = '["a.cue","a.b' WHERE id = 3)",
         "filenames", "not a JSON array"},
        {"a JSON list of numbers", Games, 3, "UPDATE Game SET filenames = '[1,2]' WHERE id = 3", "filenames",
         "a JSON array of more than texts"},
        {"a list of a number", Games, 3, "UPDATE Game SET filenames = 7 WHERE id = 3", "filenames",
         "not a list"},
        {"a list item with a NUL byte", Games, 1,
         R"(UPDATE Game SET filenames = '["a\u0000b"]' WHERE id = 1)", "filenames", "a text with a NUL byte"},
        {"a name with a NUL byte", Games, 3, "UPDATE Game SET name = CAST(X'61006263' AS TEXT) WHERE id = 3",
         "name", "a text with a NUL byte"},
        {"a blob for a text", Games, 5, "UPDATE Game SET icon = X'6869' WHERE id = 5", "icon", "not a text"},
        {"a text for a number", Games, 3, "UPDATE Game SET emu_type = 'FC' WHERE id = 3", "emu_type",
         "not an integer"},
        {"a fraction for a number", Games, 3, "UPDATE Game SET update_time = 1.5 WHERE id = 3", "update_time",
         "not an integer"},
        {"a number too large for its field", Games, 3, "UPDATE Game SET lang = 4294967296 WHERE id = 3",
         "lang", "an integer out of range"},
        {"a text for a flag", Games, 2, "UPDATE Game SET installed = 'yes' WHERE id = 2", "installed",
         "not an integer"},
        {"a required value missing", Games, 3, "", "save_menu", "no value"},
        {"an emulator's settings that are not a JSON array", Emulators, 11,
         R"(UPDATE Emulator SET key_configs = '{"source":"a"}' WHERE id = 11)", "key_configs",
         "not a JSON array"},
        {"an emulator's program list that is not JSON", Emulators, 11,
         "UPDATE Emulator SET executes = 'emu.exe' WHERE id = 11", "executes", "not a JSON array"},
        {"an emulator's name missing", Emulators, 11, "", "name", "no value"},
        {"a history name with a NUL byte", Tasks, 22,
         "UPDATE DownloadTask SET name = CAST(X'e4bb00' AS TEXT) WHERE id = 22", "name",
         "a text with a NUL byte"},
        {"a history status that is a word", Tasks, 24,
         "UPDATE DownloadTask SET status = 'paused' WHERE id = 24", "status", "not an integer"},
    };
    const char* const tableNames[] = {"Game", "Emulator", "DownloadTask"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeLibrary();
        if (*c.damage)
            dbfile::exec(path, c.damage);
        else
            clearValue(path, tableNames[c.table], c.column, c.id);
        testenv::LogCapture log;

        // Every list of several rows holds every other row, in its order.
        std::vector<db::Game> games;
        std::vector<db::Emulator> emulators;
        std::vector<db::DownloadTask> tasks;
        EXPECT_TRUE(DbUtil::getAll(games));
        EXPECT_TRUE(DbUtil::getAll(emulators));
        EXPECT_TRUE(DbUtil::getAll(tasks));
        const auto expected = [&c](Table table, std::vector<int64_t> ids) {
            return c.table == table ? without(std::move(ids), c.id) : ids;
        };
        EXPECT_EQ(idsOf(games), expected(Games, {1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(idsOf(emulators), expected(Emulators, {11, 12, 13}));
        EXPECT_EQ(idsOf(tasks), expected(Tasks, {21, 22, 23, 24}));
        EXPECT_TRUE(DbUtil::getInstalledGames(games));
        EXPECT_EQ(idsOf(games), expected(Games, {1, 2, 3, 4, 5}));
        db::Emulator first;
        EXPECT_TRUE(DbUtil::getEmulatorByType(kFc, first));
        EXPECT_EQ(first.id, c.table == Emulators ? 12 : 11);
        first = db::Emulator();
        EXPECT_TRUE(DbUtil::getEmulatorByEmuType(kFc, first));
        EXPECT_EQ(first.id, c.table == Emulators ? 12 : 11);
        EXPECT_TRUE(DbUtil::queryPage(tasks, 0));
        EXPECT_EQ(idsOf(tasks), expected(Tasks, {24, 23, 22, 21}));

        // The row itself reads as no row, and its reader's target stays as it was.
        db::Game game;
        game.name = "before";
        db::Emulator emulator;
        emulator.name = "before";
        db::DownloadTask task;
        task.name = QStringLiteral("before");
        const bool found = c.table == Games       ? DbUtil::getById(c.id, game)
                           : c.table == Emulators ? DbUtil::getById(c.id, emulator)
                                                  : DbUtil::getById(c.id, task);
        EXPECT_FALSE(found);
        EXPECT_EQ(game.name, "before");
        EXPECT_EQ(emulator.name, "before");
        EXPECT_EQ(task.name, QStringLiteral("before"));

        // Counted in its table only; read again and again, it is logged once, naming id and why.
        const DbUtil::UnreadableRows unreadable = DbUtil::checkRows();
        EXPECT_EQ(unreadable.games, c.table == Games ? 1 : 0);
        EXPECT_EQ(unreadable.emulators, c.table == Emulators ? 1 : 0);
        EXPECT_EQ(unreadable.downloadTasks, c.table == Tasks ? 1 : 0);
        EXPECT_EQ(unreadable.total(), 1);
        EXPECT_EQ(skippedLines(log),
                  std::vector<std::string>{"db: row " + std::to_string(c.id) + " of " + tableNames[c.table] +
                                           " cannot be read (" + c.column + ": " + c.fault + "), skipped"});
    }
}

// Hundreds of games with one in ten damaged, as a damaged file came back: the library shows the
// others, and the count says how many it lost. The same file opened again (another start) logs its
// rows again.
TEST(DbUtil, ManyDamagedRowsCostOnlyThemselves) {
    const QString path = testenv::freshDir(QStringLiteral("rows")) + QStringLiteral("/zoqari.db");
    ASSERT_TRUE(DbUtil::init(path));
    {
        DbUtil::Transaction batch;
        for (int64_t id = 1; id <= 400; ++id) {
            db::Game g;
            g.id = id;
            g.name = "game " + std::to_string(id);
            g.filenames = {"a.nes"};
            g.emu_type = kFc;
            g.installed = true;
            ASSERT_TRUE(DbUtil::replace(g));
        }
        ASSERT_TRUE(batch.commit());
    }
    const char* const damages[] = {
        "UPDATE Game SET filenames = 'a.nes' WHERE id = ?",
        "UPDATE Game SET name = CAST(X'6100' AS TEXT) WHERE id = ?",
        "UPDATE Game SET emu_type = 'FC' WHERE id = ?",
        "UPDATE Game SET size = X'00' WHERE id = ?",
    };
    std::vector<int64_t> readable;
    {
        SQLite::Database db = dbfile::open(path);
        for (int64_t id = 1; id <= 400; ++id) {
            if (id % 10 != 7) {
                readable.push_back(id);
                continue;
            }
            SQLite::Statement q(db, damages[(id / 10) % 4]);
            q.bind(1, id);
            ASSERT_EQ(q.exec(), 1);
        }
    }
    testenv::LogCapture log;
    std::vector<db::Game> games;
    ASSERT_TRUE(DbUtil::getAll(games));
    EXPECT_EQ(idsOf(games), readable);
    ASSERT_TRUE(DbUtil::getInstalledGames(games));
    EXPECT_EQ(idsOf(games), readable);
    EXPECT_EQ(DbUtil::checkRows().games, 40);
    EXPECT_EQ(skippedLines(log).size(), 40u);

    ASSERT_TRUE(DbUtil::init(path));
    ASSERT_TRUE(DbUtil::getAll(games));
    EXPECT_EQ(skippedLines(log).size(), 80u);
}
