// The picture dialog: its size from the first picture and the screen, and the default size when the
// first picture has no shape.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "support/GameItemScope.h"
#include "ui/gameitem/PictureDialog.h"
#include "widgets/QtCarousel.h"

TEST(PictureDialog, SizeFollowsTheFirstPictureAndTheScreen) {
    const struct {
        QSize picture;
        int available;
        QSize expected;
    } rows[] = {
        {{1200, 1800}, 950, {600, 900}},
        {{1200, 1800}, 2000, {600, 900}},
        {{1200, 1800}, 900, {566, 850}},
        {{1920, 1080}, 900, {600, 337}},
        {{0, 0}, 900, PictureDialog::kDefaultSize},
        {{640, 0}, 900, PictureDialog::kDefaultSize},
        {{0, 480}, 900, PictureDialog::kDefaultSize},
        {{-1, -1}, 900, PictureDialog::kDefaultSize},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PictureDialog::sizeFor(row.picture, row.available), row.expected)
            << row.picture.width() << "x" << row.picture.height() << " on " << row.available;
}

// A screenshot whose file did not load arrives as a null picture; the dialog must still open.
TEST(PictureDialog, NullFirstPictureGetsTheDefaultSize) {
    BannerItem broken;
    BannerItem fine;
    fine.pixmap = QPixmap(300, 200);
    fine.pixmap.fill(Qt::blue);
    PictureDialog dialog(QStringLiteral("Game"), {broken, fine}, 1);
    EXPECT_EQ(dialog.size(), PictureDialog::kDefaultSize);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Game"));
    EXPECT_TRUE(testenv::waitFor([&] { return dialog.carousel()->currentIndex() == 1; }));
}

// A portrait screenshot makes the viewer nearly as tall as the screen: it stands centred in the
// screen's free area, with as much room above as below, wherever the window it was opened over
// stands (here low on the screen), not pushed against the screen's bottom.
TEST(PictureDialog, APortraitViewerStandsCentredInTheScreensFreeArea) {
    QWidget window;
    const QRect free = window.screen()->availableGeometry();
    window.setGeometry(free.left() + 40, free.bottom() - 260, 500, 240);
    window.show();
    BannerItem portrait;
    portrait.pixmap = QPixmap(600, 1400);
    portrait.pixmap.fill(Qt::blue);
    PictureDialog dialog(QStringLiteral("Game"), {portrait}, 0, &window);
    dialog.show();
    QCoreApplication::processEvents();
    const QRect shown = dialog.frameGeometry();
    EXPECT_TRUE(free.contains(shown))
        << shown.top() << ".." << shown.bottom() << " in " << free.top() << ".." << free.bottom();
    EXPECT_LE(std::abs((shown.top() - free.top()) - (free.bottom() - shown.bottom())), 1);
    EXPECT_LE(std::abs(shown.center().x() - free.center().x()), 1);
}
