// The library database at start-up: a damaged file is found before anything changes it, kept aside,
// and the library goes on from what can be read or afresh; a write-ahead log found beside the file
// is kept aside with it before the first open, and left out when it is another file's; a failure
// names the file and its cause; columns of a newer version are copied aside before they are dropped.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

#include "base/Version.h"
#include "db/DbUtil.h"
#include "db/Storage.h"
#include "support/BindMount.h"
#include "support/ChildEntry.h"
#include "support/DbFile.h"
#include "support/HelperProgram.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

using Outcome = DbUtil::StartReport::Outcome;
using testenv::HelperProgram;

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
    EXPECT_TRUE(DbUtil::init(path));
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

constexpr char kDbPathVar[] = "ZQ_DB_PATH";
constexpr int kChildWaitMs = 300000;

// The ids of the rows, in order.
std::vector<int64_t> gameIds() {
    std::vector<db::Game> games;
    DbUtil::getAll(games);
    std::vector<int64_t> ids;
    for (const db::Game& g : games) ids.push_back(g.id);
    return ids;
}

std::vector<int64_t> idsFrom(int64_t first, int64_t last) {
    std::vector<int64_t> ids(size_t(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

// The ids of the games a file holds when read on its own: a copy of it, without the log beside it.
std::vector<int64_t> idsOfFileAlone(const QString& file) {
    const QString alone = testenv::freshDir(QStringLiteral("dbalone")) + QStringLiteral("/alone.db");
    EXPECT_TRUE(QFile::copy(file, alone));
    SQLite::Database db = dbfile::open(alone);
    SQLite::Statement q(db, "SELECT id FROM Game ORDER BY id");
    std::vector<int64_t> ids;
    while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
    return ids;
}

// The database header's change counter, which SQLite raises when a connection first writes the
// first page.
uint32_t changeCounter(const QString& file) {
    const QByteArray header = testenv::readFile(file).left(28);
    if (header.size() < 28) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(header.constData()) + 24;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Another library, written by SQLite in one transaction and never checkpointed, so its write-ahead
// log holds all of it: the log a restored backup or a copied file leaves beside the library. Its
// games have ids from 1001.
QString otherLibrary(int rows, int pageSize) {
    const QString path = testenv::freshDir(QStringLiteral("dbother")) + QStringLiteral("/other.db");
    SQLite::Database db = dbfile::open(path);
    db.exec("PRAGMA page_size = " + std::to_string(pageSize));
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA wal_autocheckpoint = 0");
    db.exec("BEGIN");
    for (const db::TableSpec* spec : db::Storage::specs()) db.exec(spec->createSql(spec->name));
    for (int i = 1; i <= rows; ++i) {
        db::Game g = namedGame(1000 + i);
        g.name = "other " + std::to_string(i);
        SQLite::Statement q(db, db::Storage::games().replaceSql());
        db::Storage::games().bind(q, g);
        q.exec();
    }
    db.exec("COMMIT");
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return path;
}

uint32_t put32(QByteArray& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char(value >> shift & 0xff));
    return value;
}

// The log's running checksum (words big-endian, as its magic number says).
void logChecksum(const QByteArray& data, uint32_t& s1, uint32_t& s2) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    for (qsizetype i = 0; i + 8 <= data.size(); i += 8) {
        const auto word = [p](qsizetype at) {
            return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
        };
        s1 += word(i) + s2;
        s2 += word(i + 4) + s1;
    }
}

// A write-ahead log SQLite takes, made by hand: one committed frame that gives page `number` of a
// file of `pages` pages the bytes `page`.
QByteArray handMadeLog(uint32_t number, const QByteArray& page, uint32_t pages) {
    QByteArray header;
    put32(header, 0x377f0683);
    put32(header, 3007000);
    put32(header, uint32_t(page.size()));
    put32(header, 0);
    put32(header, 0x1234);
    put32(header, 0x5678);
    uint32_t s1 = 0, s2 = 0;
    logChecksum(header, s1, s2);
    put32(header, s1);
    put32(header, s2);
    QByteArray frame;
    put32(frame, number);
    put32(frame, pages);
    logChecksum(frame, s1, s2);
    logChecksum(page, s1, s2);
    frame.append(header.mid(16, 8));
    put32(frame, s1);
    put32(frame, s2);
    return header + frame + page;
}

// A game row that fills a third of a page.
db::Game bulkyGame(int64_t id) {
    db::Game g = namedGame(id);
    g.name = "游戏 " + std::to_string(id) + std::string(1200, 'b');
    return g;
}

}  // namespace

// Run in a process of its own by the test below (no test itself): the library opened as the program
// does, then one game after another, each its own commit, told on the output once committed.
ZQ_CHILD_ENTRY(WriteGamesOneByOne) {
    if (!DbUtil::init(QFile::decodeName(qgetenv(kDbPathVar)))) return 2;
    for (int i = 1; i <= 20000; ++i) {
        if (!DbUtil::replace(namedGame(100 + i))) return 3;
        std::printf("committed %d\n", i);
        std::fflush(stdout);
    }
    return 0;
}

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
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
            return e.find("is damaged") != std::string::npos;
        }));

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
    const Status init = DbUtil::init(missing);
    EXPECT_FALSE(init.ok());
    EXPECT_TRUE(init.logWords().contains(missing)) << init.logText().toStdString();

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
    ASSERT_TRUE(DbUtil::init(path));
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
    ASSERT_TRUE(DbUtil::init(path));
    EXPECT_EQ(dbfile::open(kept).execAndGet("SELECT rating FROM Game WHERE id = 2").getInt(), 5);
    EXPECT_EQ(dbfile::shape(kept, "Game").find("mood"), std::string::npos);
    EXPECT_EQ(dbfile::shape(path, "Game").find("mood"), std::string::npos);
}

