// The featured page filled from the local stand-in service.

#include <QVBoxLayout>
#include <memory>
#include <string>

#include "ScreenshotKit.h"
#include "base/AppConfig.h"
#include "ui/featured/FeaturedWidget.h"
#include "widgets/QtCarousel.h"

namespace {

using namespace shots;

// The page as the window shows it; with `bannersFail` the banners' request fails, so the banner's
// place shows its own failure and retry over the rest of the page.
void featured(const QString& suffix, bool bannersFail) {
    if (!store().ready) {
        fail(QStringLiteral("featured page: no stand-in service"));
        return;
    }
    const QString games = store().dir.filePath(QStringLiteral("games"));
    AppConfig::instance->update([&games](AppConfig::Values& v) { v.RomPath = games; });
    QWidget* host = makeHost();
    // The page as wide as it is in the window of this pass (less the navigation column), and as
    // high as it is in whole.
    const int width = g_windowSize.width() - 200;
    host->window()->resize(width, 1600);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new FeaturedWidget(host);
    layout->addWidget(page);
    host->window()->show();

    apifox::Featured data;
    apifox::CarouselResp carousel;
    QString bannerError;
    if (bannersFail) store().service.setFault(standin::Endpoint::AdList, standin::Fault::status(500));
    const int code = FeaturedWidget::fetchData(data, carousel, std::make_shared<std::string>(), &bannerError);
    if (bannersFail) store().service.clearFault(standin::Endpoint::AdList);
    if (code != 1) {
        fail(QStringLiteral("featured page: the stand-in's replies did not arrive"));
        delete host->window();
        return;
    }
    const int banners = int(carousel.data.size());
    page->setData(std::move(data), std::move(carousel), bannerError);
    auto* wigBanner = page->findChild<QtCarousel*>(QStringLiteral("wigBanner"));
    if (!waitFor([wigBanner, banners] { return wigBanner->items().size() == banners; }, 10000))
        fail(QStringLiteral("featured page: the banners did not arrive"));
    page->initQr();
    settle(300);
    if (auto* content = page->findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents")))
        host->window()->resize(width, content->minimumSizeHint().height() + 40);
    settle(1500);  // the tiles' covers and the first banner
    const QString name =
        bannersFail ? QStringLiteral("featured-page-banners-failed-") : QStringLiteral("featured-page-");
    save(host->window()->grab(), name + suffix);
    delete host->window();
}

}  // namespace

ZQ_SCENE("store-featured-page", [](const QString& suffix, int) {
    featured(suffix, false);
    featured(suffix, true);
});
