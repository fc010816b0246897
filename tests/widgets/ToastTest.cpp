#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>

#include "widgets/Toast.h"

namespace {

QList<Toast*> toastsOf(const QWidget* window) {
    return window->findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

TEST(Toast, ShowsInTheWindowOfTheWidgetCentredOnItAndStaysOutOfTheWay) {
    QWidget window;
    window.resize(600, 400);
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("a button"));
    layout->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    Toast* toast = Toast::showToast(AppUtil2::Kind::Error, QStringLiteral("复制文件失败"), button);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->parentWidget(), &window);  // a button would clip it
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), QStringLiteral("复制文件失败"));
    EXPECT_EQ(toast->kind(), AppUtil2::Kind::Error);
    EXPECT_EQ(toast->property("kind").toString(), QStringLiteral("error"));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toast->focusPolicy(), Qt::NoFocus);
    const QRect buttonArea(button->mapTo(&window, QPoint(0, 0)), button->size());
    EXPECT_LE(std::abs(toast->geometry().center().x() - buttonArea.center().x()), 1);
    EXPECT_TRUE(window.rect().contains(toast->geometry()));
}

TEST(Toast, ANewToastReplacesTheOldOneAndEachGoesByItself) {
    QWidget window;
    window.resize(400, 300);
    window.show();

    QPointer<Toast> first = Toast::showToast(AppUtil2::Kind::Warning, QStringLiteral("one"), &window, 5000);
    QPointer<Toast> second = Toast::showToast(AppUtil2::Kind::Info, QStringLiteral("two"), &window, 30);
    ASSERT_TRUE(second);
    EXPECT_TRUE(!first || !first->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!first, 2000);
    EXPECT_EQ(toastsOf(&window), QList<Toast*>{second.data()});
    QTRY_VERIFY_WITH_TIMEOUT(!second, 2000);
    EXPECT_TRUE(toastsOf(&window).isEmpty());

    // A text wider than the window wraps inside it.
    QPointer<Toast> wide =
        Toast::showToast(AppUtil2::Kind::Info, QStringLiteral("word ").repeated(200), &window, 5000);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(window.rect().contains(wide->geometry()));
}

TEST(Toast, NothingToShowOverOrOffTheGuiThreadShowsNothing) {
    EXPECT_EQ(Toast::showToast(AppUtil2::Kind::Error, QStringLiteral("x"), nullptr), nullptr);

    QWidget window;
    std::atomic<bool> returnedNull{false};
    QThreadPool pool;
    pool.start([&] {
        returnedNull = Toast::showToast(AppUtil2::Kind::Error, QStringLiteral("x"), &window) == nullptr;
    });
    pool.waitForDone();
    EXPECT_TRUE(returnedNull);
    EXPECT_TRUE(toastsOf(&window).isEmpty());
}