// A write-ahead log beside the library that is another file's (its pages of another size, its
// newest header older than the library's, or a replay that damages the library, which is sound
// without it) is never replayed into it: the start keeps the file with the log and shared index
// as they were, and goes on with the library's own rows.
TEST(DbUtil, AnotherFilesLogBesideTheLibraryIsKeptAsideAndLeftOut) {
    enum class Log { OtherFile, OtherPageSize, DamagesTheFile };
    for (const Log kind : {Log::OtherFile, Log::OtherPageSize, Log::DamagesTheFile}) {
        SCOPED_TRACE(kind == Log::OtherFile       ? "another library's log"
                     : kind == Log::OtherPageSize ? "a log of another page size"
                                                  : "a log whose replay damages the library");
        const QString path = library(51);
        // A library in use for a while: each run that writes its header raises the header's change
        // counter once. The other library's log holds its first run's.
        for (int run = 1; run <= 4; ++run) dbfile::exec(path, "PRAGMA user_version = " + std::to_string(run));
        ASSERT_GT(changeCounter(path), 4u);
        QByteArray log, shm;
        if (kind == Log::DamagesTheFile) {
            const uint32_t pages = uint32_t(QFileInfo(path).size() / 4096);
            log = handMadeLog(pages / 2, QByteArray(4096, char(0x5a)), pages);
        } else {
            const QString other = otherLibrary(41, kind == Log::OtherFile ? 4096 : 8192);
            log = testenv::readFile(other + QStringLiteral("-wal"));
            shm = testenv::readFile(other + QStringLiteral("-shm"));
            ASSERT_FALSE(shm.isEmpty());
        }
        ASSERT_FALSE(log.isEmpty());
        testenv::writeFile(path + QStringLiteral("-wal"), log);
        if (!shm.isEmpty()) testenv::writeFile(path + QStringLiteral("-shm"), shm);
        const QByteArray file = testenv::readFile(path);

        testenv::LogCapture capture;
        const DbUtil::StartReport report = DbUtil::start(path);
        ASSERT_EQ(report.outcome, Outcome::Ready) << report.cause.toStdString();
        EXPECT_FALSE(report.logLeftOut.isEmpty());
        EXPECT_EQ(gameIds(), idsFrom(1, 51));
        const auto warnings = capture.lines("warning");
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
            return w.find("another file's") != std::string::npos;
        }));

        // The copy: the file, the log and the shared index as they were.
        const QString kept = report.logKeptAs;
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_EQ(QFileInfo(kept).path(), QFileInfo(path).path());
        EXPECT_TRUE(testenv::readFile(kept) == file);
        EXPECT_TRUE(testenv::readFile(kept + QStringLiteral("-wal")) == log);
        EXPECT_EQ(QFile::exists(kept + QStringLiteral("-shm")), !shm.isEmpty());
        if (!shm.isEmpty()) {
            EXPECT_TRUE(testenv::readFile(kept + QStringLiteral("-shm")) == shm);
        }
        // The user's rows come back from the copy's file alone.
        EXPECT_EQ(idsOfFileAlone(kept), idsFrom(1, 51));
        // The tries on copies leave nothing behind.
        EXPECT_TRUE(QDir(QFileInfo(path).path())
                        .entryList({QStringLiteral("*.probe-*")}, QDir::AllEntries)
                        .isEmpty());

        // The library goes on as usual.
        EXPECT_TRUE(DbUtil::replace(namedGame(52)));
        DbUtil::close();
        EXPECT_EQ(count(path, "Game"), 52);
    }
}

