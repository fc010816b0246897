#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/ThemeSheet.h"
#include "support/Contrast.h"
#include "support/ScopedPalette.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "widgets/QtCarousel.h"

namespace {

// In RGB form, so that it compares equal to a pixel read back from a grab.
QColor colourOf(int i) {
    return QColor(QColor::fromHsv((i * 67) % 360, 255, 120).rgb());
}

// n items, each a plain picture of its own colour, with "item i" as user data.
QList<BannerItem> makeItems(int n) {
    QList<BannerItem> items;
    for (int i = 0; i < n; ++i) {
        QPixmap picture(40, 30);
        picture.fill(colourOf(i));
        items.append(
            BannerItem{picture, QStringLiteral("text %1").arg(i), QStringLiteral("item %1").arg(i), {}});
    }
    return items;
}

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The indexes reported by clicked for a release at each point, after a paint placed the pictures.
QList<int> clicksAt(QtCarousel& carousel, const QList<QPoint>& points) {
    (void)carousel.grab();
    QSignalSpy spy(&carousel, &QtCarousel::clicked);
    QList<int> out;
    for (const QPoint& p : points) {
        spy.clear();
        sendMouse(&carousel, QEvent::MouseButtonRelease, p);
        if (spy.size() != 1) {
            out.append(spy.isEmpty() ? -1 : -100 - int(spy.size()));  // none, or several
            continue;
        }
        EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("item %1").arg(spy.at(0).at(0).toInt()));
        out.append(spy.at(0).at(0).toInt());
    }
    return out;
}

QTimer* timerOf(QtCarousel& carousel) {
    return carousel.findChild<QTimer*>();
}

}  // namespace

TEST(QtCarousel, SetItemsShowsTheFirstItemSoonThenEachTickAdvancesAndWraps) {
    QtCarousel carousel;
    QSignalSpy changed(&carousel, &QtCarousel::changed);
    carousel.setItems(makeItems(3));
    EXPECT_EQ(carousel.currentIndex(), -1);
    EXPECT_EQ(timerOf(carousel)->interval(), 10);
    ASSERT_TRUE(testenv::waitFor([&] { return carousel.currentIndex() == 0; }));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(1).toString(), QStringLiteral("item 0"));
    EXPECT_TRUE(timerOf(carousel)->isActive());
    EXPECT_EQ(timerOf(carousel)->interval(), carousel.interval());

    QList<int> seen;
    for (int i = 0; i < 4; ++i) {
        carousel.onTimeout();
        seen.append(carousel.currentIndex());
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 0, 1}));
    EXPECT_EQ(changed.size(), 5);

    carousel.clear();
    EXPECT_EQ(carousel.currentIndex(), -1);
    EXPECT_TRUE(carousel.items().isEmpty());
    EXPECT_FALSE(timerOf(carousel)->isActive());
}

TEST(QtCarousel, WithLoopOffTheTickAfterTheLastItemShowsNothing) {
    QtCarousel carousel;
    carousel.resize(200, 100);
    carousel.setDisplayMode(QtCarousel::Single);
    carousel.setArrowMode(QtCarousel::ArrowsNever);
    carousel.setLoop(false);
    carousel.setItems(makeItems(3));
    for (int i = 0; i < 3; ++i) carousel.onTimeout();
    ASSERT_EQ(carousel.currentIndex(), 2);
    EXPECT_EQ(carousel.grab().toImage().pixelColor(100, 40), colourOf(2));

    QSignalSpy changed(&carousel, &QtCarousel::changed);
    carousel.onTimeout();
    EXPECT_EQ(carousel.currentIndex(), -1);
    EXPECT_TRUE(changed.isEmpty());
    const QImage after = carousel.grab().toImage();
    for (int i = 0; i < 3; ++i) EXPECT_NE(after.pixelColor(100, 40), colourOf(i));
    EXPECT_EQ(clicksAt(carousel, {QPoint(100, 40)}), QList<int>{-1});
}

