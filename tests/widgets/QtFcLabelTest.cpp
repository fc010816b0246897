#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "picturecache/DecodedPictures.h"
#include "support/TestEnv.h"
#include "widgets/QtFcLabel.h"

namespace {

QPixmap solid(const QSize& size, const QColor& colour) {
    QPixmap p(size);
    p.fill(colour);
    return p;
}

// Three vertical bands of 100 x 100: red, green, blue.
QPixmap bands() {
    QPixmap p(300, 100);
    QPainter painter(&p);
    painter.fillRect(0, 0, 100, 100, Qt::red);
    painter.fillRect(100, 0, 100, 100, Qt::green);
    painter.fillRect(200, 0, 100, 100, Qt::blue);
    return p;
}

}  // namespace

TEST(QtFcLabel, RoundsTheTopCornersOrAllFour) {
    QtFcLabel label;
    label.resize(100, 100);
    label.setPixmap(solid(QSize(50, 50), Qt::blue));
    QImage shot = label.grab().toImage();
    EXPECT_NE(shot.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(98, 1), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(1, 98), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(98, 98), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::blue));

    label.setRoundAll(true);
    shot = label.grab().toImage();
    EXPECT_NE(shot.pixelColor(1, 98), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(98, 98), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(50, 98), QColor(Qt::blue));
}

TEST(QtFcLabel, CutsThePictureToItsShapeOnceAndKeepsItAcrossResizes) {
    QtFcLabel label;
    label.resize(100, 100);
    label.setPixmap(bands());
    EXPECT_EQ(label.grab().toImage().pixelColor(20, 50), QColor(Qt::green));  // the middle square

    label.resize(300, 100);  // the square made before is stretched, not cut again
    QImage shot = label.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 50), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(280, 50), QColor(Qt::green));

    label.setPixmap(bands());
    shot = label.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 50), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(150, 50), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(280, 50), QColor(Qt::blue));
}

TEST(QtFcLabel, WithAPictureSizeDrawsItCentredAndRounded) {
    QtFcLabel label;
    label.resize(100, 100);
    label.setPictureSize(QSize(70, 70));
    label.setPixmap(solid(QSize(30, 30), Qt::blue));
    const QImage shot = label.grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(16, 50), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(83, 50), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(13, 50), QColor(Qt::blue));  // the target starts at 15
    EXPECT_NE(shot.pixelColor(86, 50), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(15, 15), QColor(Qt::blue));  // its own rounded corner
    EXPECT_NE(shot.pixelColor(84, 84), QColor(Qt::blue));
}

TEST(QtFcLabel, BadgesSitAlongTheBottomInAGradient) {
    QtFcLabel label;
    label.resize(200, 100);
    const QImage empty = label.grab().toImage();
    label.addBadge(QStringLiteral(" 热门 "));
    label.addBadge(QStringLiteral("HD"));
    const QImage shot = label.grab().toImage();

    // Both badges end 4 px above the bottom; their left parts are blue, their right parts violet.
    const QColor first = shot.pixelColor(4, 100 - 1 - 6);
    EXPECT_GT(first.blue(), 200);
    EXPECT_LT(first.red(), 120);
    int badgeColumns = 0;
    for (int x = 0; x < 200; ++x) {
        if (shot.pixelColor(x, 100 - 1 - 6) != empty.pixelColor(x, 100 - 1 - 6)) ++badgeColumns;
    }
    EXPECT_GT(badgeColumns, 40);
    EXPECT_LT(badgeColumns, 150);
    for (int y = 0; y < 60; ++y) EXPECT_EQ(shot.pixelColor(100, y), empty.pixelColor(100, y)) << y;
    EXPECT_EQ(shot.pixelColor(4, 100 - 1 - 3), empty.pixelColor(4, 100 - 1 - 3));
}

TEST(QtFcLabel, APictureFileIsDrawnFromOneCopyAtTheDrawnSize) {
    DecodedPictures::clear();
    const QString path = testenv::freshDir(QStringLiteral("cover")) + QStringLiteral("/cover.png");
    ASSERT_TRUE(solid(QSize(256, 256), Qt::blue).save(path, "PNG"));
    QtFcLabel first, second;
    for (QtFcLabel* label : {&first, &second}) {
        label->resize(100, 100);
        label->setPictureSize(QSize(70, 70));
        label->setPicture(path);
        EXPECT_TRUE(label->hasPicture());
    }

    const QImage shot = first.grab().toImage();
    second.grab();

    EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(16, 50), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(13, 50), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(15, 15), QColor(Qt::blue));
    // One 70 x 70 copy for both labels, not the file's 256 x 256 for each.
    EXPECT_EQ(DecodedPictures::keptBytes(), (70 * 70 * 4 / 1024) * 1024);
}
