// The picture dialog: its size from the first picture and the screen, and the default size when the
// first picture has no shape.

#include <gtest/gtest.h>

#include <QPixmap>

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