TEST(QtCarousel, WithAutoPlayOffOneItemShowsAndNothingMovesByItself) {
    QtCarousel carousel;
    carousel.setAutoPlay(false);
    carousel.setItems(makeItems(3));
    ASSERT_TRUE(testenv::waitFor([&] { return carousel.currentIndex() == 0; }));
    EXPECT_FALSE(timerOf(carousel)->isActive());

    // Keys and arrows still move it, wrapping both ways.
    QKeyEvent left(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&carousel, &left);
    EXPECT_EQ(carousel.currentIndex(), 2);
    QKeyEvent right(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&carousel, &right);
    EXPECT_EQ(carousel.currentIndex(), 0);
    carousel.resize(300, 120);
    sendMouse(&carousel, QEvent::MouseButtonRelease, carousel.rightArrowRect().center());
    EXPECT_EQ(carousel.currentIndex(), 1);
    sendMouse(&carousel, QEvent::MouseButtonRelease, carousel.leftArrowRect().center());
    EXPECT_EQ(carousel.currentIndex(), 0);
    EXPECT_FALSE(timerOf(carousel)->isActive());
}

TEST(QtCarousel, PrevBeforeAnythingIsShownGoesToTheLastItem) {
    QtCarousel carousel;
    QSignalSpy changed(&carousel, &QtCarousel::changed);
    carousel.prev();  // no items: nothing
    carousel.next();
    EXPECT_EQ(carousel.currentIndex(), -1);
    EXPECT_TRUE(changed.isEmpty());

    carousel.setItems(makeItems(4));
    carousel.prev();
    EXPECT_EQ(carousel.currentIndex(), 3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(1).toString(), QStringLiteral("item 3"));

    carousel.clear();
    carousel.setItems(makeItems(4));
    carousel.next();
    EXPECT_EQ(carousel.currentIndex(), 0);
}

TEST(QtCarousel, HoveringAnIndicatorBarShowsItsItem) {
    const testenv::ScopedPalette palette({{QStringLiteral("banner-indicator"), QStringLiteral("#ffffff")}});
    QtCarousel carousel;
    carousel.resize(300, 120);
    carousel.setDisplayMode(QtCarousel::Single);
    carousel.setItems(makeItems(5));
    carousel.onTimeout();
    QSignalSpy changed(&carousel, &QtCarousel::changed);
    sendMouse(&carousel, QEvent::MouseMove, carousel.indicatorRect(3).center());
    EXPECT_EQ(carousel.currentIndex(), 3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 3);
    EXPECT_EQ(changed.at(0).at(1).toString(), QStringLiteral("item 3"));

    // Five bars of 16 x 4, 4 px apart, centred 10 px above the bottom; the current one opaque.
    EXPECT_EQ(carousel.indicatorRect(0), QRect((300 - 100 + 4) / 2, 110, 16, 4));
    EXPECT_EQ(carousel.indicatorRect(4).left() - carousel.indicatorRect(3).left(), 20);
    const QImage shot = carousel.grab().toImage();
    EXPECT_EQ(shot.pixelColor(carousel.indicatorRect(3).center()), QColor(Qt::white));
    EXPECT_NE(shot.pixelColor(carousel.indicatorRect(1).center()), QColor(Qt::white));
    EXPECT_NE(shot.pixelColor(carousel.indicatorRect(1).center()), colourOf(3));
}

TEST(QtCarousel, AClickReachesOnlyTheTopmostCard) {
    QtCarousel carousel;
    carousel.resize(400, 200);
    carousel.setItems(makeItems(4));
    carousel.onTimeout();  // item 0 in the centre, 3 at the left, 1 at the right
    // The centre card spans x 100-299; the side cards stick out a quarter width each side and lie
    // under it where they overlap.
    EXPECT_EQ(clicksAt(carousel, {QPoint(60, 30), QPoint(150, 30), QPoint(250, 30), QPoint(340, 30),
                                  QPoint(200, 5), QPoint(60, 5)}),
              (QList<int>{3, 0, 0, 1, 0, -1}));
    EXPECT_EQ(carousel.items().at(3).rect, QRect(0, 16, 200, 168));

    carousel.setDisplayMode(QtCarousel::Row);  // without an item size: the cards side by side
    EXPECT_EQ(clicksAt(carousel, {QPoint(150, 100), QPoint(320, 100), QPoint(90, 100)}),
              (QList<int>{0, 1, -1}));
}

