// The category page in the main window with a full page of 40 tiles and its pager, filled from the
// local stand-in as the navigation opens it.

#include <QCoreApplication>
#include <QListWidget>

#include "ScreenshotKit.h"
#include "base/AppConfig.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/mainwindow/MainWindow.h"

namespace {

using namespace shots;

void categoryPage(const QString& suffix) {
    Store& s = store();
    if (!s.ready) return fail(QStringLiteral("category page: no stand-in"));
    const QString games = s.dir.filePath(QStringLiteral("games"));
    AppConfig::instance->update([&games](AppConfig::Values& v) { v.RomPath = games; });

    MainWindow* window = mainWindow();
    if (!window || !showPage(1)) return;
    ClassifyWidget* page = window->classifyPage();
    if (!waitFor([page] { return !page->searching() && page->resultList()->count() == 40; }, 10000))
        fail(QStringLiteral("category page: no full page of games"));
    settle(2000);  // the tiles' covers come through the picture cache
    save(window->grab(), QStringLiteral("category-page-") + suffix);
    showPage(0);
}

}  // namespace

ZQ_SCENE("category-page", [](const QString& suffix, int) { categoryPage(suffix); });
ZQ_SCENE("category-page-least", [](const QString& suffix, int) { atLeastSize(suffix, categoryPage); });
