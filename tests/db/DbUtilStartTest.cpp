// The library database at start-up: a damaged file is found before anything changes it, kept aside,
// and the library goes on from what can be read or afresh; a failure names the file and its cause;
// columns of a newer version are copied aside before they are dropped.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "base/Version.h"
#include "db/DbUtil.h"
#include "support/BindMount.h"
#include "support/DbFile.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

using Outcome = DbUtil::StartReport::Outcome;

db::Game namedGame(int64_t id) {
    db::Game g;
    g.id = id;
    // Long enough that the rows fill many pages.
    g.name = "游戏 " + std::to_string(id) + std::string(300, 'n');
    g.save_menu = "/games/FC/" + std::to_string(id);
    g.filenames = {"a.nes"};
    g.emu_type = 125;
    g.type = 1;
    g.installed = true;
    g.lang = 1;
    return g;
}

// A library of `rows` games and one emulator, closed so the file holds everything.
QString library(int rows) {
    const QString path = testenv::freshDir(QStringLiteral("dbstart")) + QStringLiteral("/zoqari.db");
    EXPECT_TRUE(DbUtil::init(nullptr, path));
    {
        DbUtil::Transaction batch;
        for (int i = 1; i <= rows; ++i) DbUtil::replace(namedGame(i));
        EXPECT_TRUE(batch.commit());
    }
    db::Emulator e;
    e.id = 7;
    e.name = "emu";
    e.emu_type = 125;
    EXPECT_TRUE(DbUtil::replace(e));
    DbUtil::close();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    return path;
}

// Overwrites one page (4096 bytes) of the file with bytes of no meaning.
void damagePage(const QString& path, int page) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(qint64(page) * 4096));
    f.write(QByteArray(4096, char(0x5a)));
}

int64_t count(const QString& path, const std::string& table) {
    return dbfile::count(path, table);
}

}  // namespace

// Damage past the first page is found at start, before anything is written; the damaged file is
// kept aside byte for byte and the library goes on with the rows that can still be read, or empty.
TEST(DbUtil, StartFindsDamageKeepsTheFileAsideAndGoesOnAsChosen) {
    for (const bool salvage : {true, false}) {
        SCOPED_TRACE(salvage ? "go on with what can be read" : "a new library");
        const QString path = library(400);
        const qint64 pages = QFileInfo(path).size() / 4096;
        ASSERT_GT(pages, 20);
        damagePage(path, int(pages / 2));
        const QByteArray damaged = testenv::readFile(path);

        testenv::LogCapture log;
        const DbUtil::StartReport found = DbUtil::start(path);
        ASSERT_EQ(found.outcome, Outcome::Damaged) << found.cause.toStdString();
        EXPECT_EQ(found.file, path);
        EXPECT_FALSE(found.cause.isEmpty());
        ASSERT_FALSE(found.keptAs.isEmpty());
        EXPECT_EQ(QFileInfo(found.keptAs).path(), QFileInfo(path).path());
        EXPECT_TRUE(testenv::readFile(found.keptAs) == damaged);
        // Nothing was written to the damaged file itself either.
        EXPECT_TRUE(testenv::readFile(path) == damaged);
        const auto errors = log.lines("error");
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [](const std::string& e) { return e.find("is damaged") != std::string::npos; }));

        const DbUtil::StartReport after = DbUtil::recover(found, salvage);
        ASSERT_EQ(after.outcome, Outcome::Ready) << after.cause.toStdString();
        EXPECT_EQ(after.keptAs, found.keptAs);
        EXPECT_TRUE(testenv::readFile(found.keptAs) == damaged);
        std::vector<db::Game> games;
        DbUtil::getAll(games);
        std::vector<db::Emulator> emulators;
        DbUtil::getAll(emulators);
        if (salvage) {
            // One damaged page holds a dozen rows at most: the rows before and after it are read.
            EXPECT_GT(games.size(), 300u);
            EXPECT_LE(games.size(), 400u);
            EXPECT_EQ(after.rowsSalvaged, int(games.size() + emulators.size()));
            for (const db::Game& g : games) EXPECT_EQ(g.name, namedGame(g.id).name) << g.id;
            EXPECT_EQ(emulators.size(), 1u);
        } else {
            EXPECT_TRUE(games.empty());
            EXPECT_TRUE(emulators.empty());
            EXPECT_EQ(after.rowsSalvaged, 0);
        }
        // The library works and is sound again.
        EXPECT_TRUE(DbUtil::replace(namedGame(9999)));
        DbUtil::close();
        SQLite::Database check = dbfile::open(path);
        EXPECT_EQ(check.execAndGet("PRAGMA quick_check").getString(), "ok");
    }
}