TEST(QtCarousel, EveryDrawnItemTakesClicks) {
    QtCarousel carousel;
    carousel.resize(400, 60);
    carousel.setDisplayMode(QtCarousel::Row);
    carousel.setArrowMode(QtCarousel::ArrowsNever);  // they would lie over the outer cards
    carousel.setAlignment(Qt::AlignCenter);
    carousel.setItemSize(QSize(40, 30));
    EXPECT_EQ(carousel.height(), 30);
    carousel.setIndicatorInside(false);
    EXPECT_EQ(carousel.height(), 46);
    carousel.setItems(makeItems(4));
    carousel.onTimeout();
    // All four fit: the list in its order, 56 px steps from x 96, and it stays so as the show moves.
    const QList<QPoint> row{QPoint(100, 10), QPoint(160, 10), QPoint(220, 10), QPoint(280, 10),
                            QPoint(145, 10), QPoint(50, 10),  QPoint(190, 40)};
    EXPECT_EQ(clicksAt(carousel, row), (QList<int>{0, 1, 2, 3, -1, -1, -1}));
    carousel.onTimeout();
    EXPECT_EQ(clicksAt(carousel, row), (QList<int>{0, 1, 2, 3, -1, -1, -1}));

    // Justified, the row spreads over the width instead.
    carousel.setAlignment(Qt::AlignJustify);
    EXPECT_EQ(clicksAt(carousel,
                       {QPoint(20, 10), QPoint(140, 10), QPoint(260, 10), QPoint(380, 10), QPoint(80, 10)}),
              (QList<int>{0, 1, 2, 3, -1}));

    // Too narrow for all: the current card (now 1) in the middle, one neighbour each side with the
    // gap narrowed to 14 px (x 0-39, 54-93, 108-147), and the neighbours follow the current one.
    carousel.setAlignment(Qt::AlignCenter);
    carousel.resize(150, 46);
    const QList<QPoint> narrow{QPoint(20, 10), QPoint(70, 10), QPoint(120, 10), QPoint(100, 10)};
    EXPECT_EQ(clicksAt(carousel, narrow), (QList<int>{0, 1, 2, -1}));
    carousel.onTimeout();
    EXPECT_EQ(clicksAt(carousel, narrow), (QList<int>{1, 2, 3, -1}));
}

