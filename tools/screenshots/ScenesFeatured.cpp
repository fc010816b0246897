// The featured page filled from the local stand-in service. Named so that it runs after the game
// tile scenes, whose service, library and picture cache it shares.

#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "ScreenshotKit.h"
#include "ui/featured/FeaturedWidget.h"
#include "base/AppConfig.h"
#include "picturecache/DownloadItemMgr.h"
#include "widgets/QtCarousel.h"

namespace {

using namespace shots;

void featured(const QString& suffix) {
    if (!DownloadItemMgr::initialized()) {
        fail(QStringLiteral("featured page: no stand-in service or picture cache"));
        return;
    }
    QTemporaryDir games;
    AppConfig::instance->update([&games](AppConfig::Values& v) { v.RomPath = games.path(); });
    QWidget* host = makeHost();
    host->window()->resize(1100, 1560);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new FeaturedWidget(host);
    layout->addWidget(page);
    host->window()->show();

    apifox::Featured data;
    apifox::CarouselResp carousel;
    if (FeaturedWidget::fetchData(data, carousel, std::make_shared<std::string>()) != 1) {
        fail(QStringLiteral("featured page: the stand-in's replies did not arrive"));
        delete host->window();
        return;
    }
    const int banners = int(carousel.data.size());
    page->setData(std::move(data), std::move(carousel));
    auto* wigBanner = page->findChild<QtCarousel*>(QStringLiteral("wigBanner"));
    if (!waitFor([wigBanner, banners] { return wigBanner->items().size() == banners; }, 10000))
        fail(QStringLiteral("featured page: the banners did not arrive"));
    page->initQr();
    settle(1500);  // the tiles' covers and the first banner
    save(host->window()->grab(), QStringLiteral("featured-page-") + suffix);
    delete host->window();
}

}  // namespace

ZQ_SCENE("store-featured-page", [](const QString& suffix, int) { featured(suffix); });
