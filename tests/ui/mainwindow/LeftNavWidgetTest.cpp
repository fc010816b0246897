#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "support/Contrast.h"
#include "support/DownloadMgrProbe.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "widgets/QtToolButtonRedDot.h"

namespace {

QToolButton* button(const LeftNavWidget& nav, const char* name) {
    return nav.findChild<QToolButton*>(QLatin1String(name));
}

bool storedFolded(const AppConfig& config) {
    return AppConfig(config.filePath()).get().LeftNavFolded;
}

}  // namespace

// The stored fold state applies once the event loop runs; each click of the fold button flips it
// and saves it.
TEST(LeftNavWidget, FoldStateIsRestoredAndSavedOnEveryClick) {
    UiResources::init();
    testenv::ScopedSettings settings;
    settings.config().update([](AppConfig::Values& v) { v.LeftNavFolded = true; });
    ASSERT_TRUE(settings.config().save());

    LeftNavWidget nav;
    nav.show();
    EXPECT_EQ(nav.width(), LeftNavWidget::kUnfoldedWidth);
    EXPECT_EQ(button(nav, "btnClassify")->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCoreApplication::processEvents();
    EXPECT_EQ(nav.width(), LeftNavWidget::kFoldedWidth);
    EXPECT_TRUE(nav.isFolded());
    for (const char* name : {"btnChoiceness", "btnClassify", "btnMyGame", "btnDownloadMgr"})
        EXPECT_EQ(button(nav, name)->toolButtonStyle(), Qt::ToolButtonIconOnly) << name;
    EXPECT_FALSE(nav.findChild<QLabel*>(QStringLiteral("lblTitle"))->isVisible());
    EXPECT_FALSE(nav.findChild<QLabel*>(QStringLiteral("lblVersion"))->isVisible());

    button(nav, "tbFold")->click();
    EXPECT_EQ(nav.width(), LeftNavWidget::kUnfoldedWidth);
    EXPECT_TRUE(nav.findChild<QLabel*>(QStringLiteral("lblTitle"))->isVisible());
    EXPECT_FALSE(storedFolded(settings.config()));

    button(nav, "tbFold")->click();
    EXPECT_EQ(nav.width(), LeftNavWidget::kFoldedWidth);
    EXPECT_TRUE(storedFolded(settings.config()));
}

// The badge counts the tasks that are neither paused, failed, finished nor removed.
TEST(LeftNavWidget, DownloadBadgeCountsActiveTasks) {
    testenv::ScopedSettings settings;
    auto mgr = std::make_unique<DownloadMgr>();
    ScopedSeam manager(DownloadMgr::instance, mgr.get());
    LeftNavWidget nav;
    auto* badge = nav.findChild<QtToolButtonRedDot*>(QStringLiteral("btnDownloadMgr"));
    ASSERT_NE(badge, nullptr);

    mgr->emitItemsChanged();
    EXPECT_EQ(badge->count(), 0);

    for (const int status :
         {IDLE, READY, READY_OK, DOWNLOADING, PAUSE, UNZIPING, FAILED, FINISHED, INSTALLING, REMOVED}) {
        auto task = std::make_shared<DownloadTask>();
        task->status = status;
        DownloadMgrProbe::list(*mgr, task);
    }
    mgr->emitItemsChanged();
    EXPECT_EQ(badge->count(), 6);
}

// Every click of a page button, also of the checked one, names its page; only the clicked button
// shows its checked icon.
TEST(LeftNavWidget, PageButtonClickEmitsItsIdEveryTime) {
    testenv::ScopedSettings settings;
    LeftNavWidget nav;
    QSignalSpy spy(&nav, &LeftNavWidget::itemChanged);
    const char* names[] = {"btnChoiceness", "btnClassify", "btnMyGame", "btnDownloadMgr"};
    for (int id = 0; id < 4; ++id) {
        EXPECT_EQ(nav.bgItem()->id(button(nav, names[id])), id);
        button(nav, names[id])->click();
        ASSERT_EQ(spy.size(), id + 1);
        EXPECT_EQ(spy.last().at(0).toInt(), id);
        EXPECT_TRUE(button(nav, names[id])->isChecked());
    }
    button(nav, "btnDownloadMgr")->click();
    ASSERT_EQ(spy.size(), 5);
    EXPECT_EQ(spy.last().at(0).toInt(), 3);
}

// The checked entry's picture suits the checked band in both themes: its outline stands out from
// the band (3:1, as a control's outline needs) and its body is a light wash of the band's hue, not
// a pale block on a dark band.
TEST(LeftNavWidget, TheCheckedPictureSuitsItsBandInBothThemes) {
    UiResources::init();
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme == 2 ? "dark" : "light");
        testenv::ScopedSettings settings;
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        const QColor band = ThemeSheet::colour(QStringLiteral("accent-soft"));
        LeftNavWidget nav;
        QToolButton* classify = button(nav, "btnClassify");
        classify->click();
        const QSize side = classify->iconSize();
        QImage picture(side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(band);
        {
            QPainter painter(&picture);
            painter.drawPixmap(QPoint(0, 0), classify->icon().pixmap(side, 1.0));
        }
        EXPECT_GE(testenv::strongestContrast(picture, picture.rect(), band), 3.0);
        // The middle of the top left square of the picture (4..10.5 of 24).
        const int inside = qRound(7.25 * side.width() / 24.0);
        EXPECT_LT(testenv::contrast(picture.pixelColor(inside, inside), band), 1.5);
    }
}

// Every entry's picture is drawn as wide as the others and centred in its box, so its label, which
// starts at one x for all, stands one gap from the drawing, checked or not.
TEST(LeftNavWidget, EveryPictureStandsOneGapFromItsLabel) {
    UiResources::init();
    testenv::ScopedSettings settings;
    LeftNavWidget nav;
    const char* names[] = {"btnChoiceness", "btnClassify", "btnMyGame", "btnDownloadMgr"};
    // The columns a picture draws in (what is more than faintly drawn).
    const auto span = [](QToolButton* entry) {
        const QImage picture = entry->icon().pixmap(entry->iconSize(), 1.0).toImage();
        std::pair<int, int> drawn{picture.width(), -1};
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (qAlpha(picture.pixel(x, y)) < 64) continue;
                drawn.first = std::min(drawn.first, x);
                drawn.second = std::max(drawn.second, x);
            }
        }
        return drawn;
    };
    std::vector<std::pair<int, int>> checked, plain;
    for (int i = 0; i < 4; ++i) {
        button(nav, names[i])->click();
        checked.push_back(span(button(nav, names[i])));
        plain.push_back(span(button(nav, names[(i + 1) % 4])));
    }
    for (const auto* spans : {&checked, &plain}) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(names[spans == &checked ? i : (i + 1) % 4]);
            ASSERT_GT((*spans)[i].second, (*spans)[i].first);
            EXPECT_NEAR((*spans)[i].first, checked[0].first, 1);
            EXPECT_NEAR((*spans)[i].second, checked[0].second, 1);
        }
    }
}
