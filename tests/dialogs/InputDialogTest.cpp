#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "support/Wait.h"
#include "dialogs/InputDialog.h"
#include "widgets/TitleBarCtrlWidget.h"

namespace {
void whenShown(std::function<void(InputDialog*)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<InputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

QPushButton* button(InputDialog* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}
}  // namespace

TEST(InputDialog, GetTextPresetIsSelectedAndTypingReplacesIt) {
    QString label, stripTitle, selected;
    QLineEdit::EchoMode echo = QLineEdit::Password;
    whenShown([&](InputDialog* dialog) {
        label = dialog->findChild<QLabel*>(QStringLiteral("lblTip"))->text();
        stripTitle = dialog->findChild<QLabel*>(QStringLiteral("lblTitle"))->text();
        QLineEdit* edit = dialog->lineEdit();
        selected = edit->selectedText();
        echo = edit->echoMode();
        QTest::keyClicks(edit, QStringLiteral(" new name "));
        button(dialog, "btnOk")->click();
    });
    const QString result = InputDialog::getText(nullptr, QStringLiteral("重命名"), QStringLiteral("名称"),
                                                QLineEdit::Password, QStringLiteral("旧名字"));
    EXPECT_EQ(result, QStringLiteral(" new name "));  // as typed, not trimmed
    EXPECT_EQ(selected, QStringLiteral("旧名字"));
    EXPECT_EQ(label, QStringLiteral("名称"));
    EXPECT_EQ(stripTitle, QStringLiteral("重命名"));
    EXPECT_EQ(echo, QLineEdit::Normal);
}

TEST(InputDialog, GetTextCancelledOrClosedOrEmptyGivesEmpty) {
    const std::function<void(InputDialog*)> endings[] = {
        [](InputDialog* d) { button(d, "btnCancel")->click(); },
        [](InputDialog* d) { d->titleBarCtrl()->btnClose()->click(); },
        [](InputDialog* d) {
            d->lineEdit()->clear();
            button(d, "btnOk")->click();
        },
    };
    for (const auto& end : endings) {
        whenShown(end);
        EXPECT_EQ(InputDialog::getText(nullptr, QString(), QStringLiteral("?"), QLineEdit::Normal,
                                       QStringLiteral("preset")),
                  QString());
    }
}

TEST(InputDialog, ChoiceListGivesTheChosenRow) {
    InputDialog dialog(QString(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(dialog.currentRow(), -1);
    dialog.setLabelText(QStringLiteral("选择光盘"));
    dialog.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(dialog.currentRow(), 0);
    QListWidget* list = dialog.listWidget();
    dialog.setItems({QStringLiteral("disc 1"), QStringLiteral("disc 2")});
    EXPECT_EQ(dialog.listWidget(), list);  // replaced, not a second list
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(dialog.currentRow(), 0);

    QTimer::singleShot(0, &dialog, [&] {
        list->setCurrentRow(1);
        button(&dialog, "btnOk")->click();
    });
    ASSERT_EQ(testenv::execFor(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.currentRow(), 1);
    EXPECT_EQ(list->item(dialog.currentRow())->text(), QStringLiteral("disc 2"));
}
