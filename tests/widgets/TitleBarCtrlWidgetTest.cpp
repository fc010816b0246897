#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/TitleBarCtrlWidget.h"

namespace {

struct StripWindow {
    QWidget window;
    TitleBarCtrlWidget* strip = new TitleBarCtrlWidget();
    StripWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(strip);
        window.resize(400, 300);
        window.show();
    }
};

}  // namespace

TEST(TitleBarCtrlWidget, BuildsThreeButtonsOfSixtyPixels) {
    TitleBarCtrlWidget strip;
    EXPECT_EQ(strip.minimumHeight(), 40);
    EXPECT_EQ(strip.maximumHeight(), 40);
    for (const char* name : {"btnMin", "btnMax", "btnClose"}) {
        auto* button = strip.findChild<QToolButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->minimumWidth(), 60);
        EXPECT_EQ(button->maximumWidth(), 60);
    }
    EXPECT_EQ(strip.btnMin()->toolTip(), QStringLiteral("最小化"));
    EXPECT_EQ(strip.btnClose()->toolTip(), QStringLiteral("关闭"));
}

TEST(TitleBarCtrlWidget, EachStripFollowsTheStateOfItsOwnWindow) {
    StripWindow a, b;
    EXPECT_EQ(a.strip->btnMax()->toolTip(), QStringLiteral("最大化"));

    a.strip->btnMax()->click();
    EXPECT_TRUE(a.window.isMaximized());
    EXPECT_EQ(a.strip->btnMax()->toolTip(), QStringLiteral("恢复"));
    EXPECT_EQ(b.strip->btnMax()->toolTip(), QStringLiteral("最大化"));

    // A change of another window refreshes every strip from its own window.
    b.window.showMaximized();
    EXPECT_EQ(b.strip->btnMax()->toolTip(), QStringLiteral("恢复"));
    a.window.showNormal();
    EXPECT_EQ(a.strip->btnMax()->toolTip(), QStringLiteral("最大化"));
    EXPECT_EQ(b.strip->btnMax()->toolTip(), QStringLiteral("恢复"));

    a.strip->btnMin()->click();
    EXPECT_TRUE(a.window.isMinimized());
    b.strip->btnClose()->click();
    EXPECT_FALSE(b.window.isVisible());
}
