// The category page with a full page of 40 tiles and its pager, filled from the local stand-in.

#include <QCoreApplication>
#include <QListWidget>
#include <QVBoxLayout>

#include "ScreenshotKit.h"
#include "base/AppConfig.h"
#include "ui/classify/ClassifyWidget.h"

namespace {

using namespace shots;

void categoryPage(const QString& suffix) {
    Store& s = store();
    if (!s.ready) return fail(QStringLiteral("category page: no stand-in"));
    const QString games = s.dir.filePath(QStringLiteral("games"));
    AppConfig::instance->update([&games](AppConfig::Values& v) { v.RomPath = games; });

    QWidget* host = makeHost();
    host->window()->resize(1240, 780);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new ClassifyWidget(host);
    layout->addWidget(page);
    host->window()->show();
    page->initData(nullptr);
    QCoreApplication::processEvents();
    page->on_btnReset_clicked();
    page->search(1);
    if (!waitFor([page] { return !page->searching() && page->resultList()->count() == 40; }, 10000))
        fail(QStringLiteral("category page: no full page of games"));
    settle(2000);  // the tiles' covers come through the picture cache
    save(host->window()->grab(), QStringLiteral("category-page-") + suffix);
    delete host->window();
}

}  // namespace

ZQ_SCENE("category-page", [](const QString& suffix, int) { categoryPage(suffix); });
