// Times the library at 10,000 games: the scan of 10,000 game folders (5,000 store, 5,000 imported,
// each with its stored row) through the my-games page, with the longest stall of the GUI thread
// meanwhile; the start-up's tidy-up of the library against the disk (median, min and max of five
// runs); then listing the page from the database, and a filter and an order change, each to the
// first page drawn. Offscreen, in a scratch folder (or the folder given as the first argument).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <functional>
#include <memory>

#include "BenchStats.h"
#include "db/DbUtil.h"
#include "records/EmuType.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameWidget.h"
#include "app/GameLibrary.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Handler.h"
#include "base/Logging.h"

namespace {

constexpr int kGames = 10000;

// The library the bench makes: which of its games a name filter keeps.
bool isQuest(int i) {
    return i % 3 == 0;
}
constexpr int kQuests = (kGames + 2) / 3;

// Runs the event loop until `done` holds, noting the longest time the GUI thread did not come back
// to a 1 ms timer.
double runUntil(const std::function<bool()>& done, double* longestStallMs) {
    QElapsedTimer total, gap;
    total.start();
    gap.start();
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    tick.start();
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
    if (longestStallMs) *longestStallMs = longest;
    return double(total.nsecsElapsed()) / 1e6;
}

// A change on the page through to its first page drawn (the tiles in view made and painted).
double toFirstPaint(MyGameWidget& page, const std::function<void()>& change) {
    QElapsedTimer t;
    t.start();
    change();
    QCoreApplication::processEvents();
    page.repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiResources::init();
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(dir);
    logInit(dir + QStringLiteral("/bench.log"));
    Handler::instance = new Handler();
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    THREAD_POOL = &pool;
    AppConfig config(dir + QStringLiteral("/config.ini"));
    AppConfig::instance = &config;
    const QString root = dir + QStringLiteral("/Games");
    config.update([&](AppConfig::Values& v) {
        v.RomPath = root;
        v.Lang = 2;
    });
    QFile::remove(dir + QStringLiteral("/bench.db"));
    bench::printMachine();
    bench::Verdict verdict;
    if (!DbUtil::init(dir + QStringLiteral("/bench.db"))) {
        verdict.work(false, "the library database opened");
        return verdict.exit();
    }

    // The library: half store games on four platforms, half imported ones, each folder with a file
    // and each with its row in the current language.
    const int platforms[] = {EmuType::PS, EmuType::GBA, EmuType::FC, EmuType::SFC};
    {
        DbUtil::Transaction batch;
        for (int i = 0; i < kGames; ++i) {
            db::Game g;
            const bool store = i % 2 == 0;
            g.emu_type = platforms[i % 4];
            g.type = store ? 1 : 2;
            g.id = store ? 1000000 + i : i + 1;
            const QString platform = EmuType::name(g.emu_type);
            const QString folder =
                store ? root + QLatin1Char('/') + platform + QLatin1Char('/') + QString::number(g.id)
                      : root + QStringLiteral("/LocalGame/") + platform + QLatin1Char('/') +
                            QString::number(g.id).rightJustified(7, QLatin1Char('0'));
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/game.bin"));
            file.open(QIODevice::WriteOnly);
            file.write("x");
            g.save_menu = folder.toStdString();
            g.filenames = {"game.bin"};
            g.name = (isQuest(i) ? "Quest-" : i % 3 == 1 ? "Racer " : "Puzzle ") + std::to_string(i);
            g.update_time = 1700000000 + (i * 7919) % 100000;
            g.installed = true;
            g.lang = 2;
            DbUtil::replace(g);
        }
        batch.commit();
    }
    const auto line = [](const char* what, const std::vector<double>& runs) {
        const bench::Spread s = bench::spread(runs);
        std::printf("%-44s median %8.1f ms (min %8.1f, max %8.1f, %zu runs)\n", what, s.median, s.min, s.max,
                    s.runs);
        return s;
    };

    // The scan alone, on this thread: every folder found and every row kept, in each of five runs.
    {
        std::vector<double> runs;
        bool counted = true;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const GameLibrary::ScanResult r = GameLibrary::scan({});
            runs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (r.total != kGames || r.kept + r.fetched + r.imported != kGames || r.removed != 0) {
                std::printf("scan %d: %d folders, %d kept, %d fetched, %d imported, %d removed\n", i, r.total,
                            r.kept, r.fetched, r.imported, r.removed);
                counted = false;
            }
        }
        verdict.work(counted, "every scan found the 10,000 folders and kept their rows");
        verdict.target("scan of 10,000 game folders (median)", line("scan", runs).median, 1000, true, "ms");
    }

