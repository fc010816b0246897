#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "dialogs/MessageBox2.h"
#include "support/ScopedSeam.h"

TEST(MessageBox2, ShowsModalFramelessBoxAndReturnsClickedButton) {
    QString title, text;
    bool frameless = false, modal = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        frameless = box->windowFlags().testFlag(Qt::FramelessWindowHint);
        modal = box->isModal();
        box->button(QMessageBox::No)->click();
    });
    const auto result =
        MessageBox2::showMessage(nullptr, QStringLiteral("错误"), QStringLiteral("系统环境异常"),
                                 QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    EXPECT_EQ(result, QMessageBox::No);
    EXPECT_EQ(title, QStringLiteral("错误"));
    EXPECT_EQ(text, QStringLiteral("系统环境异常"));
    EXPECT_TRUE(frameless);
    EXPECT_TRUE(modal);
}

TEST(MessageBox2, ResponderAnswersWithoutShowingABox) {
    MessageBox2::Request seen;
    ScopedSeam responder(MessageBox2::responderSeam(), [&](const MessageBox2::Request& r) {
        seen = r;
        return QMessageBox::Cancel;
    });
    const auto result =
        MessageBox2::showMessage(nullptr, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Warning,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    EXPECT_EQ(result, QMessageBox::Cancel);
    EXPECT_EQ(seen.title, QStringLiteral("t"));
    EXPECT_EQ(seen.text, QStringLiteral("x"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
