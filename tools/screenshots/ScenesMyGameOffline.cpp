// The my-games page in the main window while the service cannot be reached: its store games show the covers
// the picture cache holds from an earlier run, drawn through the tiles' own picture path (no picture is set
// by hand here), while every request to the service fails.

#include <vector>

#include "ScreenshotKit.h"
#include "app/ZqUtil.h"
#include "base/TimeUtil.h"
#include "db/DbUtil.h"
#include "picturecache/DownloadItemMgr.h"
#include "standin/Catalogue.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameItem.h"
#include "ui/mygame/MyGameWidget.h"
#include "widgets/QtFcLabel.h"

namespace {

using namespace shots;
using standin::Endpoint;

void myGamesOffline(const QString& suffix) {
    Store& s = store();
    if (!s.ready || !useLibrary(QStringLiteral("my-games-offline-") + suffix)) return;
    // Store games of the catalogue in the library, their covers fetched while the service answered.
    std::vector<db::Game> games;
    const int64_t now = TimeUtil::nowSeconds();
    for (const auto& g : s.service.catalogue().games()) {
        if (games.size() == 6) break;
        db::Game row;
        row.id = g.id;
        row.type = 1;
        row.emu_type = g.platform->code;
        row.name = g.name;
        row.icon = standin::Catalogue::coverPath(g);
        row.installed = true;
        row.update_time = now - 3600 * int64_t(games.size());
        DbUtil::replace(row);
        games.push_back(row);
    }
    int cached = 0;
    for (const db::Game& g : games)
        DownloadItemMgr::get(ZqUtil::imageUrl(g.icon))->into([&cached](const QString&) { ++cached; });
    if (!waitFor([&] { return cached == int(games.size()); }, 10000))
        return fail(QStringLiteral("my games offline: covers not cached"));
    waitFor([] { return DownloadItemMgr::itemCount() == 0; }, 5000);

    // Offline: every request to the service fails from here on.
    const std::vector<Endpoint> all = {Endpoint::Picture, Endpoint::GameInfo, Endpoint::ClientApi,
                                       Endpoint::PcIndex, Endpoint::GameList, Endpoint::AdList};
    standin::Fault down;
    down.dropConnection = true;
    for (Endpoint e : all) s.service.setFault(e, down);

    MainWindow* window = mainWindow();
    if (!window || !showPage(2)) return fail(QStringLiteral("my games offline: no main window"));
    MyGameWidget* page = window->myGamePage();
    waitFor([page] { return !page->busy(); }, 5000);
    page->loadGames();
    waitFor([page] { return !page->busy(); }, 5000);
    // Every cover drawn, each from the cache.
    const bool drawn = waitFor(
        [page, n = int(games.size())] {
            for (int i = 0; i < n; ++i) {
                MyGameItem* tile = page->tile(i);
                if (!tile || !tile->coverLabel() || !tile->coverLabel()->hasPicture()) return false;
            }
            return true;
        },
        10000);
    if (!drawn) fail(QStringLiteral("my games offline: a cover stayed blank"));
    settle(400);
    save(window->grab(), QStringLiteral("my-games-offline-") + suffix);

    showPage(0);
    for (Endpoint e : all) s.service.setFault(e, standin::Fault());
    useLibrary();
}

}  // namespace

ZQ_SCENE("my-games-offline", [](const QString& suffix, int) { myGamesOffline(suffix); });
