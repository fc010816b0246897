// The shop dialog's picture comes through the picture cache from the stand-in, possibly after the
// dialog is gone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/paneldialogs/QrDialog.h"
#include "picturecache/DownloadItemMgr.h"
#include "webapi/ZQHttpStandIn.h"

namespace {

std::vector<std::string> pictureGets() {
    std::vector<std::string> paths;
    for (const auto& r : zqhttptest::service().requests(standin::Endpoint::Picture))
        if (r.method == "GET") paths.push_back(r.path);
    return paths;
}

// A fresh picture cache below a private cache home, over the stand-in.
class QrDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiResources::init();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(testenv::freshDir(QStringLiteral("qr-cache"))));
        DownloadItemMgr::init();
    }
    void TearDown() override {
        EXPECT_TRUE(testenv::waitFor([] { return DownloadItemMgr::itemCount() == 0; }));
        qputenv("XDG_CACHE_HOME", m_oldCache);
    }

private:
    QByteArray m_oldCache = qgetenv("XDG_CACHE_HOME");
    zqhttptest::Scope m_scope;
};

}  // namespace

TEST_F(QrDialogTest, ShowsTheShopPictureWhenItArrives) {
    QrDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("购买手柄"));
    auto* qr = dialog.findChild<QLabel*>(QStringLiteral("lblQr"));
    EXPECT_TRUE(qr->pixmap().isNull());  // never drawn inside the constructor
    ASSERT_TRUE(testenv::waitFor([qr] { return !qr->pixmap().isNull(); }));
    EXPECT_EQ(qr->pixmap().size(), QSize(600, 600));                // twice the label, for sharp corners
    EXPECT_EQ(qr->pixmap().toImage().pixelColor(0, 0).alpha(), 0);  // a rounded corner
    EXPECT_EQ(pictureGets(), std::vector<std::string>{"/images/zqsbnew.jpg"});
}

// The caption under the picture ends as far from the bottom edge as the picture is from the sides:
// no doubled band below it.
TEST_F(QrDialogTest, TheCaptionEndsOneMarginAboveTheBottom) {
    QrDialog dialog;
    dialog.show();
    QApplication::processEvents();
    const auto* qr = dialog.findChild<QLabel*>(QStringLiteral("lblQr"));
    const auto* caption = dialog.findChild<QLabel*>(QStringLiteral("lblWxScan"));
    ASSERT_NE(qr, nullptr);
    ASSERT_NE(caption, nullptr);
    const int side = qr->mapTo(&dialog, QPoint(0, 0)).x();
    // The label's margin lies inside its contents: the words end that far above its bottom.
    const QRect words = caption->contentsRect().adjusted(0, caption->margin(), 0, -caption->margin());
    const QRect text(caption->mapTo(&dialog, words.topLeft()), words.size());
    const int below = dialog.height() - 1 - text.bottom();
    EXPECT_NEAR(below, side, 3) << below << " below the caption, " << side << " at the sides";
    EXPECT_GE(caption->margin(), 16);
    EXPECT_TRUE(testenv::waitFor([qr] { return !qr->pixmap().isNull(); }));
}

TEST_F(QrDialogTest, APictureAfterTheDialogClosedIsDropped) {
    zqhttptest::service().setFault(standin::Endpoint::Picture, standin::Fault::slowBody(200, 4096));
    auto dialog = std::make_unique<QrDialog>();
    dialog.reset();
    // The fetch ends and its callback runs with no dialog to draw into.
    EXPECT_TRUE(testenv::waitFor([] { return DownloadItemMgr::itemCount() == 0; }, 20000));
    EXPECT_EQ(pictureGets(), std::vector<std::string>{"/images/zqsbnew.jpg"});
}
