// The category page's tiles with their covers, offscreen, with the program's theme: 40 and 400 game
// tiles in an icon-mode list as the page fills it, each with its own 256 x 256 cover served over
// loopback by an independent static server (python3 -m http.server), the picture cache warm (the
// files fetched once before). Times the fill to "settled" (every cover delivered and the view drawn
// with the covers in view, which are decoded off the GUI thread after the first paint) and to every
// tile drawn once with its cover (scrolled through), and the resident memory the tiles add, per tile.
// Median, minimum and maximum of the rounds.
//
//   zq_cover_bench [rounds, default 5] [scratch folder]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BenchStats.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Handler.h"
#include "base/Logging.h"
#include "db/DbUtil.h"
#include "picturecache/DecodedPictures.h"
#include "picturecache/DownloadItemMgr.h"
#include "ui/UiResources.h"
#include "ui/gameitem/GameItem.h"
#include "widgets/QtFcLabel.h"

namespace {

constexpr int kCovers = 400;

double residentMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

bool writeCovers(const QString& dir) {
    QDir().mkpath(dir);
    for (int i = 0; i < kCovers; ++i) {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 37 % 360, 160, 200));
        QPainter painter(&image);
        painter.setPen(Qt::black);
        for (int k = 0; k < 16; ++k) painter.drawLine(0, k * 16 + i % 16, 255, 255 - k * 16);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Game %1").arg(i));
        painter.end();
        if (!image.save(dir + QStringLiteral("/%1.png").arg(i), "PNG")) return false;
    }
    return true;
}

// python3's static server on a free loopback port; its base address, or empty.
QString startServer(QProcess& server, const QString& dir) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = 20000 + int(QRandomGenerator::global()->bounded(20000));
        server.setProgram(QStringLiteral("python3"));
        server.setArguments({QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--directory"), dir});
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start();
        if (!server.waitForStarted(5000)) return QString();
        for (int wait = 0; wait < 100 && server.state() == QProcess::Running; ++wait) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            if (probe.waitForConnected(100)) return QStringLiteral("http://127.0.0.1:%1").arg(port);
            QThread::msleep(50);
        }
        server.kill();
        server.waitForFinished(5000);
    }
    return QString();
}

// Runs the event loop until `done`, at most `limitMs`; false when the time ran out.
bool runUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Every tile in view holds its cover's drawn copy (asked for by its first paint, decoded on the pool).
bool coversInViewReady(const std::vector<GameItem*>& items) {
    for (GameItem* tile : items) {
        const QtFcLabel* label = tile->coverLabel();
        if (!label->pictureReady() && label->isVisible() && !label->visibleRegion().isEmpty()) return false;
    }
    return true;
}

// Draws the view and waits until the covers in view have come in, then draws it with them.
bool drawWithCovers(QListWidget* list, const std::vector<GameItem*>& items) {
    list->repaint();
    const bool ready = runUntil([&] { return coversInViewReady(items); }, 60000);
    list->repaint();
    return ready;
}

struct Fill {
    double settledMs = -1;
    double scrolledMs = -1;
    double perTileKiB = -1;
    double keptPerTileKiB = -1;
};

