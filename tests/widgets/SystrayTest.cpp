#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "widgets/Systray.h"

namespace {

QStringList texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << a->text();
    return out;
}

}  // namespace

TEST(Systray, BuildsTheIconAndAMenuThatIsNotTheContextMenu) {
    QWidget window;
    Systray tray(&window);
    EXPECT_EQ(tray.parent(), &window);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Zoqari"));
    EXPECT_FALSE(tray.icon().isNull()) << "an icon-less tray entry would hide the window for good";
    ASSERT_NE(tray.menu(), nullptr);
    EXPECT_EQ(tray.menu()->parent(), &window);
    EXPECT_EQ(texts(tray.menu()), (QStringList{QStringLiteral("显示"), QStringLiteral("退出")}));
    EXPECT_EQ(tray.contextMenu(), nullptr);
}

TEST(Systray, ClicksBringTheWindowBackOrDoNothing) {
    const struct {
        const char* what;
        std::function<void(Systray&)> act;
        bool restores;
    } cases[] = {
        {"single click", [](Systray& t) { t.onIconActivated(QSystemTrayIcon::Trigger); }, true},
        {"balloon click", [](Systray& t) { emit t.messageClicked(); }, true},
        {"menu entry 显示", [](Systray& t) { t.menu()->actions().at(0)->trigger(); }, true},
        {"double click", [](Systray& t) { t.onIconActivated(QSystemTrayIcon::DoubleClick); }, false},
        {"middle click", [](Systray& t) { t.onIconActivated(QSystemTrayIcon::MiddleClick); }, false},
    };
    for (const auto& c : cases) {
        for (bool minimized : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (minimized ? ", minimised" : ", hidden"));
            QWidget window;
            Systray tray(&window);
            if (minimized) window.showMinimized();
            c.act(tray);
            QApplication::processEvents();
            if (c.restores) {
                EXPECT_TRUE(window.isVisible());
                EXPECT_FALSE(window.isMinimized());
            } else {
                EXPECT_EQ(window.isVisible(), minimized);
            }
        }
    }
}

TEST(Systray, RightClickOpensTheMenuAtTheCursor) {
    QWidget window;
    Systray tray(&window);
    bool openedAtClick = false;
    QTimer::singleShot(0, [&] {
        openedAtClick = tray.menu()->isVisible();
        tray.menu()->close();
    });
    QTimer::singleShot(5000, [&] { tray.menu()->close(); });  // never hang the run
    tray.onIconActivated(QSystemTrayIcon::Context);           // modal: returns once the menu closes
    EXPECT_TRUE(openedAtClick);
    EXPECT_FALSE(tray.menu()->isVisible());
}

TEST(Systray, QuitEndsTheEventLoopWithCodeZero) {
    QWidget window;
    Systray tray(&window);
    QTimer::singleShot(0, [&] { tray.menu()->actions().at(1)->trigger(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(Systray, ClosingToTheTrayNeedsATray) {
    EXPECT_FALSE(Systray::closesToTray(false));
    EXPECT_EQ(Systray::closesToTray(true), Systray::available());
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        EXPECT_FALSE(Systray::available());
        EXPECT_FALSE(Systray::closesToTray(true));
    }
}
