#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <memory>

#include "base/AppPaths.h"
#include "picturecache/DecodedPictures.h"
#include "support/ScopedPalette.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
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
    const testenv::ScopedPalette palette({{QStringLiteral("badge-start"), QStringLiteral("#2552FF")},
                                          {QStringLiteral("badge-end"), QStringLiteral("#C86DFF")},
                                          {QStringLiteral("badge-text"), QStringLiteral("#ffffff")}});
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

// Tiles' covers: files of the picture cache, decoded off the GUI thread.
class QtFcLabelCover : public ::testing::Test {
protected:
    void SetUp() override { DecodedPictures::clear(); }

    // A 256 x 256 cover of one colour, as the service sends them.
    static QString cover(const QColor& colour) {
        const QString path = testenv::freshDir(QStringLiteral("cover")) + QStringLiteral("/cover.png");
        EXPECT_TRUE(solid(QSize(256, 256), colour).save(path, "PNG"));
        return path;
    }
    // Sized as a tile's cover: 100 x 100, the picture drawn at 70 x 70 in the middle.
    static void asTile(QtFcLabel& label, const QString& path) {
        label.resize(100, 100);
        label.setPictureSize(QSize(70, 70));
        label.setPicture(path);
    }
    static QColor middle(QtFcLabel& label) { return label.grab().toImage().pixelColor(50, 50); }
    static bool decoded() { return DecodedPictures::decoding() == 0; }
};

TEST_F(QtFcLabelCover, IsDecodedOffThePaintSharedAndDrawnWhenItArrives) {
    const QString path = cover(Qt::blue);
    QtFcLabel first, second;
    asTile(first, path);
    asTile(second, path);
    EXPECT_TRUE(first.hasPicture());

    // The first paint draws the label without its cover and asks for it; both labels share one decode.
    const QImage before = first.grab().toImage();
    EXPECT_NE(before.pixelColor(50, 50), QColor(Qt::blue)) << "decoded inside the paint";
    second.grab();
    EXPECT_EQ(DecodedPictures::decoding(), 1);
    ASSERT_TRUE(testenv::waitFor([&] { return first.pictureReady() && second.pictureReady(); }));
    EXPECT_TRUE(decoded());

    const QImage shot = first.grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(16, 50), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(13, 50), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(15, 15), QColor(Qt::blue));
    EXPECT_EQ(middle(second), QColor(Qt::blue));
    // One 70 x 70 copy for both labels, not the file's 256 x 256 for each.
    EXPECT_EQ(DecodedPictures::keptBytes(), (70 * 70 * 4 / 1024) * 1024);

    // A label drawing a kept copy (a tile scrolled back into view) has it in its first paint.
    QtFcLabel again;
    asTile(again, path);
    EXPECT_EQ(middle(again), QColor(Qt::blue));
    EXPECT_TRUE(decoded());
}

TEST_F(QtFcLabelCover, ALabelGoneOrGivenAnotherPictureMeanwhileIsNotTouched) {
    // One pool thread: the decodes end in the order they were asked for, so the first cover asked
    // for by `moved` arrives after the one it was given next.
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(1);
    ScopedSeam single(THREAD_POOL, pool.get());
    const QString blue = cover(Qt::blue), red = cover(Qt::red);

    QtFcLabel other, moved;
    asTile(other, blue);
    other.grab();
    auto* gone = new QtFcLabel();
    asTile(*gone, red);
    gone->grab();
    asTile(moved, red);
    moved.grab();
    moved.setPicture(blue);
    moved.grab();
    delete gone;
    EXPECT_EQ(DecodedPictures::decoding(), 2);

    ASSERT_TRUE(testenv::waitFor(decoded));
    testenv::pumpFor(20);  // anything still queued for the labels
    EXPECT_EQ(middle(moved), QColor(Qt::blue)) << "the earlier picture's copy was dropped";
    EXPECT_EQ(middle(other), QColor(Qt::blue));
    testenv::drainPool(pool.get());
}

TEST_F(QtFcLabelCover, AFileThatCannotBeReadLeavesTheLabelWithoutAPicture) {
    const QString broken = testenv::freshDir(QStringLiteral("broken")) + QStringLiteral("/x.png");
    testenv::writeFile(broken, "<html>not a picture</html>");
    QtFcLabel empty;
    empty.resize(100, 100);
    const QColor none = middle(empty);
    for (const QString& path : {broken, broken + QStringLiteral(".missing")}) {
        SCOPED_TRACE(path.toStdString());
        QtFcLabel label;
        asTile(label, path);
        label.grab();
        ASSERT_TRUE(testenv::waitFor(decoded));
        testenv::pumpFor(20);
        EXPECT_FALSE(label.pictureReady());
        EXPECT_EQ(middle(label), none);
        EXPECT_TRUE(decoded()) << "read again at the next paint";
    }
}

// Badges fit their cover: on a small cover a long tag gets a smaller font (still read easily), and
// only a tag that cannot fit even so is shortened with an ellipsis; none is drawn past the edge.
TEST(QtFcLabel, BadgesFitTheirCover) {
    const struct {
        int side;
        QStringList badges;
        QStringList shown;  // as drawn
    } cases[] = {
        {52, {QStringLiteral("ARCADE")}, {QStringLiteral("ARCADE")}},
        {52, {QStringLiteral("PS")}, {QStringLiteral("PS")}},
        {52, {QStringLiteral("NINTENDO64")}, {}},  // shortened, see below
        {156,
         {QStringLiteral("ARCADE"), QStringLiteral("PS")},
         {QStringLiteral("ARCADE"), QStringLiteral("PS")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badges.join(QLatin1Char(',')).toStdString());
        QtFcLabel label;
        label.resize(c.side, c.side);
        for (const QString& b : c.badges) label.addBadge(b);
        const QList<QtFcLabel::BadgeLayout> layout = label.badgeLayout();
        ASSERT_FALSE(layout.isEmpty());
        for (const QtFcLabel::BadgeLayout& badge : layout) {
            EXPECT_TRUE(label.rect().contains(badge.box)) << badge.text.toStdString();
            EXPECT_GE(badge.pixelSize, 9);
            QFont font = label.font();
            font.setPixelSize(badge.pixelSize);
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(badge.text), badge.box.width())
                << badge.text.toStdString();
        }
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(layout.front().text.endsWith(QChar(0x2026))) << layout.front().text.toStdString();
            continue;
        }
        QStringList shown;
        for (const QtFcLabel::BadgeLayout& badge : layout) shown << badge.text;
        EXPECT_EQ(shown, c.shown);
    }
}
