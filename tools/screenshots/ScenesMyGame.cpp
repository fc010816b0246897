// The my-games page in the main window with a library of store and imported games on several
// platforms, ordered by time.

#include <QPixmap>
#include <memory>

#include "ScreenshotKit.h"
#include "base/AppPaths.h"
#include "base/TimeUtil.h"
#include "db/DbUtil.h"
#include "records/EmuType.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameItem.h"
#include "ui/mygame/MyGameWidget.h"
#include "widgets/QtFcLabel.h"

namespace {

using namespace shots;

void myGamesPage(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    // A library of the scene's own.
    if (!useLibrary(QStringLiteral("my-games-") + suffix)) return;
    struct Row {
        int64_t id;
        int type;
        int emuType;
        const char* name;
    };
    const Row rows[] = {
        {1000101, 1, EmuType::PS, "Star Courier"},
        {1000102, 1, EmuType::GBA, "Harbor Lights Adventure Deluxe Edition"},
        {3, 2, EmuType::FC, "Moonlit Rally"},
        {1000104, 1, EmuType::SFC, "Copper Knights 2"},
        {5, 2, EmuType::GBA, "Pixel Orchard"},
        {1000106, 1, EmuType::N64, "Thunder Bay Racing"},
        {7, 2, EmuType::PS, "Sky Garden Tales"},
        {1000108, 1, EmuType::NDS, "Copper Knights 10"},
    };
    const int64_t now = TimeUtil::nowSeconds();
    int order = 0;
    for (const Row& r : rows) {
        db::Game g;
        g.id = r.id;
        g.type = r.type;
        g.emu_type = r.emuType;
        g.name = r.name;
        g.installed = true;
        g.update_time = now - 3600 * order++;
        DbUtil::replace(g);
    }

    showPage(2);
    MyGameWidget* page = window->myGamePage();
    waitFor([page] { return !page->busy(); }, 5000);
    page->loadGames();
    waitFor([page] { return !page->busy(); }, 5000);
    settle(200);
    for (int i = 0; i < int(page->shownGameIds().size()); ++i) {
        MyGameItem* tile = page->tile(i);
        if (!tile || !tile->coverLabel()) continue;
        tile->coverLabel()->setPixmap(coverPicture(tile->fullName(), (i * 53) % 360, 160));
    }
    settle(300);
    save(window->grab(), QStringLiteral("my-games-page-") + suffix);

    showPage(0);
    useLibrary();
}

}  // namespace

ZQ_SCENE("my-games-page", [](const QString& suffix, int) { myGamesPage(suffix); });
