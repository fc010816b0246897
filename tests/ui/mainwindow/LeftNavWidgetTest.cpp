#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>
#include <mutex>

#include "support/DownloadMgrProbe.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/LeftNavWidget.h"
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
