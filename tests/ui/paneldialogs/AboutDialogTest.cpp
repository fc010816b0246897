#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/UiResources.h"
#include "ui/paneldialogs/AboutDialog.h"

TEST(AboutDialog, ShowsNameVersionBuildAndCloses) {
    UiResources::init();
    AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("关于"));
    auto text = [&dialog](const char* name) {
        return dialog.findChild<QLabel*>(QLatin1String(name))->text();
    };
    EXPECT_EQ(text("lblVersion"), QStringLiteral("佐卡模拟器 v1.0.7"));
    EXPECT_EQ(text("lblBuild"), QStringLiteral("内部版本号 748351v 2024-09-10 16:23:38 构建"));
    EXPECT_FALSE(text("lblCopyright").isEmpty());
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("lbl"))->pixmap().isNull());

    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
}
