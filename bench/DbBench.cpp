// Times the library database at a realistic size: 10,000 games and 10,000 download-history rows in a
// scratch file (a temporary folder, or the folder given as the first argument), and the migration of
// a previous installation holding 10,000 store games. Prints time per call and each target.

#include <SQLiteCpp/SQLiteCpp.h>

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

#include "db/DbUtil.h"
#include "app/Compatibility.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Logging.h"

namespace {

constexpr int kGames = 10000;

using Clock = std::chrono::steady_clock;

// Runs fn calls times and prints the mean wall and CPU time per call (on a busy machine the CPU
// time is the steadier figure).
double timed(const char* what, int calls, const std::function<void(int)>& fn) {
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < calls; ++i) fn(i);
    const double cpuUs = double(std::clock() - cpuStart) * 1e6 / CLOCKS_PER_SEC / calls;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    std::printf("%-52s %8d calls  %12.1f us/call  (cpu %.1f us)\n", what, calls, us, cpuUs);
    return us;
}

// Prints one figure against its target.
bool target(const char* what, double ms, double limitMs) {
    const bool met = ms < limitMs;
    std::printf("TARGET %-45s %10.2f ms  (target < %.0f ms)  %s\n", what, ms, limitMs,
                met ? "met" : "MISSED");
    return met;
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/bench.db");
    QFile::remove(path);
    // The migration logs a line per game, as it does in the program: into a file, not the terminal.
    logInit(dir + QStringLiteral("/bench.log"));

    QString error;
    if (!DbUtil::init(&error, path)) {
        std::fprintf(stderr, "init failed: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("database: %s\n", path.toUtf8().constData());
    bool allMet = true;

    // One commit per row: each waits for the disk.
    timed("DbUtil::replace (db::Game, one commit each)", 200,
          [](int i) { DbUtil::replace(makeGame(kGames + i)); });
    DbUtil::removeAll<db::Game>();

    const auto batchStart = Clock::now();
    std::clock_t cpuStart = std::clock();
    {
        DbUtil::Transaction batch;
        for (int i = 0; i < kGames; ++i) DbUtil::replace(makeGame(i));
        batch.commit();
    }
    const double batchMs = std::chrono::duration<double, std::milli>(Clock::now() - batchStart).count();
    std::printf("%-52s %8d rows   %12.1f ms  (cpu %.1f ms)\n", "DbUtil::Transaction + replace (db::Game)",
                kGames, batchMs, double(std::clock() - cpuStart) * 1e3 / CLOCKS_PER_SEC);
    allMet = target("batched write of 10,000 rows", batchMs, 500) && allMet;

    {
        DbUtil::Transaction batch;
        for (int i = 0; i < kGames; ++i) DbUtil::replace(makeTask(i));
        batch.commit();
    }

    // As the next start-up does: init takes the table's statistics.
    DbUtil::init(nullptr, path);

    size_t installed = 0;
    const double installedUs = timed("DbUtil::getInstalledGames (10,000 of 10,000)", 20, [&](int) {
        std::vector<db::Game> games;
        DbUtil::getInstalledGames(games);
        installed = games.size();
    });
    allMet = target("getInstalledGames on 10,000 games", installedUs / 1000, 10) && allMet;

    size_t firstRows = 0, lastRows = 0;
    const double firstUs = timed("DbUtil::queryPage (first page)", 1000, [&](int) {
        std::vector<db::DownloadTask> page;
        DbUtil::queryPage(page, 0);
        firstRows = page.size();
    });
    const double lastUs = timed("DbUtil::queryPage (last page, 999)", 1000, [&](int) {
        std::vector<db::DownloadTask> page;
        DbUtil::queryPage(page, kGames / 10 - 1);
        lastRows = page.size();
    });
    std::printf("queryPage: first %.1f us, last %.1f us\n", firstUs, lastUs);

    bool ok = true;
    timed("DbUtil::init (up-to-date file)", 200, [&](int) { ok = DbUtil::init(nullptr, path) && ok; });

    // The migration of a previous installation with 10,000 store games, into a fresh database.
    const QString appDir = dir + QStringLiteral("/app");
    QDir(appDir).removeRecursively();
    if (!makeOldInstallation(appDir, kGames)) {
        std::fprintf(stderr, "could not build the old installation\n");
        return 1;
    }
    qunsetenv("WINEPREFIX");
    APP_DIR = appDir;
    AppConfig config(appDir + QStringLiteral("/zoqari.cfg"));
    config.update([&](AppConfig::Values& v) { v.RomPath = appDir + QStringLiteral("/Games"); });
    config.save();
    AppConfig::instance = &config;
    if (!DbUtil::init(&error, appDir + QStringLiteral("/zoqari.db"))) {
        std::fprintf(stderr, "init failed: %s\n", error.toUtf8().constData());
        return 1;
    }
    const auto migrationStart = Clock::now();
    cpuStart = std::clock();
    compatibility();
    const double migrationCpuMs = double(std::clock() - cpuStart) * 1e3 / CLOCKS_PER_SEC;
    const double migrationMs =
        std::chrono::duration<double, std::milli>(Clock::now() - migrationStart).count();
    std::vector<db::Game> migrated;
    DbUtil::getAll(migrated);
    std::printf("%-52s %8zu games  %12.1f ms  (cpu %.1f ms)\n", "compatibility() (10,000 store games)",
                migrated.size(), migrationMs, migrationCpuMs);
    allMet = target("migration of 10,000 games", migrationMs, 2000) && allMet;
    AppConfig::instance = nullptr;
    DbUtil::close();

    std::printf("rows: installed games %zu, first page %zu, last page %zu, migrated %zu, init %s\n",
                installed, firstRows, lastRows, migrated.size(), ok ? "ok" : "FAILED");
    std::printf("targets: %s\n", allMet ? "all met" : "some MISSED");
    return (installed == size_t(kGames) && firstRows == 10 && lastRows == 10 &&
            migrated.size() == size_t(kGames) && ok)
               ? 0
               : 1;
}
