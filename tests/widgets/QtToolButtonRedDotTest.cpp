#include <gtest/gtest.h>

#include <QImage>

#include "app/ThemeSheet.h"
#include "widgets/QtToolButtonRedDot.h"

namespace {

int redPixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++n;
        }
    return n;
}

}  // namespace

TEST(QtToolButtonRedDot, DotRectFollowsAlignmentMarginAndSize) {
    struct Case {
        Qt::Alignment alignment;
        QSize dotSize;
        QRect expected;
    };
    // A 60 x 35 button: the default badge is a square of 3 * 35 / 7 = 15.
    const Case cases[] = {
        {Qt::AlignRight | Qt::AlignTop, QSize(-1, -1), QRect(43, 2, 15, 15)},
        {Qt::AlignLeft | Qt::AlignBottom, QSize(-1, -1), QRect(2, 18, 15, 15)},
        {Qt::AlignCenter, QSize(-1, -1), QRect(22, 10, 15, 15)},
        {Qt::AlignRight | Qt::AlignVCenter, QSize(20, 10), QRect(38, 13, 20, 10)},
        {Qt::AlignLeft | Qt::AlignTop, QSize(-1, 8), QRect(2, 2, 15, 15)},
    };
    for (const Case& c : cases) {
        QtToolButtonRedDot button;
        button.resize(60, 35);
        button.setDotAlignment(c.alignment);
        button.setDotSize(c.dotSize);
        EXPECT_EQ(button.dotRect(), c.expected) << int(c.alignment);
    }
}

TEST(QtToolButtonRedDot, DrawsTheBadgeOnlyForAPositiveCount) {
    // The badge takes its colours from the theme.
    ThemeSheet::setCurrent({{QStringLiteral("count-badge"), QStringLiteral("#ff0000")},
                            {QStringLiteral("count-badge-text"), QStringLiteral("#ffffff")}});
    QtToolButtonRedDot button;
    button.resize(70, 70);
    const QRect dot = button.dotRect();
    EXPECT_EQ(dot, QRect(38, 2, 30, 30));
    for (const int none : {0, -3}) {
        button.setCount(none);
        EXPECT_EQ(redPixels(button.grab().toImage(), button.rect()), 0) << none;
    }
    button.setCount(12);
    EXPECT_EQ(button.dotRect(), dot);  // sized by the button only, whatever the digits
    const QImage shot = button.grab().toImage();
    EXPECT_GT(redPixels(shot, dot), dot.width() * dot.height() / 4);
    EXPECT_EQ(redPixels(shot, button.rect()), redPixels(shot, dot));
    ThemeSheet::setCurrent({});
}
