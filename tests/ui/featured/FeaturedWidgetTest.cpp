// The featured page against the stand-in: its four lists and the carousel filled from the replies,
// the rank tabs, the banner clicks (details, an http page, nothing for any other address) and a
// failed request that leaves the page empty.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/GameItemScope.h"
#include "support/RecordingModal.h"
#include "support/RecordingOpener.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/gameitem/AbstractItem.h"
#include "ui/gameitem/NewItem.h"
#include "widgets/QtCarousel.h"
#include "widgets/QtStarRating.h"

using gameitemtest::Scope;
using gameitemtest::service;
using testenv::waitFor;

namespace {

// The page's scope: the stand-in, a download folder for the tiles' games, and the page filled the
// way the window's start-up fills it (initData on the pool).
struct Filled {
    Filled() {
        AppConfig::instance->update(
            [](AppConfig::Values& v) { v.RomPath = testenv::freshDir(QStringLiteral("roms")); });
    }

    // The code of initData, once the page has rebuilt itself on success.
    int fill() {
        bool rebuilt = false;
        const QMetaObject::Connection seen =
            QObject::connect(&page, &FeaturedWidget::httpSuccessful, &page, [&rebuilt] { rebuilt = true; });
        auto code = std::make_shared<std::atomic<int>>(-1);
        THREAD_POOL->start([p = &page, code] { *code = p->initData(std::make_shared<std::string>()); });
        EXPECT_TRUE(waitFor([&] { return *code != -1 && (*code != 1 || rebuilt); }));
        QObject::disconnect(seen);
        return *code;
    }
    bool waitForBanners() {
        return waitFor([&] { return carousel()->items().size() == int(page.carouselData().data.size()); });
    }

    QListWidget* list(const char* name) { return page.findChild<QListWidget*>(QLatin1String(name)); }
    QtCarousel* carousel() { return page.findChild<QtCarousel*>(QStringLiteral("wigBanner")); }
    // The game ids of a list's tiles, in order.
    std::vector<int64_t> ids(const char* name) {
        std::vector<int64_t> out;
        QListWidget* l = list(name);
        for (int i = 0; i < l->count(); ++i) {
            auto* tile = qobject_cast<AbstractItem*>(l->itemWidget(l->item(i)));
            out.push_back(tile && tile->dbGame() ? int64_t(tile->dbGame()->id) : -1);
        }
        return out;
    }

    Scope scope;
    FeaturedWidget page;
};

std::vector<int64_t> ids(const std::optional<std::vector<apifox::Game>>& games) {
    std::vector<int64_t> out;
    if (games)
        for (const auto& g : *games) out.push_back(std::stoll(g.gameid));
    return out;
}

}  // namespace

// Every banner the service sent is shown once, with its picture and its entry, in the service's
// order whatever order their pictures arrived in.
void expectEachBannerOnce(const QList<BannerItem>& items, const apifox::CarouselResp& sentData) {
    std::vector<std::string> shown, sent;
    for (const BannerItem& b : items) {
        EXPECT_FALSE(b.pixmap.isNull());
        shown.push_back(
            nlohmann::json::parse(b.userData.toString().toStdString()).at("img_url").get<std::string>());
    }
    for (const auto& ad : sentData.data) sent.push_back(ad.img_url);
    EXPECT_EQ(shown, sent);
}

TEST(FeaturedWidget, FillsItsListsAndCarouselFromTheService) {
    Filled f;
    ASSERT_EQ(f.fill(), 1);
    const apifox::Featured& data = f.page.featuredData();
    ASSERT_TRUE(data.game_list_totalhot && !data.game_list_totalhot->empty());
    EXPECT_EQ(f.ids("lstWeek"), ids(data.game_list_hot));
    EXPECT_EQ(f.ids("lstHot"), ids(data.game_list_totalhot));
    EXPECT_EQ(f.ids("lstZQ"), ids(data.game_list_recommend));
    EXPECT_EQ(f.ids("lstNew"), ids(data.game_list_new));
    EXPECT_FALSE(f.ids("lstNew").empty());

    // The newest tiles show the leading whole number of the rating as stars.
    QListWidget* fresh = f.list("lstNew");
    for (int i = 0; i < fresh->count(); ++i) {
        auto* tile = qobject_cast<NewItem*>(fresh->itemWidget(fresh->item(i)));
        ASSERT_NE(tile, nullptr);
        const std::string rating = (*data.game_list_new)[std::size_t(i)].rating.value_or("");
        int stars = 0;
        for (std::size_t k = 0; k < rating.size() && rating[k] >= '0' && rating[k] <= '9'; ++k)
            stars = stars * 10 + (rating[k] - '0');
        EXPECT_EQ(tile->rating()->rating(), stars) << rating;
    }

    // Every banner arrives, carrying its entry.
    ASSERT_FALSE(f.page.carouselData().data.empty());
    ASSERT_TRUE(f.waitForBanners());
    expectEachBannerOnce(f.carousel()->items(), f.page.carouselData());

    // The gamepad-shop picture comes from the store host.
    f.page.initQr();
    auto* qr = f.page.findChild<QLabel*>(QStringLiteral("lblQr"));
    ASSERT_NE(qr, nullptr);
    EXPECT_TRUE(waitFor([qr] { return !qr->pixmap().isNull(); }));
}

