// Times the library database at a realistic size: 10,000 games and 10,000 download-history rows in a
// scratch file (a temporary folder, or the folder given as the first argument), and the migration of
// a previous installation holding 10,000 store games. Every figure is the median of its runs with
// their minimum and maximum (wall time; the CPU time beside it is steadier on a busy machine); every
// run checks the rows it was to read or write. The exit status is the printed verdict's: 0 all
// targets met, 1 one missed, 2 work not done.
//
//   zq_db_bench [scratch folder] [runs of the whole-table operations, default 7]

#include <SQLiteCpp/SQLiteCpp.h>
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
#include "db/DbUtil.h"
#include "app/Compatibility.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Logging.h"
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
    bench::Spread wall;  // ms per call
    bench::Spread cpu;
};

// Runs fn `calls` times and prints the median, minimum and maximum of the wall and CPU time per
// call, in ms.
Timing timed(const char* what, int calls, const std::function<void(int)>& fn,
             const std::function<void()>& untimedBefore = {}) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < calls; ++i) {
        if (untimedBefore) untimedBefore();
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        fn(i);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    Timing t{bench::spread(wall), bench::spread(cpu)};
    std::printf("%-46s %5d runs  median %9.3f ms (min %9.3f, max %9.3f)  cpu median %.3f ms\n", what, calls,
                t.wall.median, t.wall.min, t.wall.max, t.cpu.median);
    return t;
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
    QString error;
    size_t migrated = 0;
    if (DbUtil::init(&error, db)) {
        compatibility();
        std::vector<db::Game> games;
        DbUtil::getAll(games);
        migrated = games.size();
        DbUtil::close();
    } else {
        std::fprintf(stderr, "init failed: %s\n", error.toUtf8().constData());
    }
    AppConfig::instance = nullptr;
    return migrated;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/bench.db");
    QFile::remove(path);
    // The migration logs a line per game, as it does in the program: into a file, not the terminal.
    logInit(dir + QStringLiteral("/bench.log"));
    bench::printMachine();
    bench::Verdict verdict;

    QString error;
    if (!DbUtil::init(&error, path)) {
        std::fprintf(stderr, "init failed: %s\n", error.toUtf8().constData());
        return 2;
    }
    std::printf("database: %s\n", path.toUtf8().constData());

    // One commit per row: each waits for the disk.
    timed("DbUtil::replace (db::Game, one commit each)", 50, [](int i) { DbUtil::replace(makeGame(kGames + i)); });

    size_t written = 0;
    const Timing batch = timed(
        "DbUtil::Transaction + replace, 10,000 games", runs,
        [&](int) {
            DbUtil::Transaction tx;
            for (int i = 0; i < kGames; ++i) DbUtil::replace(makeGame(i));
            tx.commit();
        },
        [] { DbUtil::removeAll<db::Game>(); });
    {
        std::vector<db::Game> games;
        DbUtil::getAll(games);
        written = games.size();
    }
    verdict.work(written == size_t(kGames), "batched write: " + std::to_string(written) + " rows");
    verdict.target("batched write of 10,000 rows (median)", batch.wall.median, 500, true, "ms");

    {
        DbUtil::Transaction tx;
        for (int i = 0; i < kGames; ++i) DbUtil::replace(makeTask(i));
        tx.commit();
    }

    // As the next start-up does: init takes the table's statistics.
    DbUtil::init(nullptr, path);

    size_t installed = 0;
    bool installedOk = true;
    const Timing installedTime = timed("DbUtil::getInstalledGames (10,000 of 10,000)", 5 * runs, [&](int) {
        std::vector<db::Game> games;
        DbUtil::getInstalledGames(games);
        installedOk = installedOk && games.size() == size_t(kGames);
        installed = games.size();
    });
    verdict.work(installedOk, "getInstalledGames: " + std::to_string(installed) + " rows");
    verdict.target("getInstalledGames on 10,000 games (median)", installedTime.wall.median, 10, true, "ms");
    verdict.target("getInstalledGames on 10,000 games (max)", installedTime.wall.max, 10, true, "ms");

    size_t firstRows = 0, lastRows = 0;
    timed("DbUtil::queryPage (first page)", 200, [&](int) {
        std::vector<db::DownloadTask> page;
        DbUtil::queryPage(page, 0);
        firstRows = page.size();
    });
    timed("DbUtil::queryPage (last page, 999)", 200, [&](int) {
        std::vector<db::DownloadTask> page;
        DbUtil::queryPage(page, kGames / 10 - 1);
        lastRows = page.size();
    });
    verdict.work(firstRows == 10 && lastRows == 10, "queryPage: " + std::to_string(firstRows) + " and " +
                                                        std::to_string(lastRows) + " rows");

    bool initOk = true;
    timed("DbUtil::init (up-to-date file)", 50, [&](int) { initOk = DbUtil::init(nullptr, path) && initOk; });
    verdict.work(initOk, "init");
    DbUtil::close();

    // The migration of a previous installation with 10,000 store games. The program finds it
    // through the Wine prefix, which here is the bench's own, given as the program gives it.
    const QString appDir = dir + QStringLiteral("/app");
    QDir(appDir).removeRecursively();
    if (!makeOldInstallation(appDir, kGames)) {
        std::fprintf(stderr, "could not build the old installation\n");
        return 2;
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

    std::printf("rows: installed games %zu, first page %zu, last page %zu, migrated %zu\n", installed,
                firstRows, lastRows, migrated);
    return verdict.exit();
}
