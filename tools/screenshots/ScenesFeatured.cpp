// The featured page in the main window, filled from the local stand-in service: at its top and
// scrolled to its end; and with the banners' request failed, so the banner's place shows its own
// failure and retry over the rest of the page.

#include <QScrollArea>
#include <QScrollBar>
#include <memory>
#include <string>

#include "ScreenshotKit.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "widgets/QtCarousel.h"

namespace {

using namespace shots;

// Fills the window's featured page again from the stand-in, the banners failing with
// `bannersFail`; false (with a failure counted) when the replies did not arrive.
bool refill(FeaturedWidget* page, bool bannersFail) {
    apifox::Featured data;
    apifox::CarouselResp carousel;
    QString bannerError;
    if (bannersFail) store().service.setFault(standin::Endpoint::AdList, standin::Fault::status(500));
    const int code = FeaturedWidget::fetchData(data, carousel, std::make_shared<std::string>(), &bannerError);
    if (bannersFail) store().service.clearFault(standin::Endpoint::AdList);
    if (code != 1) {
        fail(QStringLiteral("featured page: the stand-in's replies did not arrive"));
        return false;
    }
    const int banners = int(carousel.data.size());
    page->setData(std::move(data), std::move(carousel), bannerError);
    auto* wigBanner = page->findChild<QtCarousel*>(QStringLiteral("wigBanner"));
    if (!waitFor([wigBanner, banners] { return wigBanner->items().size() == banners; }, 10000))
        fail(QStringLiteral("featured page: the banners did not arrive"));
    page->initQr();
    settle(1500);  // the tiles' covers and the first banner
    mainWindow();  // holds the new banners on their first
    settle(200);
    return true;
}

void featured(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window || !showPage(0)) return;
    auto* page = window->findChild<FeaturedWidget*>(QStringLiteral("pageFeatured"));
    auto* scroll = page ? page->findChild<QScrollArea*>(QStringLiteral("scrollFeatured")) : nullptr;
    if (!scroll) return fail(QStringLiteral("featured page: not in the window"));
    QScrollBar* bar = scroll->verticalScrollBar();

    if (refill(page, false)) {
        bar->setValue(0);
        settle(200);
        save(window->grab(), QStringLiteral("featured-page-") + suffix);
        bar->setValue(bar->maximum());
        settle(600);  // the covers of the tiles that came into view
        save(window->grab(), QStringLiteral("featured-page-end-") + suffix);
        bar->setValue(0);
    }
    if (refill(page, true)) save(window->grab(), QStringLiteral("featured-page-banners-failed-") + suffix);
    // The later scenes find the page as the start-up left it.
    refill(page, false);
}

}  // namespace

ZQ_SCENE("store-featured-page", [](const QString& suffix, int) { featured(suffix); });