TEST(FeaturedWidget, ARebuildWhileBannersAreDecodedShowsEachBannerOnce) {
    Filled f;
    ASSERT_EQ(f.fill(), 1);
    ASSERT_EQ(f.fill(), 1);  // the first rebuild's pictures may still be on their way
    ASSERT_TRUE(f.waitForBanners());
    ASSERT_TRUE(testenv::waitForPool(THREAD_POOL));
    testenv::pumpFor(50);
    expectEachBannerOnce(f.carousel()->items(), f.page.carouselData());
    for (const BannerItem& b : f.carousel()->items())
        EXPECT_EQ(b.pixmap.size(), QSize(1120, 400)) << "drawn at twice the banner's size";
}

TEST(FeaturedWidget, RankTabsSwitchTheRankList) {
    Filled f;
    ASSERT_EQ(f.fill(), 1);
    const apifox::Featured& data = f.page.featuredData();
    const struct {
        const char* tab;
        const std::optional<std::vector<apifox::Game>>& games;
    } cases[] = {{"btnGrappleRank", data.game_list_fight},  {"btnShootRank", data.game_list_shoot},
                 {"btnRaceCarRank", data.game_list_racing}, {"btnMovementRank", data.game_list_action},
                 {"btnTotalRank", data.game_list_totalhot}, {"btnTotalRank", data.game_list_totalhot}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        ASSERT_TRUE(c.games && !c.games->empty());
        auto* tab = f.page.findChild<QToolButton*>(QLatin1String(c.tab));
        ASSERT_NE(tab, nullptr);
        tab->click();
        EXPECT_TRUE(tab->isChecked());
        EXPECT_EQ(f.ids("lstHot"), ids(c.games));
    }
    EXPECT_NE(ids(data.game_list_fight), ids(data.game_list_totalhot));
}

TEST(FeaturedWidget, BannerClicksOpenDetailsOrOnlyWebPages) {
    Filled f;
    ASSERT_EQ(f.fill(), 1);
    ASSERT_TRUE(f.waitForBanners());

    // The stand-in's banners: store games and one web page.
    std::optional<QVariant> gameBanner, webBanner;
    for (const BannerItem& b : f.carousel()->items()) {
        const auto j = nlohmann::json::parse(b.userData.toString().toStdString());
        (j.at("turn_type").get<int>() == 1 ? gameBanner : webBanner) = b.userData;
    }
    ASSERT_TRUE(gameBanner && webBanner);
    const std::string webUrl =
        nlohmann::json::parse(webBanner->toString().toStdString()).at("turn_url").get<std::string>();

    auto banner = [](nlohmann::json j) { return QVariant(QString::fromStdString(j.dump())); };
    const struct {
        const char* what;
        QVariant data;
        bool details;
        QString opened;
    } cases[] = {
        {"store game", *gameBanner, true, {}},
        {"web page", *webBanner, false, QString::fromStdString(webUrl)},
        {"local file",
         banner({{"img_url", "x"}, {"turn_type", 2}, {"turn_url", "file:///etc/passwd"}}),
         false,
         {}},
        {"other scheme",
         banner({{"img_url", "x"}, {"turn_type", 2}, {"turn_url", "ftp://example.com/a"}}),
         false,
         {}},
        {"web page without address", banner({{"img_url", "x"}, {"turn_type", 2}}), false, {}},
        {"game without id", banner({{"img_url", "x"}, {"turn_type", 1}}), false, {}},
        {"other kind",
         banner({{"img_url", "x"}, {"turn_type", 3}, {"turn_url", "https://example.com/"}}),
         false,
         {}},
        {"no data", QVariant(), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingModal modal;
        RecordingOpener opener;
        emit f.carousel()->clicked(0, c.data);
        // The details wait for their request: never inside the carousel's click.
        EXPECT_TRUE(modal.classNames().empty());
        if (c.details) {
            EXPECT_TRUE(testenv::waitFor([&modal] { return !modal.classNames().empty(); }));
        }
        EXPECT_EQ(modal.classNames(), c.details ? std::vector<QString>{QStringLiteral("GameInfoDialog")}
                                                : std::vector<QString>{});
        EXPECT_EQ(opener.opened(), c.opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(c.opened)});
    }

    // A web page the desktop opens nothing for: the user is told, with the address.
    RecordingOpener refusing(false);
    const std::size_t before = f.scope.toasts().size();
    emit f.carousel()->clicked(0, *webBanner);
    EXPECT_EQ(refusing.opened().size(), 1);
    ASSERT_EQ(f.scope.toasts().size(), before + 1);
    EXPECT_EQ(f.scope.toasts().back().kind, AppUtil2::Kind::Error);
    EXPECT_EQ(f.scope.toasts().back().text,
              QStringLiteral("没有程序能打开：") + QString::fromStdString(webUrl));
}

