#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "support/Wait.h"
#include "dialogs/TipDialog.h"
#include "widgets/TitleBarCtrlWidget.h"

TEST(TipDialog, TheCallerReadsTheCheckBoxHoweverTheDialogClosed) {
    struct Row {
        bool check;
        bool viaTitleStrip;
        int result;
    };
    for (const Row& row : {Row{true, true, QDialog::Rejected}, Row{true, false, QDialog::Accepted},
                           Row{false, false, QDialog::Accepted}}) {
        TipDialog dialog(QStringLiteral("游戏需要手柄"), nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("提示"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblMessage"))->text(),
                  QStringLiteral("游戏需要手柄"));
        EXPECT_EQ(dialog.noTipBox()->text(), QStringLiteral("不再提示"));
        EXPECT_FALSE(dialog.isNoTipChecked());
        QTimer::singleShot(0, &dialog, [&] {
            if (row.check) dialog.noTipBox()->click();
            if (row.viaTitleStrip)
                dialog.titleBarCtrl()->btnClose()->click();
            else
                dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
        });
        EXPECT_EQ(testenv::execFor(dialog), row.result);
        EXPECT_EQ(dialog.isNoTipChecked(), row.check);
    }
}
