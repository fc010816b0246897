// Times the library database at a realistic size: 10,000 games and 10,000 download-history rows in a
// scratch file (a temporary folder, or the folder given as the first argument), and the migration of
// a previous installation holding 10,000 store games. Every figure is the median of its runs with
// their minimum and maximum, of wall time and of the calling thread's CPU time beside it: where the
// wall time of a run is far above its CPU time, the thread waited (the machine ran something else
// or the disk was slow), which the last column shows. Every run checks the rows it was to read or
// write. The exit status is the printed verdict's: 0 all targets met, 1 one missed, 2 work not done
// (also when the bench could not set up or a database call threw).
//
//   zq_db_bench [scratch folder] [runs of the whole-table operations, default 7]

#include <SQLiteCpp/SQLiteCpp.h>
#include <spdlog/spdlog.h>
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "app/Compatibility.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Logging.h"
#include "db/DbUtil.h"
#include "platform/MemoryRelease.h"
#include "platform/WineEnvironment.h"

namespace {

constexpr int kGames = 10000;

using Clock = std::chrono::steady_clock;

// This thread's CPU time in ms: the other threads of the process (none here) and of the machine do
// not count.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing {
    bench::Spread wall;     // ms per call
    bench::Spread cpu;      // this thread's CPU ms per call
    bench::Spread waiting;  // wall minus CPU per call: the time the thread was not running
};

// Runs fn `calls` times and prints the median, minimum and maximum of the wall time, the CPU time
// and the time spent waiting per call, in ms. untimedBefore prepares each run and untimedAfter checks
// it, outside the timing.
Timing timed(const char* what, int calls, const std::function<void(int)>& fn,
             const std::function<void()>& untimedBefore = {},
             const std::function<void()>& untimedAfter = {}) {
    std::vector<double> wall, cpu, waiting;
    for (int i = 0; i < calls; ++i) {
        if (untimedBefore) untimedBefore();
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        fn(i);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(threadCpuMs() - cpuStart);
        waiting.push_back(std::max(0.0, wall.back() - cpu.back()));
        if (untimedAfter) untimedAfter();
    }
    Timing t{bench::spread(wall), bench::spread(cpu), bench::spread(waiting)};
    std::printf(
        "%-46s %5d runs  median %9.3f ms (min %9.3f, max %9.3f)  cpu median %.3f (min %.3f, "
        "max %.3f)  waiting max %.3f ms\n",
        what, calls, t.wall.median, t.wall.min, t.wall.max, t.cpu.median, t.cpu.min, t.cpu.max,
        t.waiting.max);
    return t;
}

// Rows of a table, read beside the program's own connection.
int64_t countRows(const QString& path, const char* table) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet(std::string("SELECT COUNT(*) FROM \"") + table + "\"").getInt64();
}

db::Game makeGame(int i) {
    db::Game g;
    g.id = 1000000 + i;
    g.name = "游戏 " + std::to_string(i);
    g.size = "128";
    g.icon = "http://img.example/cover/" + std::to_string(i) + ".png";
    g.save_menu = "/home/user/Games/FC/" + std::to_string(g.id);
    g.filenames = {"game.cue", "game.bin"};
    g.emu_type = 125;
    g.type = 1;
    g.update_time = 1700000000 + i;
    g.installed = true;
    g.lang = 1;
    return g;
}