    // The start-up's tidy-up: every library file looked at on disk (it runs on the pool).
    {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            MainWindow::tidyDb();
            runs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::vector<db::Game> left;
        DbUtil::getAll(left);
        verdict.work(left.size() == size_t(kGames), "the tidy-up kept the 10,000 rows");
        line("tidyDb at 10,000 games", runs);
    }

    MyGameWidget page;
    page.resize(1100, 720);
    page.show();
    QCoreApplication::processEvents();

    // Listing from the database to the first page drawn.
    int loads = 0;
    QObject::connect(&page, &MyGameWidget::gamesLoaded, [&loads] { ++loads; });
    QElapsedTimer listTimer;
    listTimer.start();
    page.loadGames();
    double listStall = 0;
    runUntil([&] { return loads == 1; }, &listStall);
    QCoreApplication::processEvents();
    page.repaint();
    const double listMs = double(listTimer.nsecsElapsed()) / 1e6;
    std::printf("listed %zu games in %.1f ms to the first page drawn\n", page.shownGameIds().size(), listMs);
    verdict.work(loads == 1 && page.shownGameIds().size() == size_t(kGames), "the page listed the 10,000 games");
    verdict.target("GUI thread's longest stall while listing", listStall, 50, true, "ms");

    // The scan from the page's button, with the GUI thread watched throughout (the reload included).
    double scanStall = 0;
    const int before = loads;
    auto* scan = page.findChild<QPushButton*>(QStringLiteral("btnScan"));
    const double pageScanMs = runUntil(
        [&, started = false]() mutable {
            if (!started) {
                started = true;
                scan->click();
            }
            return loads > before && !page.busy();
        },
        &scanStall);
    std::printf("scan from the page to the list reloaded: %.1f ms\n", pageScanMs);
    verdict.work(page.shownGameIds().size() == size_t(kGames), "the page's scan listed the 10,000 games again");
    verdict.target("GUI thread's longest stall during the scan", scanStall, 50, true, "ms");

    auto* search = page.findChild<QLineEdit*>(QStringLiteral("edtSearch"));
    auto* byName = page.findChild<QPushButton*>(QStringLiteral("btnOrderByName"));
    auto* byTime = page.findChild<QPushButton*>(QStringLiteral("btnOrderByTime"));
    auto* local = page.findChild<QToolButton*>(QStringLiteral("btnLocal"));
    auto* all = page.findChild<QToolButton*>(QStringLiteral("btnAll"));
    double worstFilter = 0, worstOrder = 0;
    bool filtered = true;
    for (int round = 0; round < 3; ++round) {
        worstFilter =
            std::max(worstFilter, toFirstPaint(page, [&] { search->setText(QStringLiteral("Quest")); }));
        filtered = filtered && page.shownGameIds().size() == size_t(kQuests);
        worstFilter = std::max(worstFilter, toFirstPaint(page, [&] { local->click(); }));
        worstFilter = std::max(worstFilter, toFirstPaint(page, [&] { all->click(); }));
        worstFilter = std::max(worstFilter, toFirstPaint(page, [&] { search->clear(); }));
        worstOrder = std::max(worstOrder, toFirstPaint(page, [&] { byName->click(); }));
        worstOrder = std::max(worstOrder, toFirstPaint(page, [&] { byName->click(); }));
        worstOrder = std::max(worstOrder, toFirstPaint(page, [&] { byTime->click(); }));
    }
    filtered = filtered && page.shownGameIds().size() == size_t(kGames);
    verdict.work(filtered, "the name filter showed exactly the matching games, and all of them after");
    verdict.target("filter change to the first page drawn (worst)", worstFilter, 50, true, "ms");
    verdict.target("order change to the first page drawn (worst)", worstOrder, 50, true, "ms");

    pool.waitForDone();
    AppConfig::instance = nullptr;
    return verdict.exit();
}
