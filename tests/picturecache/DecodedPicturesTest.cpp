#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "picturecache/DecodedPictures.h"
#include "support/TestEnv.h"

namespace {

// A 256 x 256 cover as the service sends them: three vertical bands, red, green, blue.
QString writeCover(const QString& name) {
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 86, 256, Qt::red);
    painter.fillRect(86, 0, 84, 256, Qt::green);
    painter.fillRect(170, 0, 86, 256, Qt::blue);
    painter.end();
    const QString path = testenv::freshDir(QStringLiteral("covers")) + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

}  // namespace

TEST(DecodedPictures, KeepsOneCopyAtTheDrawnSizeForEveryoneDrawingTheFile) {
    DecodedPictures::clear();
    const QString path = writeCover(QStringLiteral("a.png"));
    const auto rounded = DecodedPictures::Shape::Rounded;

    const QPixmap first = DecodedPictures::get(path, QSize(70, 70), 1.0, rounded, 8);
    const QPixmap second = DecodedPictures::get(path, QSize(70, 70), 1.0, rounded, 8);

    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(70, 70)) << "not the file's 256 x 256";
    EXPECT_EQ(first.cacheKey(), second.cacheKey()) << "one decoded copy, shared";
    EXPECT_EQ(DecodedPictures::keptBytes(), (70 * 70 * 4 / 1024) * 1024);
    EXPECT_EQ(first.toImage().pixelColor(1, 1).alpha(), 0) << "a rounded corner";
    EXPECT_EQ(first.toImage().pixelColor(35, 35), QColor(Qt::green));

    // On a screen of two device pixels per pixel the copy has twice the pixels, drawn at 70 x 70.
    const QPixmap sharp = DecodedPictures::get(path, QSize(70, 70), 2.0, rounded, 8);
    EXPECT_EQ(sharp.size(), QSize(140, 140));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_NE(sharp.cacheKey(), first.cacheKey());
}

TEST(DecodedPictures, FillCutsToTheAspectAndNeverHoldsMorePixelsThanTheFile) {
    DecodedPictures::clear();
    const QString path = writeCover(QStringLiteral("b.png"));
    const auto fill = DecodedPictures::Shape::Fill;

    // A wide label: the top of the picture, its full width, at the label's size.
    const QPixmap wide = DecodedPictures::get(path, QSize(128, 64), 1.0, fill);
    EXPECT_EQ(wide.size(), QSize(128, 64));
    // A narrow label larger than the file: the middle band, at the file's own pixels.
    const QPixmap tall = DecodedPictures::get(path, QSize(300, 900), 1.0, fill);
    EXPECT_LE(tall.width(), 256);
    EXPECT_LE(tall.height(), 256);
    EXPECT_EQ(tall.toImage().pixelColor(tall.width() / 2, 10), QColor(Qt::green));
}

TEST(DecodedPictures, KeepsNoMoreThanItsBoundAndReadsNothingItCannotDecode) {
    DecodedPictures::clear();
    const QString path = writeCover(QStringLiteral("c.png"));
    for (int side = 200; side < 1000; side += 10)
        DecodedPictures::get(path, QSize(side, side), 1.0, DecodedPictures::Shape::Rounded, 8);
    EXPECT_LE(DecodedPictures::keptBytes(), DecodedPictures::kMaxBytes);

    const QString broken = testenv::freshDir(QStringLiteral("broken")) + QStringLiteral("/x.png");
    testenv::writeFile(broken, "<html>not a picture</html>");
    EXPECT_TRUE(
        DecodedPictures::get(broken, QSize(70, 70), 1.0, DecodedPictures::Shape::Rounded, 8).isNull());
    EXPECT_TRUE(DecodedPictures::get(path + QStringLiteral(".missing"), QSize(70, 70), 1.0,
                                     DecodedPictures::Shape::Rounded, 8)
                    .isNull());
}