// Whatever the count and the width, a row never shows one picture in two places, and shows every
// picture that fits: the whole list when it fits (the gap may narrow to half the spacing), else as
// many whole cards round the current one as fit evenly on both sides.
TEST(QtCarousel, ARowShowsEachPictureAtMostOnceAndAllThatFit) {
    constexpr int kWide = 40;
    constexpr int kHalfSpacing = 8;
    for (const Qt::Alignment alignment : {Qt::Alignment(Qt::AlignCenter), Qt::Alignment(Qt::AlignJustify)}) {
        for (int n = 1; n <= 5; ++n) {
            const int exact = n * kWide + (n - 1) * 16;
            const int narrowed = n * kWide + (n - 1) * kHalfSpacing;
            for (const int width : {400, exact, narrowed, narrowed - 1, 100, 60}) {
                if (width < kWide) continue;
                SCOPED_TRACE(testing::Message()
                             << n << " items in " << width << " px, alignment " << int(alignment));
                QtCarousel carousel;
                carousel.resize(width, 60);
                carousel.setDisplayMode(QtCarousel::Row);
                carousel.setAlignment(alignment);
                carousel.setItemSize(QSize(kWide, 30));
                carousel.setIndicatorInside(false);
                carousel.setAutoPlay(false);
                carousel.setArrowMode(QtCarousel::ArrowsNever);  // a click on a card reaches the card
                carousel.setItems(makeItems(n));
                const int fits = (width + kHalfSpacing) / (kWide + kHalfSpacing);
                const int expected = n <= fits ? n : fits - (fits + 1) % 2;  // an odd count round the current
                for (int current = 0; current < n; ++current) {
                    SCOPED_TRACE(testing::Message() << "current " << current);
                    carousel.onTimeout();
                    ASSERT_EQ(carousel.currentIndex(), current);
                    // The runs of each picture's colour across the row, seen in what was drawn.
                    const QImage shot = carousel.grab().toImage();
                    QVector<QVector<QPair<int, int>>> runs(n);
                    int at = -1;
                    for (int x = 0; x < shot.width(); ++x) {
                        int here = -1;
                        for (int i = 0; i < n; ++i)
                            if (shot.pixelColor(x, 15) == colourOf(i)) here = i;
                        if (here != -1 && here != at) runs[here].append({x, x});
                        if (here != -1) runs[here].last().second = x;
                        at = here;
                    }
                    int shown = 0;
                    QList<QPoint> centres;
                    QList<int> owners;
                    for (int i = 0; i < n; ++i) {
                        const QRect rect = carousel.items().at(i).rect;
                        ASSERT_LE(runs[i].size(), 1) << "item " << i << " drawn twice";
                        EXPECT_EQ(rect.isValid(), runs[i].size() == 1) << "item " << i;
                        if (runs[i].isEmpty()) continue;
                        ++shown;
                        EXPECT_EQ(runs[i][0], qMakePair(rect.left(), rect.right()))
                            << "item " << i << " whole";
                        EXPECT_EQ(rect.width(), kWide);
                        centres.append(QPoint(rect.center().x(), 15));
                        owners.append(i);
                    }
                    EXPECT_EQ(shown, expected);
                    if (shown == n) {  // the whole list as one row, centred
                        const int left = carousel.items().first().rect.left();
                        const int right = width - 1 - carousel.items().last().rect.right();
                        EXPECT_GE(left, 0);
                        EXPECT_LE(std::abs(left - right), 1) << left << " | " << right;
                    }
                    EXPECT_TRUE(carousel.items().at(current).rect.isValid()) << "the current one shows";
                    EXPECT_EQ(clicksAt(carousel, centres), owners);
                }
            }
        }
    }
}

