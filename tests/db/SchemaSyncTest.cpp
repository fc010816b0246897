#include <gtest/gtest.h>

#include "db/SchemaSync.h"
#include "support/DbFile.h"
#include "support/TestEnv.h"

namespace {

db::TableSpec itemSpec() {
    db::TableSpec spec;
    spec.name = "Item";
    spec.columns = {
        {"id", db::ColumnType::Integer, true, true, "", "0"},
        {"name", db::ColumnType::Text, false, true, "", "''"},
        {"tags", db::ColumnType::Blob, false, true, "", "'[]'"},
        {"on", db::ColumnType::Integer, false, true, "1", "0"},
    };
    return spec;
}

QString fixture(const std::string& sql) {
    const QString path = testenv::freshDir(QStringLiteral("sync")) + QStringLiteral("/t.db");
    dbfile::exec(path, sql);
    return path;
}

db::SchemaSync::Result sync(const QString& path) {
    SQLite::Database db = dbfile::open(path);
    return db::SchemaSync::sync(db, itemSpec());
}

std::string rows(const QString& path) {
    SQLite::Database db = dbfile::open(path);
    SQLite::Statement q(db, "SELECT id, name, tags, \"on\" FROM Item ORDER BY id");
    std::string out;
    while (q.executeStep())
        out += q.getColumn(0).getString() + '|' + q.getColumn(1).getString() + '|' +
               q.getColumn(2).getString() + '|' + q.getColumn(3).getString() + '\n';
    return out;
}

const char* const kItemShape = "id INTEGER 1 - 1\nname TEXT 1 - 0\ntags BLOB 1 - 0\non INTEGER 1 1 0\n";

}  // namespace

TEST(SchemaSync, PicksTheLeastChangeThatKeepsEveryRow) {
    using R = db::SchemaSync::Result;
    const struct {
        const char* what;
        std::string sql;
        R result;
        std::string rows;
    } cases[] = {
        {"missing table", "", R::Created, ""},
        {"same shape",
         "CREATE TABLE Item (id INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, tags BLOB NOT NULL, "
         "\"on\" INTEGER DEFAULT (1) NOT NULL); INSERT INTO Item VALUES (1, 'a', '[]', 0);",
         R::AlreadyInSync, "1|a|[]|0\n"},
        {"column with a default added, surplus column dropped in place",
         "CREATE TABLE Item (id INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, tags BLOB NOT NULL, old "
         "TEXT);"
         "INSERT INTO Item VALUES (1, 'a', '[\"x\"]', 'gone');",
         R::Altered, "1|a|[\"x\"]|1\n"},
        {"NOT NULL column without default missing",
         "CREATE TABLE Item (id INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL);"
         "INSERT INTO Item VALUES (1, 'a'), (2, 'b');",
         R::Rebuilt, "1|a|[]|1\n2|b|[]|1\n"},
        {"nullable column holding NULL",
         "CREATE TABLE Item (id INTEGER PRIMARY KEY NOT NULL, name TEXT, tags BLOB NOT NULL, \"on\" INTEGER);"
         "INSERT INTO Item VALUES (1, NULL, '[]', NULL), (2, 'b', '[]', 0);",
         R::Rebuilt, "1||[]|1\n2|b|[]|0\n"},
        {"id without key, NULL ids get fresh ones",
         "CREATE TABLE Item (id INTEGER, name TEXT NOT NULL, tags BLOB NOT NULL, \"on\" INTEGER DEFAULT (1) "
         "NOT "
         "NULL); INSERT INTO Item VALUES (5, 'a', '[]', 1), (NULL, 'b', '[]', 1);",
         R::Rebuilt, "5|a|[]|1\n6|b|[]|1\n"},
        {"indexed surplus column SQLite won't drop",
         "CREATE TABLE Item (id INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, tags BLOB NOT NULL, \"on\" "
         "INTEGER "
         "DEFAULT (1) NOT NULL, old TEXT); CREATE INDEX ix ON Item(old); INSERT INTO Item VALUES (1, 'a', "
         "'[]', 0, 'z');",
         R::Rebuilt, "1|a|[]|0\n"},
        {"column names differing in case only",
         "CREATE TABLE Item (ID INTEGER PRIMARY KEY NOT NULL, Name TEXT NOT NULL, TAGS BLOB NOT NULL, \"On\" "
         "INTEGER "
         "DEFAULT (1) NOT NULL); INSERT INTO Item VALUES (1, 'a', '[]', 0);",
         R::AlreadyInSync, "1|a|[]|0\n"},
    };
    for (const auto& c : cases) {
        const QString path = c.sql.empty()
                                 ? testenv::freshDir(QStringLiteral("sync")) + QStringLiteral("/t.db")
                                 : fixture(c.sql);
        EXPECT_EQ(sync(path), c.result) << c.what;
        if (c.result != R::AlreadyInSync) {
            EXPECT_EQ(dbfile::shape(path, "Item"), kItemShape) << c.what;
        }
        EXPECT_EQ(rows(path), c.rows) << c.what;
        EXPECT_EQ(sync(path), R::AlreadyInSync) << c.what;
    }
}

TEST(SchemaSync, ARebuildThatCannotKeepEveryRowFailsAndChangesNothing) {
    const std::string old =
        "CREATE TABLE Item (id INTEGER NOT NULL, name TEXT NOT NULL); CREATE TABLE Other (v TEXT);"
        "INSERT INTO Item VALUES (1, 'a'), (1, 'b'); INSERT INTO Other VALUES ('x');";
    const QString path = fixture(old);
    const std::string before = dbfile::shape(path, "Item");
    EXPECT_THROW(sync(path), SQLite::Exception);
    EXPECT_EQ(dbfile::shape(path, "Item"), before);
    EXPECT_EQ(dbfile::count(path, "Item"), 2);
    SQLite::Database db = dbfile::open(path);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'Item_backup%'").getInt(), 0);
}

TEST(SchemaSync, BackupNameInUseIsNotTouched) {
    const QString path = fixture(
        "CREATE TABLE Item (id INTEGER PRIMARY KEY NOT NULL); INSERT INTO Item VALUES (3);"
        "CREATE TABLE Item_backup (v TEXT); INSERT INTO Item_backup VALUES ('mine');");
    EXPECT_EQ(sync(path), db::SchemaSync::Result::Rebuilt);
    EXPECT_EQ(rows(path), "3||[]|1\n");
    EXPECT_EQ(dbfile::count(path, "Item_backup"), 1);
}