// Without the page's own reply there is nothing to show: the page stays empty and says why.
TEST(FeaturedWidget, AFailedRequestLeavesThePageEmpty) {
    for (const auto endpoint : {standin::Endpoint::PcIndex}) {
        SCOPED_TRACE(standin::endpointName(endpoint));
        Filled f;
        service().setFault(endpoint, standin::Fault::status(500));
        EXPECT_NE(f.fill(), 1);
        EXPECT_TRUE(waitFor([&] { return !f.scope.toasts().empty(); }));
        for (const char* name : {"lstWeek", "lstHot", "lstZQ", "lstNew"})
            EXPECT_EQ(f.list(name)->count(), 0) << name;
        EXPECT_TRUE(f.carousel()->items().isEmpty());
        ASSERT_FALSE(f.scope.toasts().empty());
        EXPECT_EQ(f.scope.toasts().back().kind, AppUtil2::Kind::Error);
    }
}

// Only the banners' request fails (an error, a dropped connection): the lists show what arrived, the
// banner's place shows its own failure with a retry, and the retry brings the banners once the
// service answers.
TEST(FeaturedWidget, AFailedCarouselShowsItsOwnRetryAndTheRestOfThePage) {
    for (const auto& fault : {standin::Fault::status(500), standin::Fault::dropped()}) {
        Filled f;
        service().setFault(standin::Endpoint::AdList, fault);
        ASSERT_EQ(f.fill(), 1);
        const apifox::Featured& data = f.page.featuredData();
        EXPECT_EQ(f.ids("lstWeek"), ids(data.game_list_hot));
        EXPECT_EQ(f.ids("lstNew"), ids(data.game_list_new));
        EXPECT_FALSE(f.ids("lstHot").empty());
        EXPECT_TRUE(f.scope.toasts().empty()) << "the page itself did not fail";

        auto* failure = f.page.findChild<QWidget*>(QStringLiteral("frmBannerFailure"));
        auto* retry = f.page.findChild<QPushButton*>(QStringLiteral("btnBannerRetry"));
        ASSERT_NE(failure, nullptr);
        ASSERT_NE(retry, nullptr);
        EXPECT_FALSE(failure->isHidden());
        EXPECT_TRUE(f.carousel()->isHidden());
        EXPECT_FALSE(f.page.findChild<QLabel*>(QStringLiteral("lblBannerFailure"))->text().isEmpty());

        // A retry that fails again keeps the failure and its retry.
        const std::size_t asked = service().requests(standin::Endpoint::AdList).size();
        retry->click();
        ASSERT_TRUE(waitFor([&] { return service().requests(standin::Endpoint::AdList).size() > asked; }));
        ASSERT_TRUE(waitFor([&] { return retry->isEnabled(); }));
        EXPECT_FALSE(failure->isHidden());

        service().clearFault(standin::Endpoint::AdList);
        retry->click();
        ASSERT_TRUE(waitFor([&] { return failure->isHidden(); }));
        EXPECT_FALSE(f.carousel()->isHidden());
        ASSERT_FALSE(f.page.carouselData().data.empty());
        ASSERT_TRUE(f.waitForBanners());
        expectEachBannerOnce(f.carousel()->items(), f.page.carouselData());
        EXPECT_EQ(f.ids("lstNew"), ids(data.game_list_new)) << "the lists stay as they were";
    }
}