// A log the library's own program left when it was killed holds committed rows: the start replays
// it, after keeping the file with its log aside. Killed at several moments of a real child writing
// game after game (early, and after the log was checkpointed and begun again), into a library in
// use and into one the child made: its file holds only the first header, its schema and rows are
// all in the log.
TEST(DbUtil, ALogLeftByAKillIsKeptAsideAndReplayed) {
    struct Case {
        int before;
        int committed;
    };
    for (const Case c : {Case{51, 1}, Case{51, 40}, Case{51, 400}, Case{51, 900}, Case{0, 1}, Case{0, 400}}) {
        const int committed = c.committed;
        SCOPED_TRACE(std::to_string(c.before) + " games before, " + std::to_string(committed) + " written");
        const QString path = c.before
                                 ? library(c.before)
                                 : testenv::freshDir(QStringLiteral("dbnew")) + QStringLiteral("/zoqari.db");
        HelperProgram child(
            testenv::childCommand("WriteGamesOneByOne"),
            {HelperProgram::Output::Read, HelperProgram::Errors::Forward, {{kDbPathVar, path}}});
        const bool seen = child.waitForLine("committed " + QByteArray::number(committed), kChildWaitMs);
        child.kill();
        ASSERT_TRUE(child.wait(kChildWaitMs));
        ASSERT_TRUE(seen) << "the child ended before its commit " << committed;
        ASSERT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
        const QByteArray file = testenv::readFile(path);
        const QByteArray log = testenv::readFile(path + QStringLiteral("-wal"));

        const DbUtil::StartReport report = DbUtil::start(path);
        ASSERT_EQ(report.outcome, Outcome::Ready) << report.cause.toStdString();
        EXPECT_TRUE(report.logLeftOut.isEmpty()) << report.logLeftOut.toStdString();
        // Every commit the child told of, and none half.
        const std::vector<int64_t> ids = gameIds();
        ASSERT_GE(ids.size(), size_t(c.before + committed));
        std::vector<int64_t> expected = idsFrom(1, c.before);
        const std::vector<int64_t> written = idsFrom(101, 100 + int64_t(ids.size()) - c.before);
        expected.insert(expected.end(), written.begin(), written.end());
        EXPECT_EQ(ids, expected);

        const QString kept = report.logKeptAs;
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_TRUE(testenv::readFile(kept) == file);
        EXPECT_TRUE(testenv::readFile(kept + QStringLiteral("-wal")) == log);
        // The copy with its log is the library as the start found it.
        DbUtil::close();
        const QString copy = testenv::freshDir(QStringLiteral("dbcopy")) + QStringLiteral("/copy.db");
        ASSERT_TRUE(QFile::copy(kept, copy));
        ASSERT_TRUE(QFile::copy(kept + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
        EXPECT_EQ(count(copy, "Game"), int64_t(ids.size()));
    }
}

// A library cut short in the middle of the file (a full disk, a copy broken off): going on with
// what can be read brings back every game whose page is still in the file, also those below an
// interior page that was cut off, and says how many came back.
TEST(DbUtil, ACutShortLibraryGivesBackEveryGameItsRemainingPagesHold) {
    struct Case {
        const char* name;
        int rows;
        bool bulky;  // a third of a page per row: a tree of two interior levels
    };
    for (const Case& c : {Case{"400 games written in order", 400, false},
                          Case{"2400 larger games written in any order", 2400, true}}) {
        SCOPED_TRACE(c.name);
        const QString path = testenv::freshDir(QStringLiteral("dbcut")) + QStringLiteral("/zoqari.db");
        ASSERT_TRUE(DbUtil::init(path));
        std::vector<int64_t> order = idsFrom(1, c.rows);
        if (c.bulky) std::shuffle(order.begin(), order.end(), std::mt19937(7));
        {
            DbUtil::Transaction batch;
            for (const int64_t id : order) DbUtil::replace(c.bulky ? bulkyGame(id) : namedGame(id));
            ASSERT_TRUE(batch.commit());
        }
        db::Emulator e;
        e.id = 7;
        e.name = "emu";
        e.emu_type = 125;
        ASSERT_TRUE(DbUtil::replace(e));
        DbUtil::close();

        const int64_t cut = QFileInfo(path).size() / 4096 / 2;
        int64_t readable = 0;
        {
            SQLite::Database db = dbfile::open(path);
            SQLite::Statement q(
                db,
                "SELECT COALESCE(SUM(ncell), 0) FROM dbstat WHERE name = 'Game' AND pagetype = "
                "'leaf' AND pageno <= ?");
            q.bind(1, cut);
            ASSERT_TRUE(q.executeStep());
            readable = q.getColumn(0).getInt64();
            if (c.bulky) {
                SQLite::Statement lost(db,
                                       "SELECT COUNT(*) FROM dbstat WHERE name = 'Game' AND pagetype = "
                                       "'internal' AND pageno > ?");
                lost.bind(1, cut);
                ASSERT_TRUE(lost.executeStep());
                ASSERT_GT(lost.getColumn(0).getInt(), 0) << "the cut takes no interior page";
            }
        }
        ASSERT_GT(readable, 0);
        ASSERT_LT(readable, c.rows);
        {
            QFile f(path);
            ASSERT_TRUE(f.resize(cut * 4096));
        }

        const DbUtil::StartReport found = DbUtil::start(path);
        ASSERT_EQ(found.outcome, Outcome::Damaged) << found.cause.toStdString();
        const DbUtil::StartReport after = DbUtil::recover(found, true);
        ASSERT_EQ(after.outcome, Outcome::Ready) << after.cause.toStdString();
        std::vector<db::Game> games;
        DbUtil::getAll(games);
        std::vector<db::Emulator> emulators;
        DbUtil::getAll(emulators);
        EXPECT_EQ(int64_t(games.size()), readable);
        for (const db::Game& g : games)
            EXPECT_EQ(g.name, (c.bulky ? bulkyGame(g.id) : namedGame(g.id)).name) << g.id;
        EXPECT_EQ(emulators.size(), 1u);
        EXPECT_EQ(after.gamesSalvaged, int(games.size()));
        EXPECT_EQ(after.rowsSalvaged, int(games.size() + emulators.size()));
        DbUtil::close();
        SQLite::Database check = dbfile::open(path);
        EXPECT_EQ(check.execAndGet("PRAGMA quick_check").getString(), "ok");
    }
}
