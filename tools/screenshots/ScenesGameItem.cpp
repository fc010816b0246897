// The store's game tiles in each state of their get/start button, and the details and source
// dialogs, filled from the local stand-in service with its generated pictures.

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <optional>

#include "ScreenshotKit.h"
#include "db/DbUtil.h"
#include "records/DownloadUrl.h"
#include "standin/StandIn.h"
#include "dialogs/ModalRunner.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/GameItem.h"
#include "ui/gameitem/NewItem.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/gameitem/SourceDialog.h"
#include "picturecache/DownloadItemMgr.h"
#include "download/DownloadMgr.h"
#include "webapi/ZQHttp.h"
#include "widgets/QtStarRating.h"

namespace {

using namespace shots;

// The service, a private library and picture cache, and a download manager without a worker, made
// once for the run.
struct Store {
    QTemporaryDir dir;
    standin::StandIn service;
    bool ready = false;
};

Store& store() {
    static Store* made = [] {
        auto* s = new Store();
        if (!s->dir.isValid() || !s->service.start()) return s;
        DbUtil::init(nullptr, s->dir.filePath(QStringLiteral("zoqari.db")));
        // The picture cache lives below the user's cache folder: point it into the run's own folder.
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(s->dir.filePath(QStringLiteral("cache"))));
        DownloadItemMgr::init();
        qputenv("XDG_CACHE_HOME", oldCache);
        const std::string base = s->service.baseUrl();
        for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            setenv(variable, base.c_str(), 1);
        ZQHttp::initHosts();
        DownloadMgr::instance = new DownloadMgr();
        DownloadMgr::instance->threadStarted = true;  // the tasks only stand still for the picture
        s->ready = true;
        return s;
    }();
    return *made;
}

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
    const auto& games = s.service.catalogue().games();
    struct State {
        int status;  // -1: no task
        int percent;
        bool installed;
    } states[] = {
        {-1, 0, false},     {IDLE, 0, false},       {DOWNLOADING, 45, false},
        {PAUSE, 70, false}, {UNZIPING, 100, false}, {INSTALLING, 100, false},
        {-1, 0, true},
    };
    QWidget* host = makeHost();
    auto* grid = new QGridLayout(host);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(16);
    int n = 0;
    for (const State& st : states) {
        const auto& g = games[std::size_t(n) % games.size()];
        db::Game row = dbGame(g);
        row.installed = st.installed;
        DbUtil::replace(row);
        if (st.status >= 0) listTask(100 + n, g, st.status, st.percent);
        auto* tile = new GameItem();
        tile->setDbGame(row);
        tile->setBadges({QString::fromLatin1(g.platform->name)});
        grid->addWidget(tile, n / 4, n % 4);
        ++n;
    }
    const auto& fresh = games[std::size_t(n) % games.size()];
    auto* newTile = new NewItem();
    newTile->setDbGame(dbGame(fresh));
    newTile->rating()->setRating(fresh.rating);
    grid->addWidget(newTile, n / 4, n % 4, Qt::AlignTop);
    host->window()->show();
    settle(1500);
    save(host->window()->grab(), QStringLiteral("game-tiles-") + suffix);
    delete host->window();
    clearTasks();
}

void details(const QString& suffix) {
    Store& s = store();
    if (!s.ready) return fail(QStringLiteral("game details: no stand-in"));
    const auto& games = s.service.catalogue().games();
    const auto& game = games[std::size_t(3) % games.size()];
    auto previous = ModalRunner::seam().exchange(ModalRunner::Runner([&game, suffix](QDialog& d) {
        auto& info = static_cast<GameInfoDialog&>(d);
        d.show();
        if (!waitFor([&] { return info.pictures().size() == game.screenshots; }, 8000))
            fail(QStringLiteral("game details: screenshots did not arrive"));
        settle(800);
        save(d.grab(), QStringLiteral("game-info-dialog-") + suffix);
        return int(QDialog::Rejected);
    }));
    QWidget* host = makeHost();
    host->window()->show();
    GameInfoDialog::showGameInfo(uint64_t(game.id), host);
    ModalRunner::seam().exchange(previous);

    apifox::DownloadUrl reply;
    reply.source_data.address = "来源：佐卡演示镜像";
    reply.source_data.share_name = "来自演示用户的分享";
    db::Game row = dbGame(game);
    row.size = "12.5";
    {
        // Gone before its parent window is deleted.
        SourceDialog source(reply, row, host);
        source.show();
        settle(1200);
        save(source.grab(), QStringLiteral("source-dialog-") + suffix);
    }
    delete host->window();
}

}  // namespace

ZQ_SCENE("game-tiles", [](const QString& suffix, int) { tiles(suffix); });
ZQ_SCENE("game-info-dialog", [](const QString& suffix, int) { details(suffix); });
