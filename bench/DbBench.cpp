// Times the library database at a realistic size: 10,000 games and 10,000 download-history rows in a
// scratch file (a temporary folder, or the folder given as the first argument). Prints time per call.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "db/DbUtil.h"

namespace {

constexpr int kGames = 10000;

using Clock = std::chrono::steady_clock;

// Runs fn calls times and prints the mean time per call.
double timed(const char* what, int calls, const std::function<void(int)>& fn) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) fn(i);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    std::printf("%-44s %8d calls  %12.1f us/call\n", what, calls, us);
    return us;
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
    g.installed = (i % 10) != 0;  // a tenth still waiting for their download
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

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/bench.db");
    QFile::remove(path);

    QString error;
    if (!DbUtil::init(&error, path)) {
        std::fprintf(stderr, "init failed: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("database: %s\n", path.toUtf8().constData());

    timed("DbUtil::replace (insert db::Game)", kGames, [](int i) { DbUtil::replace(makeGame(i)); });
    timed("DbUtil::replace (insert db::DownloadTask)", kGames, [](int i) { DbUtil::replace(makeTask(i)); });

    size_t installed = 0;
    timed("DbUtil::getInstalledGames (9,000 of 10,000)", 20, [&](int) {
        std::vector<db::Game> games;
        DbUtil::getInstalledGames(games);
        installed = games.size();
    });
    size_t pageRows = 0;
    timed("DbUtil::queryPage (pages 0..999)", 1000, [&](int i) {
        std::vector<db::DownloadTask> page;
        DbUtil::queryPage(page, i);
        pageRows += page.size();
    });
    bool ok = true;
    timed("DbUtil::init (up-to-date file)", 200, [&](int) { ok = DbUtil::init(nullptr, path) && ok; });

    std::printf("rows: installed games %zu, paged tasks %zu, init %s\n", installed, pageRows,
                ok ? "ok" : "FAILED");
    return (installed == 9000 && pageRows == size_t(kGames) && ok) ? 0 : 1;
}