// A file that is no database at all is damage too: kept aside, and the library starts afresh.
TEST(DbUtil, StartTakesAFileThatIsNoDatabaseForDamage) {
    const QString path = testenv::freshDir(QStringLiteral("dbstart")) + QStringLiteral("/zoqari.db");
    testenv::writeFile(path, QByteArray(8192, 'x'));
    const DbUtil::StartReport found = DbUtil::start(path);
    ASSERT_EQ(found.outcome, Outcome::Damaged);
    EXPECT_TRUE(found.cause.contains(QStringLiteral("not a database"))) << found.cause.toStdString();
    EXPECT_EQ(testenv::readFile(found.keptAs), QByteArray(8192, 'x'));
    const DbUtil::StartReport after = DbUtil::recover(found, true);
    ASSERT_EQ(after.outcome, Outcome::Ready) << after.cause.toStdString();
    EXPECT_EQ(after.rowsSalvaged, 0);
    EXPECT_TRUE(DbUtil::replace(namedGame(1)));
}

// Every failure names the file and a cause the user can act on.
TEST(DbUtil, StartFailureNamesTheFileAndTheCause) {
    const QString dir = testenv::freshDir(QStringLiteral("dbstart"));
    const QString missing = dir + QStringLiteral("/missing/zoqari.db");
    DbUtil::StartReport report = DbUtil::start(missing);
    EXPECT_EQ(report.outcome, Outcome::Failed);
    EXPECT_EQ(report.file, missing);
    EXPECT_TRUE(report.cause.contains(QStringLiteral("unable to open database file")))
        << report.cause.toStdString();
    EXPECT_TRUE(report.cause.contains(QStringLiteral("does not exist"))) << report.cause.toStdString();
    QString error;
    EXPECT_FALSE(DbUtil::init(&error, missing));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();

    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/source")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/home")));
    const testenv::BindMount mount(dir + QStringLiteral("/source"), dir + QStringLiteral("/home"),
                                   testenv::BindMount::Access::ReadOnly);
    ZQ_REQUIRE_MOUNT(mount);
    ASSERT_TRUE(mount.readOnly());
    const QString readOnly = dir + QStringLiteral("/home/zoqari.db");
    report = DbUtil::start(readOnly);
    EXPECT_EQ(report.outcome, Outcome::Failed);
    EXPECT_EQ(report.file, readOnly);
    EXPECT_TRUE(report.cause.contains(QStringLiteral("cannot be written"))) << report.cause.toStdString();
}

// Columns a newer version added are dropped, as the current shape asks, but only after the file as
// it was is copied aside; once per version of this program, with a warning.
TEST(DbUtil, ColumnsOfANewerVersionAreCopiedAsideBeforeTheyAreDropped) {
    const QString path = library(3);
    dbfile::exec(path, "ALTER TABLE Game ADD COLUMN rating INTEGER; UPDATE Game SET rating = 5 WHERE id = 2");
    testenv::LogCapture log;
    ASSERT_TRUE(DbUtil::init(nullptr, path));
    const QString kept = path + QStringLiteral(".before-") + QLatin1String(zq::kVersion);
    ASSERT_TRUE(QFile::exists(kept));
    EXPECT_EQ(dbfile::open(kept).execAndGet("SELECT rating FROM Game WHERE id = 2").getInt(), 5);
    EXPECT_EQ(count(kept, "Game"), 3);
    EXPECT_EQ(dbfile::shape(path, "Game").find("rating"), std::string::npos);
    const auto warnings = log.lines("warning");
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
        return w.find("Game.rating") != std::string::npos && w.find(kept.toStdString()) != std::string::npos;
    }));

    // The next newer file of the same version keeps the first copy.
    DbUtil::close();
    dbfile::exec(path, "ALTER TABLE Game ADD COLUMN mood TEXT");
    ASSERT_TRUE(DbUtil::init(nullptr, path));
    EXPECT_EQ(dbfile::open(kept).execAndGet("SELECT rating FROM Game WHERE id = 2").getInt(), 5);
    EXPECT_EQ(dbfile::shape(kept, "Game").find("mood"), std::string::npos);
    EXPECT_EQ(dbfile::shape(path, "Game").find("mood"), std::string::npos);
}