// The page's list, as the category page makes and fills it.
Fill fillOnce(int tiles, const QString& base, QWidget& window) {
    DecodedPictures::clear();
    QCoreApplication::processEvents();
    const double before = residentMiB();
    QElapsedTimer t;
    t.start();
    auto* list = new QListWidget(&window);
    list->setViewMode(QListView::IconMode);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setSpacing(8);
    list->resize(window.size());
    std::vector<GameItem*> items;
    for (int i = 0; i < tiles; ++i) {
        db::Game row;
        row.id = 2000000 + i;
        row.name = "Game " + std::to_string(i);
        row.type = 1;
        row.icon = (base + QStringLiteral("/%1.png").arg(i)).toStdString();
        auto* tile = new GameItem();
        tile->coverLabel()->setPictureSize(QSize(70, 70));
        tile->setBadges({QStringLiteral("FC"), QStringLiteral("12M")});
        auto* item = new QListWidgetItem();
        item->setSizeHint(tile->size());
        tile->setDbGame(row);
        list->addItem(item);
        list->setItemWidget(item, tile);
        items.push_back(tile);
    }
    list->show();
    Fill fill;
    const bool delivered = runUntil(
        [&] {
            for (GameItem* tile : items)
                if (!tile->coverLabel()->hasPicture()) return false;
            return true;
        },
        60000);
    bool drawn = delivered && drawWithCovers(list, items);
    if (drawn) fill.settledMs = double(t.nsecsElapsed()) / 1e6;
    // Every tile drawn once with its cover: the view scrolled through, page by page.
    QScrollBar* bar = list->verticalScrollBar();
    for (int v = 0;; v += std::max(1, bar->pageStep())) {
        bar->setValue(std::min(v, bar->maximum()));
        drawn = drawWithCovers(list, items) && drawn;
        QCoreApplication::processEvents();
        if (v >= bar->maximum()) break;
    }
    if (drawn) fill.scrolledMs = double(t.nsecsElapsed()) / 1e6;
    fill.perTileKiB = (residentMiB() - before) * 1024.0 / tiles;
    // The covers' drawn copies alone: resident growth misses what pool threads' allocator arenas
    // hold over from an earlier round.
    fill.keptPerTileKiB = double(DecodedPictures::keptBytes()) / 1024.0 / tiles;
    delete list;
    QCoreApplication::processEvents();
    return fill;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir tmp;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    QDir().mkpath(dir);
    // The picture cache lives below the user's cache folder: the bench's own.
    qputenv("XDG_CACHE_HOME", (dir + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    UiResources::init();
    logInit(dir + QStringLiteral("/bench.log"));
    Handler::instance = new Handler();
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    THREAD_POOL = &pool;
    AppConfig config(dir + QStringLiteral("/config.ini"));
    AppConfig::instance = &config;
    QFile::remove(dir + QStringLiteral("/bench.db"));
    if (!DbUtil::init(dir + QStringLiteral("/bench.db"))) return 2;
    ZqUtil::applyTheme();
    DownloadItemMgr::init();
    bench::printMachine();
    bench::Verdict verdict;

    const QString covers = dir + QStringLiteral("/covers");
    QProcess server;
    const QString base = writeCovers(covers) ? startServer(server, covers) : QString();
    if (base.isEmpty()) {
        std::fprintf(stderr, "no static server for the covers (python3 -m http.server)\n");
        return 2;
    }
    QWidget window;
    window.resize(1200, 800);
    window.show();
    // The picture cache fetches every cover once; the rounds then find them in its folder.
    const Fill warmUp = fillOnce(kCovers, base, window);
    verdict.work(warmUp.settledMs >= 0, "the covers were fetched");

    for (const int tiles : {40, kCovers}) {
        std::vector<double> settled, scrolled, perTile, keptPerTile;
        for (int r = 0; r < rounds; ++r) {
            const Fill f = fillOnce(tiles, base, window);
            if (f.settledMs < 0) continue;
            settled.push_back(f.settledMs);
            scrolled.push_back(f.scrolledMs);
            perTile.push_back(f.perTileKiB);
            keptPerTile.push_back(f.keptPerTileKiB);
        }
        verdict.work(settled.size() == size_t(rounds),
                     std::to_string(tiles) + " tiles settled in every round");
        const auto line = [&](const char* what, const std::vector<double>& v, const char* unit) {
            const bench::Spread s = bench::spread(v);
            std::printf("%3d tiles  %-34s median %8.1f %s (min %8.1f, max %8.1f)\n", tiles, what, s.median,
                        unit, s.min, s.max);
            return s;
        };
        const bench::Spread s = line("settled (covers in, view drawn)", settled, "ms ");
        line("every tile drawn once (scrolled)", scrolled, "ms ");
        // Resident growth is printed for reference only: after the warm-up the allocator reuses what
        // an earlier round freed, so it hardly moves. The verdict is on what the tiles keep.
        line("resident added per tile", perTile, "KiB");
        const bench::Spread m = line("cover copies kept per tile", keptPerTile, "KiB");
        if (tiles == kCovers) {
            verdict.target("400 tiles settled (median)", s.median, 1000, true, "ms");
            verdict.target("cover copies kept per tile, all drawn (median)", m.median, 51.2, true, "KiB");
        }
    }
    server.kill();
    server.waitForFinished(5000);
    DbUtil::close();
    return verdict.exit();
}