// A row of cards at rest shows whole cards only, however wide it is: as many pairs beside the
// current card as fit (the gap narrows a little for one pair more), none cut at the content's edge.
TEST(QtCarousel, ARowShowsWholeCardsOnly) {
    const struct {
        int width;
        int cards;
    } rows[] = {{520, 1}, {600, 1}, {690, 3}, {696, 3}, {760, 3}, {1000, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        QtCarousel carousel;
        carousel.setDisplayMode(QtCarousel::Row);
        carousel.setAlignment(Qt::AlignCenter);
        carousel.setArrowsInside(false);
        carousel.setMaxVisible(3);
        carousel.setIndicatorInside(false);
        carousel.setAutoPlay(false);
        carousel.setItemSize(QSize(180, 120));
        carousel.resize(row.width, carousel.height());
        carousel.setItems(makeItems(5));
        carousel.onTimeout();
        (void)carousel.grab();
        const QRect content = carousel.contentRect();
        int shown = 0;
        for (const BannerItem& item : carousel.items()) {
            if (!item.rect.isValid()) continue;
            ++shown;
            EXPECT_TRUE(content.contains(item.rect)) << item.rect.left() << ".." << item.rect.right()
                                                     << " in " << content.left() << ".." << content.right();
        }
        EXPECT_EQ(shown, row.cards);
    }
}

namespace {

using testenv::contrast;
using testenv::strongestContrast;

}  // namespace

// The arrows are plainly seen over any picture in both themes: the arrow against its disc, and the
// disc (or its ring) against the picture around it.
TEST(QtCarousel, TheArrowsStandOutOverAnyPicture) {
    UiResources::init();
    for (const char* root : {":/theme/night", ":/theme/dark"}) {
        QString text;
        {
            QFile file(QString::fromLatin1(root) + QStringLiteral("/palette.css"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << root;
            text = QString::fromUtf8(file.readAll());
        }
        const testenv::ScopedPalette palette(ThemeSheet::parsePalette(text));
        for (const QColor picture : {QColor(Qt::white), QColor(Qt::black), QColor(128, 128, 128),
                                     QColor(0xf0, 0xd0, 0x40), QColor(0x20, 0x30, 0x90)}) {
            SCOPED_TRACE(testing::Message() << root << " over " << picture.name().toStdString());
            QtCarousel carousel;
            carousel.resize(300, 120);
            carousel.setDisplayMode(QtCarousel::Row);
            carousel.setArrowMode(QtCarousel::ArrowsAlways);
            carousel.setAutoFillBackground(true);
            QPalette back = carousel.palette();
            back.setColor(QPalette::Window, picture);
            carousel.setPalette(back);
            QList<BannerItem> items;
            for (int i = 0; i < 3; ++i) {
                QPixmap pixmap(40, 30);
                pixmap.fill(picture);
                items.append(BannerItem{pixmap, QString(), QString(), {}});
            }
            carousel.setItems(items);
            const QImage shot = carousel.grab().toImage();
            for (const QRect& square : {carousel.leftArrowRect(), carousel.rightArrowRect()}) {
                const QColor around = shot.pixelColor(square.left() - 3, square.center().y());
                const QColor disc = shot.pixelColor(square.center() + QPoint(0, 11));
                EXPECT_GE(strongestContrast(shot, square.adjusted(12, 12, -12, -12), disc), 4.5) << "the arrow on its disc";
                EXPECT_GE(strongestContrast(shot, square, around), 3.0) << "the disc against the picture";
            }
        }
    }
}

// Bars and arrows show only where they move something: a row that holds the whole list stands
// still, so with no current picture marked it shows neither and a click where an arrow would be
// moves nothing; a longer row, or a still one that dims all but the current picture, keeps both.
TEST(QtCarousel, BarsAndArrowsShowOnlyWhereTheyMoveSomething) {
    const testenv::ScopedPalette palette({{QStringLiteral("banner-indicator"), QStringLiteral("#ffffff")},
                                          {QStringLiteral("banner-arrow"), QStringLiteral("#ffffff")},
                                          {QStringLiteral("banner-arrow-disc"), QStringLiteral("#000000")}});
    const struct {
        int items;
        bool dimmed;
        bool controls;
    } rows[] = {{1, false, false}, {2, false, false}, {3, false, false},
                {4, false, true},  {5, false, true},  {3, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.items << " items, dimmed " << row.dimmed);
        QtCarousel carousel;
        carousel.setDisplayMode(QtCarousel::Row);
        carousel.setAlignment(Qt::AlignCenter);
        carousel.setArrowsInside(false);
        carousel.setArrowMode(QtCarousel::ArrowsAlways);
        carousel.setMaxVisible(3);
        carousel.setIndicatorInside(false);
        carousel.setAutoPlay(false);
        if (row.dimmed) carousel.setDimOpacity(0.3f);
        carousel.setItemSize(QSize(180, 120));
        carousel.resize(696, carousel.height());
        carousel.setAutoFillBackground(true);
        QPalette back = carousel.palette();
        back.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        carousel.setPalette(back);
        carousel.setItems(makeItems(row.items));
        carousel.onTimeout();
        ASSERT_EQ(carousel.currentIndex(), 0);
        EXPECT_EQ(carousel.hasControls(), row.controls);

        const QImage shot = carousel.grab().toImage();
        const QColor plain(0x80, 0x80, 0x80);
        bool barSeen = false;
        for (int i = 0; i < row.items; ++i)
            if (shot.pixelColor(carousel.indicatorRect(i).center()) != plain) barSeen = true;
        EXPECT_EQ(barSeen, row.controls && row.items > 0) << "indicator bars";
        for (const QRect& square : {carousel.leftArrowRect(), carousel.rightArrowRect()})
            EXPECT_EQ(shot.pixelColor(square.center() + QPoint(0, 11)) != plain, row.controls)
                << "arrow disc";

        sendMouse(&carousel, QEvent::MouseButtonRelease, carousel.rightArrowRect().center());
        EXPECT_EQ(carousel.currentIndex(), row.controls ? 1 : 0) << "a click on the right arrow";
        sendMouse(&carousel, QEvent::MouseMove, carousel.indicatorRect(row.items - 1).center());
        EXPECT_EQ(carousel.currentIndex(), row.controls ? row.items - 1 : 0) << "hovering the last bar";
    }
}