namespace {

// The one gap between any two things side by side on the page.
constexpr int kGap = 16;

// A widget's place in the page's content.
QRect inContent(const QWidget* w, const QWidget* content) {
    return QRect(w->mapTo(content, QPoint(0, 0)), w->size());
}

// The tiles a list shows in its first row, in the content's terms, left to right.
std::vector<QRect> firstRowShown(QListWidget* list, const QWidget* content) {
    std::vector<QRect> row;
    const QRect shown = list->viewport()->rect();
    for (int i = 0; i < list->count(); ++i) {
        const QWidget* tile = list->itemWidget(list->item(i));
        if (!tile || !shown.contains(tile->geometry())) continue;
        if (tile->geometry().top() != list->itemWidget(list->item(0))->geometry().top()) continue;
        row.push_back(inContent(tile, content));
    }
    std::sort(row.begin(), row.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    return row;
}

// The page lies on one grid: every row (the banners' failure, the weekly tiles and the shop card,
// the rank tabs, the rank, recommended and newest tiles) starts at one left edge and ends at one
// right edge, and any two things side by side in a row are one gap (16 px) apart.
void expectOneGrid(FeaturedWidget& page, bool bannersFail) {
    const auto* content = page.findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents"));
    const auto* shop = page.findChild<QWidget*>(QStringLiteral("widget_3"));
    const auto* tabs = page.findChild<QWidget*>(QStringLiteral("frmTab"));
    const auto* failure = page.findChild<QWidget*>(QStringLiteral("frmBannerFailure"));
    auto list = [&page](const char* name) { return page.findChild<QListWidget*>(QLatin1String(name)); };
    const QRect shopCard = inContent(shop, content);
    const int right = shopCard.right();
    auto gapsAreOne = [](const std::vector<QRect>& row, const char* name) {
        for (std::size_t i = 1; i < row.size(); ++i)
            EXPECT_EQ(row[i].left() - row[i - 1].right() - 1, kGap) << name << " tile " << i;
    };

    const std::vector<QRect> week = firstRowShown(list("lstWeek"), content);
    ASSERT_FALSE(week.empty());
    const int left = week.front().left();
    gapsAreOne(week, "lstWeek");
    if (int(week.size()) < list("lstWeek")->count()) {
        EXPECT_EQ(shopCard.left() - week.back().right() - 1, kGap) << "the shop card";
    }
    EXPECT_EQ(inContent(tabs, content).left(), left) << "the rank tabs";
    if (bannersFail) {
        EXPECT_EQ(inContent(failure, content).left(), left) << "the banners' failure";
        EXPECT_EQ(inContent(failure, content).right(), right) << "the banners' failure";
    }

    const std::vector<QRect> newest = firstRowShown(list("lstNew"), content);
    ASSERT_FALSE(newest.empty());
    const bool beside = newest.front().top() < inContent(list("lstHot"), content).bottom();
    const bool newestFull = beside || int(newest.size()) < list("lstNew")->count();
    for (const char* name : {"lstHot", "lstZQ"}) {
        const std::vector<QRect> row = firstRowShown(list(name), content);
        ASSERT_FALSE(row.empty()) << name;
        EXPECT_EQ(row.front().left(), left) << name;
        gapsAreOne(row, name);
        const bool full = int(row.size()) < list(name)->count();
        if (full && beside) {
            EXPECT_EQ(newest.front().left() - row.back().right() - 1, kGap) << name << " to the newest";
        } else if (full) {
            EXPECT_EQ(row.back().right(), right) << name;
            // Below the lists, the newest rows stand in the lists' columns.
            if (newestFull) {
                EXPECT_EQ(newest.size(), row.size()) << name;
            }
        }
    }
    if (newestFull) {
        EXPECT_EQ(newest.back().right(), right) << "lstNew";
    }
    if (!beside) {
        EXPECT_EQ(newest.front().left(), left) << "lstNew";
        gapsAreOne(newest, "lstNew");
    }
}

}  // namespace

// The page resized across every width a window can give it, at heights around the page's own (where
// the scroll bar would come and go), with the banners shown and with their failure (a wrapped text)
// in their place: it survives, and at each width every list shows whole tiles only, the weekly list
// beside the shop card, and no list is wider than the page.
TEST(FeaturedWidget, EveryWidthShowsWholeTilesAndTheResizeEnds) {
    for (const bool bannersFail : {true, false}) {
        SCOPED_TRACE(bannersFail ? "banners failed" : "banners shown");
        Filled f;
        if (bannersFail) service().setFault(standin::Endpoint::AdList, standin::Fault::status(500));
        ASSERT_EQ(f.fill(), 1);
        service().clearFault(standin::Endpoint::AdList);
        // Shown and laid out at every size, but never drawn: drawing the page, up to 2560 px wide, at
        // each of the several hundred sizes was nearly all of the test's work (ten times the rest),
        // and on a loaded machine it took minutes (the raster engine's large fills wait for helper
        // threads). What is checked is the lay-out.
        f.page.setUpdatesEnabled(false);
        f.page.resize(1080, 800);
        f.page.show();
        QApplication::processEvents();
        auto* content = f.page.findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents"));
        auto* shop = f.page.findChild<QWidget*>(QStringLiteral("widget_3"));
        ASSERT_NE(content, nullptr);
        ASSERT_NE(shop, nullptr);
        const int contentHeight = content->sizeHint().height();
        const int least = std::max(f.page.minimumSizeHint().width(), 600);
        for (const int height : {contentHeight - 30, contentHeight + 30}) {
            // Wider and then narrower again: the page follows both ways.
            std::vector<int> widths;
            for (int width = least; width <= 2560; width += 37) widths.push_back(width);
            for (int width = 2560; width >= least; width -= 53) widths.push_back(width);
            for (const int width : widths) {
                SCOPED_TRACE(testing::Message() << width << " x " << height);
                f.page.resize(width, height);
                QApplication::processEvents();
                // A list lays its tiles out a little after its resize; that lay-out is what shows.
                for (const char* name : {"lstWeek", "lstHot", "lstZQ", "lstNew"})
                    f.list(name)->doItemsLayout();
                QApplication::processEvents();
                QListWidget* week = f.list("lstWeek");
                const QRect weekInContent(week->mapTo(content, QPoint(0, 0)), week->size());
                EXPECT_LE(weekInContent.right(), shop->geometry().left())
                    << "the weekly list meets the shop card";
                for (const char* name : {"lstWeek", "lstHot", "lstZQ", "lstNew"}) {
                    QListWidget* list = f.list(name);
                    const QRect inContent(list->mapTo(content, QPoint(0, 0)), list->size());
                    EXPECT_LE(inContent.right(), content->width()) << name;
                    // A tile the list shows at all it shows whole.
                    const QRect shown = list->viewport()->rect();
                    int firstRow = 0;
                    int rowLeft = shown.width(), rowRight = 0;
                    for (int i = 0; i < list->count(); ++i) {
                        const QRect tile = list->itemWidget(list->item(i))->geometry();
                        if (tile.intersects(shown)) {
                            EXPECT_TRUE(shown.contains(tile)) << name << " tile " << i;
                        }
                        if (tile.top() == list->itemWidget(list->item(0))->geometry().top()) {
                            ++firstRow;
                            rowLeft = std::min(rowLeft, tile.left());
                            rowRight = std::max(rowRight, tile.right());
                        }
                    }
                    // The row's tiles reach across the list: no more room beside them than the gap
                    // between two of them.
                    if (list != week && list->count() >= firstRow && firstRow > 0 &&
                        list->count() > firstRow) {
                        EXPECT_LE(rowLeft, 16) << name;
                        EXPECT_LE(shown.width() - 1 - rowRight, 16) << name;
                    }
                    // A row holds as many tiles as fit, at least 16 px apart: no empty room at its end.
                    if (list == week || list->count() == 0) continue;
                    const int tileWidth = list->itemWidget(list->item(0))->width();
                    const int fit = std::max(1, (shown.width() + 16) / (tileWidth + 16));
                    EXPECT_EQ(firstRow, std::min(list->count(), fit)) << name;
                }
                expectOneGrid(f.page, bannersFail);
                if (HasFailure()) return;
            }
        }
    }
}
