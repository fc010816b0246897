#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "BalloonTipLookalike.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "widgets/Systray.h"

namespace {

QStringList texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << a->text();
    return out;
}

// The contrast ratio of two colours (1 to 21); 4.5 is what body text needs to be read.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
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

// The menu opens at the click and the click's handling returns at once: no modal loop of its own.
TEST(Systray, RightClickOpensTheMenuAtTheCursor) {
    QWidget window;
    Systray tray(&window);
    bool returned = false;
    bool heldUp = false;
    // Never hang the run: a menu still running its own loop is closed here.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        heldUp = !returned;
        tray.menu()->close();
    });
    bound.start(5000);
    tray.onIconActivated(QSystemTrayIcon::Context);
    returned = true;
    EXPECT_FALSE(heldUp);
    EXPECT_TRUE(tray.menu()->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), tray.menu());
    tray.menu()->close();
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

TEST(Systray, TheNoticeReadsInBothThemes) {
    // Where the desktop has a tray but shows no notices itself, Qt draws the notice: its card is
    // painted in the notice's window colour, which is its own light yellow unless the style sheet
    // gave it another before it was drawn. The text must read on either.
    UiResources::init();
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme);
        testenv::ScopedSettings settings(QStringLiteral("tray-notice"));
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        QBalloonTip notice(QStringLiteral("提示"), QStringLiteral("已最小化到托盘"));
        notice.show();
        QApplication::processEvents();
        for (const QLabel* label : {notice.titleLabel, notice.messageLabel}) {
            const QColor text = label->palette().color(label->foregroundRole());
            EXPECT_GE(contrast(text, notice.palette().color(QPalette::Window)), 4.5) << text.name().toStdString();
            EXPECT_GE(contrast(text, QColor(QBalloonTip::kOwnCard)), 4.5) << text.name().toStdString();
        }
    }
    qApp->setStyleSheet(QString());
}