db::DownloadTask makeTask(int i) {
    db::DownloadTask t;
    t.id = i + 1;
    t.name = QStringLiteral("任务 %1").arg(i);
    t.downloaded_size = int64_t(i) * 1024;
    t.total_size = int64_t(i) * 2048;
    t.status = 7;
    t.ico = QStringLiteral("http://img.example/t.png");
    t.item_type = 1;
    t.tid = 1000000 + i;
    return t;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An earlier installation inside a Wine prefix below appDir: its uninstall entry, settings file,
// database with `games` store games, and each game's folder holding its file.
bool makeOldInstallation(const QString& appDir, int games) {
    const QString prefix = appDir + QStringLiteral("/wine");
    const QString old = prefix + QStringLiteral("/drive_c/Old");
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"));
    if (!writeFile(prefix + QStringLiteral("/system.reg"),
                   "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
                   "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
                   "{7C2D3A81-95B0-4F6E-8D14-2A5B9E07C3F6}_is1] 1700000000\n"
                   "\"InstallLocation\"=\"C:\\\\Old\\\\\"\n"))
        return false;
    if (!writeFile(old + QStringLiteral("/zoqari.cfg"), "[Set]\r\nW=1000\r\n")) return false;
    QDir().mkpath(old + QStringLiteral("/database"));
    SQLite::Database db((old + QStringLiteral("/database/zoqari.db")).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE Gameinfo (Id INTEGER PRIMARY KEY, Icon TEXT, Size TEXT, GameId TEXT, GameName TEXT, "
        "EmulatorShortName TEXT, CategoryShortName TEXT, IsPlay TEXT, IsPK TEXT, FilePath TEXT, FileName "
        "TEXT, "
        "EmulatorId TEXT, CategoryId TEXT, PlayUrl TEXT);"
        "CREATE TABLE LocalGame (Id INTEGER PRIMARY KEY, GameName TEXT, Icon TEXT, Size TEXT, "
        "EmulatorShortName TEXT, IsPlay TEXT, FilePath TEXT, FileName TEXT, EmulatorId TEXT, PlayUrl TEXT)");
    SQLite::Transaction tx(db);
    SQLite::Statement q(db,
                        "INSERT INTO Gameinfo (Icon, Size, GameId, GameName, FilePath, EmulatorId) "
                        "VALUES ('http://img/i.png', '12.5', ?, ?, ?, '125')");
    for (int i = 0; i < games; ++i) {
        const std::string id = std::to_string(2000000 + i);
        if (!writeFile(
                old + QStringLiteral("/games/FC/") + QString::fromStdString(id) + QStringLiteral("/game.nes"),
                "NES"))
            return false;
        q.bind(1, id);
        q.bind(2, "游戏 " + id);
        q.bind(3, "C:\\Old\\games\\FC\\" + id + "\\");
        q.exec();
        q.reset();
    }
    tx.commit();
    return true;
}

// One migration of the old installation below appDir into a fresh database and settings file, as a
// first start does; the number of games it brought over.
size_t migrateOnce(const QString& appDir, int run) {
    const QString config = appDir + QStringLiteral("/zoqari-%1.cfg").arg(run);
    const QString db = appDir + QStringLiteral("/zoqari-%1.db").arg(run);
    QFile::remove(config);
    QFile::remove(db);
    AppConfig settings(config);
    settings.update([&](AppConfig::Values& v) { v.RomPath = appDir + QStringLiteral("/Games"); });
    settings.save();
    AppConfig::instance = &settings;
    size_t migrated = 0;
    const Status started = DbUtil::init(db);
    if (started) {
        compatibility();
        std::vector<db::Game> games;
        DbUtil::getAll(games);
        migrated = games.size();
        DbUtil::close();
    } else {
        std::fprintf(stderr, "init failed: %s\n", started.logText().toUtf8().constData());
    }
    AppConfig::instance = nullptr;
    return migrated;
}

// The writes: single rows, then 10,000 games in one transaction per run, each run counted; then the
// download history the page reads use. False when the history could not be written.
bool timeWrites(const QString& path, int runs, bench::Verdict& verdict) {
    // One commit per row: each waits for the disk.
    int replaced = 0;
    timed("DbUtil::replace (db::Game, one commit each)", 50,
          [&](int i) { replaced += DbUtil::replace(makeGame(kGames + i)) ? 1 : 0; });
    verdict.work(replaced == 50 && countRows(path, "Game") == 50,
                 "single replace: " + std::to_string(replaced) + " of 50 rows");

    bool allWritten = true;
    int64_t written = 0;
    const Timing batch = timed(
        "DbUtil::Transaction + replace, 10,000 games", runs,
        [&](int) {
            DbUtil::Transaction tx;
            int ok = 0;
            for (int i = 0; i < kGames; ++i) ok += DbUtil::replace(makeGame(i)) ? 1 : 0;
            allWritten = tx.commit() && ok == kGames && allWritten;
        },
        [&] { allWritten = DbUtil::removeAll<db::Game>() && countRows(path, "Game") == 0 && allWritten; },
        [&] {
            written = countRows(path, "Game");
            allWritten = written == kGames && allWritten;
        });
    verdict.work(allWritten, "batched write: " + std::to_string(written) + " rows");
    verdict.target("batched write of 10,000 rows (median)", batch.wall.median, 500, true, "ms");

    int tasks = 0;
    DbUtil::Transaction tx;
    for (int i = 0; i < kGames; ++i) tasks += DbUtil::replace(makeTask(i)) ? 1 : 0;
    const bool kept = tx.commit() && tasks == kGames && countRows(path, "DownloadTask") == kGames;
    verdict.work(kept, "download history: " + std::to_string(tasks) + " rows");
    return kept;
}

// The reads at 10,000 rows, each run counted. The rows read are returned for the summary line.
void timeReads(const QString& path, int runs, bench::Verdict& verdict, size_t rows[3]) {
    // As the next start-up does: init takes the table's statistics.
    verdict.work(DbUtil::init(path).ok(), "init before the reads");

    bool installedOk = true;
    const auto readInstalled = [&](int) {
        std::vector<db::Game> games;
        installedOk = DbUtil::getInstalledGames(games) && games.size() == size_t(kGames) && installedOk;
        rows[0] = games.size();
    };
    // The library page's read at start-up comes first on its connection after init, which read
    // only the schema; later ones find the file's pages in the connection's cache.
    const Timing first = timed("DbUtil::getInstalledGames, first after init", runs, readInstalled,
                               [&] { installedOk = DbUtil::init(path) && installedOk; });
    const Timing installed = timed("DbUtil::getInstalledGames (10,000 of 10,000)", 5 * runs, readInstalled);
    verdict.work(installedOk, "getInstalledGames: " + std::to_string(rows[0]) + " rows");
    verdict.target("getInstalledGames first after init (median)", first.wall.median, 10, true, "ms");
    verdict.target("getInstalledGames first after init (max)", first.wall.max, 10, true, "ms");
    verdict.target("getInstalledGames on 10,000 games (median)", installed.wall.median, 10, true, "ms");
    verdict.target("getInstalledGames on 10,000 games (max)", installed.wall.max, 10, true, "ms");
    verdict.target("getInstalledGames on 10,000 games (max CPU)", installed.cpu.max, 10, true, "ms");

    bool pagesOk = true;
    timed("DbUtil::queryPage (first page)", 200, [&](int) {
        std::vector<db::DownloadTask> page;
        pagesOk = DbUtil::queryPage(page, 0) && page.size() == 10 && page.front().id == kGames && pagesOk;
        rows[1] = page.size();
    });
    timed("DbUtil::queryPage (last page, 999)", 200, [&](int) {
        std::vector<db::DownloadTask> page;
        pagesOk =
            DbUtil::queryPage(page, kGames / 10 - 1) && page.size() == 10 && page.back().id == 1 && pagesOk;
        rows[2] = page.size();
    });
    verdict.work(pagesOk,
                 "queryPage: " + std::to_string(rows[1]) + " and " + std::to_string(rows[2]) + " rows");

    bool initOk = true;
    timed("DbUtil::init (up-to-date file)", 50, [&](int) { initOk = DbUtil::init(path) && initOk; });
    verdict.work(initOk, "init");
    DbUtil::close();
}

// The migration of a previous installation with 10,000 store games. The program finds it through
// the Wine prefix, which here is the bench's own, given as the program gives it.
size_t timeMigration(const QString& dir, int runs, bench::Verdict& verdict) {
    const QString appDir = dir + QStringLiteral("/app");
    QDir(appDir).removeRecursively();
    if (!makeOldInstallation(appDir, kGames)) {
        verdict.work(false, "could not build the old installation");
        return 0;
    }
    qunsetenv("WINEPREFIX");
    APP_DIR = appDir;
    platform::WineEnvironment::prefixSeam().install(appDir + QStringLiteral("/wine"));
    bool migratedAll = true;
    size_t migrated = 0;
    const Timing migration = timed("compatibility() (10,000 store games)", runs, [&](int run) {
        migrated = migrateOnce(appDir, run);
        migratedAll = migratedAll && migrated == size_t(kGames);
    });
    verdict.work(migratedAll, "migration: " + std::to_string(migrated) + " games");
    verdict.target("migration of 10,000 games (median)", migration.wall.median, 2000, true, "ms");
    return migrated;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program starts: the allocator's arenas and thresholds are set before anything else.
    platform::limitAllocatorArenas();
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/bench.db");
    QFile::remove(path);
    // The migration logs a line per game, as it does in the program: into the file only, so the
    // figures are not those of a terminal.
    logInit(dir + QStringLiteral("/bench.log"));
    spdlog::default_logger()->sinks().front()->set_level(spdlog::level::off);
    bench::printMachine();
    bench::Verdict verdict;
    size_t rows[3] = {0, 0, 0};
    size_t migrated = 0;
    try {
        const Status started = DbUtil::init(path);
        if (!started) {
            verdict.work(false, "init: " + started.logText().toStdString());
            return verdict.exit();
        }
        std::printf("database: %s\n", path.toUtf8().constData());
        if (timeWrites(path, runs, verdict)) timeReads(path, runs, verdict, rows);
        migrated = timeMigration(dir, runs, verdict);
    } catch (const std::exception& e) {
        verdict.work(false, std::string("a call threw: ") + e.what());
    }
    std::printf("rows: installed games %zu, first page %zu, last page %zu, migrated %zu\n", rows[0], rows[1],
                rows[2], migrated);
    return verdict.exit();
}
