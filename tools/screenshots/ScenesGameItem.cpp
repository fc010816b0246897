// The store's game tiles in each state of their get/start button, and the details and source
// dialogs, filled from the local stand-in service with its generated pictures.

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>

#include "ScreenshotKit.h"
#include "db/DbConvert.h"
#include "db/DbUtil.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "records/DownloadUrl.h"
#include "standin/StandIn.h"
#include "ui/common/SignalMgr.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/GameItem.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/gameitem/SourceDialog.h"
#include "ui/mainwindow/MainWindow.h"

namespace {

using namespace shots;

db::Game dbGame(const standin::CatalogueGame& g) {
    db::Game out;
    out.id = g.id;
    out.name = g.name;
    out.type = 1;
    out.icon = "/pic/cover/" + std::to_string(g.id) + ".png";
    out.emu_type = g.platform->code;
    return out;
}

// A listed task of the game in `status`, `percent` of it fetched.
void listTask(int64_t id, const standin::CatalogueGame& g, int status, int percent) {
    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = int32_t(g.id);
    item->sourceId = int32_t(g.id);
    item->type = ITEM_GAME;
    item->urls.push_back({QStringLiteral("http://127.0.0.1/x"), 1000, percent * 10, 0});
    auto task = std::make_shared<DownloadTask>();
    task->id = id;
    task->name = QString::fromStdString(g.name);
    task->status = status;
    task->items.push_back(item);
    // Listed as it is, without a signal, as a restored task is.
    DownloadMgr::instance->restoreTasks({task});
}

void clearTasks() {
    for (const DownloadInfo& info : DownloadMgr::instance->snapshots()) DownloadMgr::removeTask(int(info.id));
}

void tiles(const QString& suffix) {
    Store& s = store();
    if (!s.ready) return fail(QStringLiteral("game tiles: no stand-in"));
    // The window makes the signal hub that tells the buttons which game runs.
    mainWindow();
    const auto& games = s.service.catalogue().games();
    struct State {
        int status;  // -1: no task
        int percent;
        bool installed;
        bool running;
    } states[] = {
        {-1, 0, false, false},     {IDLE, 0, false, false},       {DOWNLOADING, 45, false, false},
        {PAUSE, 70, false, false}, {UNZIPING, 100, false, false}, {INSTALLING, 100, false, false},
        {-1, 0, true, false},      {-1, 0, true, true},
    };
    QWidget* host = makeHost();
    auto* grid = new QGridLayout(host);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(16);
    // Two full rows as wide as the window of this pass: the tiles take the width that fills a row,
    // as the window's lists give their tiles.
    const int columns = int(std::size(states) + 1) / 2;
    const int tileWidth = (g_windowSize.width() - 48 - (columns - 1) * 16) / columns;
    int n = 0;
    uint64_t running = 0;
    for (const State& st : states) {
        const auto& g = games[std::size_t(n) % games.size()];
        db::Game row = dbGame(g);
        row.installed = st.installed;
        DbUtil::replace(row);
        if (st.status >= 0) listTask(100 + n, g, st.status, st.percent);
        if (st.running) running = uint64_t(g.id);
        auto* tile = new GameItem();
        tile->setTileWidth(tileWidth);
        tile->setDbGame(row);
        tile->setBadges({QString::fromLatin1(g.platform->name)});
        grid->addWidget(tile, n / columns, n % columns);
        ++n;
    }
    if (SignalMgr::instance) SignalMgr::instance->setRunningGame(running);
    host->window()->resize(g_windowSize.width(), host->window()->minimumSizeHint().height());
    host->window()->show();
    settle(1500);
    save(host->window()->grab(), QStringLiteral("game-tiles-") + suffix);
    if (SignalMgr::instance) SignalMgr::instance->setRunningGame(0);
    delete host->window();
    clearTasks();
}

void details(const QString& suffix) {
    Store& s = store();
    MainWindow* window = mainWindow();
    if (!s.ready || !window) return fail(QStringLiteral("game details: no stand-in"));
    const auto& games = s.service.catalogue().games();
    const auto& game = games[std::size_t(3) % games.size()];

    apifox::DownloadUrl reply;
    reply.source_data.address = "来源：佐卡演示镜像";
    reply.source_data.share_name = "来自演示用户的分享";
    // As the program opens it: from a tile, over the main window; then, as its get button asks, the
    // source dialog over both, for the game the details show (its size as they give it).
    grabModal(
        QStringLiteral("game-info-dialog-") + suffix,
        [&game, window] { GameInfoDialog::showGameInfo(uint64_t(game.id), window); },
        [&game, &reply, window, &suffix](QDialog& d) {
            auto& info = static_cast<GameInfoDialog&>(d);
            if (!waitFor([&] { return info.pictures().size() == game.screenshots; }, 8000))
                fail(QStringLiteral("game details: screenshots did not arrive"));
            settle(800);
            db::Game row;
            try {
                toDbGame(info.game(), row);
            } catch (const std::exception& e) {
                return fail(QStringLiteral("game details: no library row: ") + QString::fromUtf8(e.what()));
            }
            bool stacked = false;
            auto outer = ModalRunner::seam().exchange(ModalRunner::Runner([&](QDialog& source) {
                stacked = true;
                source.show();
                settle(900);
                save(grabOver(window, &source), QStringLiteral("source-dialog-") + suffix);
                source.hide();
                settle(200);
                return int(QDialog::Rejected);
            }));
            SourceDialog::confirm(reply, row, window);
            ModalRunner::seam().exchange(outer);
            if (!stacked) fail(QStringLiteral("source dialog: none opened"));
        });
}

}  // namespace

ZQ_SCENE("game-tiles", [](const QString& suffix, int) { tiles(suffix); });
ZQ_SCENE("game-info-dialog", [](const QString& suffix, int) { details(suffix); });
