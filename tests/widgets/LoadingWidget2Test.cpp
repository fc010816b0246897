#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

#include "support/Wait.h"
#include "widgets/LoadingWidget2.h"

namespace {

// A window with a text field, a button and a window shortcut, all under one covered panel.
struct CoveredWindow {
    QWidget window;
    QWidget* panel = new QWidget();
    QLineEdit* edit = new QLineEdit();
    QPushButton* button = new QPushButton(QStringLiteral("go"));
    QShortcut* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &window);

    CoveredWindow() {
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(panel);
        auto* inner = new QVBoxLayout(panel);
        inner->addWidget(edit);
        inner->addWidget(button);
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        edit->setFocus();
    }

    // Types, fires the shortcut and clicks the button where it is drawn; what arrived.
    struct Reached {
        QString text;
        int shortcuts;
        int clicks;
    };
    Reached tryEverything() {
        edit->clear();
        QSignalSpy shortcuts(shortcut, &QShortcut::activated);
        QSignalSpy clicks(button, &QPushButton::clicked);
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        const QPoint centre = button->mapTo(&window, button->rect().center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::keyClick(button, Qt::Key_Space);
        return {edit->text(), int(shortcuts.count()), int(clicks.count())};
    }
};

// Whether the widget's centre is the parent's, give or take the pixel that halving rounds away.
bool centred(const QWidget* widget, const QWidget* parent) {
    const QPoint d = widget->geometry().center() - parent->rect().center();
    return std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1;
}

}  // namespace

TEST(LoadingWidget2, SwallowsMouseKeysAndShortcutsOfItsWindowUntilDeleted) {
    CoveredWindow w;
    const auto before = w.tryEverything();
    ASSERT_EQ(before.text, QStringLiteral("abc"));
    ASSERT_EQ(before.shortcuts, 1);
    ASSERT_EQ(before.clicks, 2);

    {
        LoadingWidget2::Owner overlay = LoadingWidget2::showLoading(w.panel, QString());
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->text(), QStringLiteral("加载中"));
        EXPECT_EQ(overlay->parentWidget(), w.panel);
        EXPECT_EQ(overlay->geometry(), w.panel->rect());
        EXPECT_TRUE(overlay->isVisible());
        const auto during = w.tryEverything();
        EXPECT_EQ(during.text, QString());
        EXPECT_EQ(during.shortcuts, 0);
        EXPECT_EQ(during.clicks, 0);

        // It keeps covering the panel when the window grows.
        w.window.resize(500, 400);
        ASSERT_TRUE(testenv::waitFor([&] { return w.panel->size() == QSize(500, 400); }));
        EXPECT_EQ(overlay->geometry(), w.panel->rect());
    }
    EXPECT_TRUE(w.panel->findChildren<LoadingWidget2*>().isEmpty());
    const auto after = w.tryEverything();
    EXPECT_EQ(after.text, QStringLiteral("abc"));
    EXPECT_EQ(after.shortcuts, 1);
    EXPECT_EQ(after.clicks, 2);
}

TEST(LoadingWidget2, ShowsTheGivenTextAndSurvivesItsParentGoingFirst) {
    LoadingWidget2::Owner overlay;
    {
        QWidget parent;
        parent.resize(200, 100);
        overlay = LoadingWidget2::showLoading(&parent, QStringLiteral("正在提交"));
        EXPECT_EQ(overlay->text(), QStringLiteral("正在提交"));
        EXPECT_EQ(overlay->size(), QSize(200, 100));
    }
    EXPECT_FALSE(overlay);
    overlay.reset();  // nothing left to delete
}

// The busy note shows its text in a small box at the centre of the covered widget and lets keys,
// shortcuts and clicks through, also where it lies over a button; it stays centred as the widget
// grows.
TEST(LoadingWidget2, NoteLetsEverythingThrough) {
    CoveredWindow w;
    LoadingWidget2::Owner note = LoadingWidget2::showNote(w.panel, QStringLiteral("正在准备"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->mode(), LoadingWidget2::Mode::Note);
    EXPECT_EQ(note->text(), QStringLiteral("正在准备"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_LT(note->width(), w.panel->width());
    EXPECT_TRUE(centred(note.get(), w.panel));
    // Laid over the button, so a click there passes through it.
    note->move(w.button->mapTo(w.panel, w.button->rect().center()) - note->rect().center());

    const auto during = w.tryEverything();
    EXPECT_EQ(during.text, QStringLiteral("abc"));
    EXPECT_EQ(during.shortcuts, 1);
    EXPECT_EQ(during.clicks, 2);

    w.window.resize(500, 400);
    ASSERT_TRUE(testenv::waitFor([&] { return w.panel->size() == QSize(500, 400); }, 2000));
    EXPECT_TRUE(centred(note.get(), w.panel));
    note.reset();
    EXPECT_TRUE(w.panel->findChildren<LoadingWidget2*>().isEmpty());
}
