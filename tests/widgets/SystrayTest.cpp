#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "BalloonTipLookalike.h"
#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "support/Contrast.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "widgets/Systray.h"
#include "widgets/TrayNotice.h"

namespace {

QStringList texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << a->text();
    return out;
}

using testenv::contrast;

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

// Where Qt would draw its own notice by the icon, the program's stands in for it: in the bottom right
// corner of the work area of the window's screen, clear of its edges and of the band at its top where
// a window keeps its title buttons; its words well inside its edge; a visible edge on what lies
// behind it in either theme. A click brings the window back, and it goes by itself after its time.
TEST(Systray, TheProgramsNoticeStandsInForQtsAndCoversNoTitleButtons) {
    UiResources::init();
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme == 2 ? "dark" : "light");
        testenv::ScopedSettings settings(QStringLiteral("tray-notice"));
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        QWidget window;
        window.resize(400, 300);
        Systray tray(&window);
        // What Qt draws by the icon where the desktop shows no notices itself.
        auto* qts = new QBalloonTip(QStringLiteral("提示"), QStringLiteral("已最小化到托盘"));
        qts->setAttribute(Qt::WA_DeleteOnClose);
        qts->show();
        QPointer<QBalloonTip> qtsNotice(qts);
        tray.showNotice(QStringLiteral("提示"), QStringLiteral("已最小化到托盘"), 60000);
        EXPECT_TRUE(!qtsNotice || !qtsNotice->isVisible());
        QPointer<TrayNotice> notice = tray.notice();
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->titleLabel()->text(), QStringLiteral("提示"));
        EXPECT_EQ(notice->textLabel()->text(), QStringLiteral("已最小化到托盘"));

        const QRect area = window.screen()->availableGeometry();
        const QRect at = notice->geometry();
        EXPECT_EQ(at.right(), area.right() - TrayNotice::kMargin);
        EXPECT_EQ(at.bottom(), area.bottom() - TrayNotice::kMargin);
        // In a work area of any size: never in the top band, where title buttons stand.
        for (const QRect& other :
             {QRect(0, 0, 1080, 720), QRect(200, 30, 1920, 1170), QRect(0, 0, 800, 600)}) {
            notice->placeIn(other);
            const QRect placed = notice->geometry();
            EXPECT_TRUE(
                other.adjusted(TrayNotice::kMargin, 48, -TrayNotice::kMargin + 1, -TrayNotice::kMargin + 1)
                    .contains(placed))
                << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        }
        for (const QLabel* label : {notice->titleLabel(), notice->textLabel()}) {
            const QRect words(label->mapTo(notice, QPoint(0, 0)), label->size());
            EXPECT_TRUE(notice->rect().adjusted(10, 8, -10, -8).contains(words));
            EXPECT_LE(label->sizeHint().width(), label->width());
        }
        const QImage shot = notice->grab().toImage();
        const QColor edge = shot.pixelColor(0, shot.height() / 2);
        EXPECT_EQ(edge, ThemeSheet::colour(QStringLiteral("tray-notice-edge"))) << edge.name().toStdString();
        // Without a shadow the notice lies straight on the window's cards: its edge stands out from
        // them, from the page and from its own fill, and its fill is not a row card's.
        const QColor fill = shot.pixelColor(shot.width() / 2, shot.height() - 3);
        for (const char* behind : {"page", "surface", "row-card"}) {
            EXPECT_GE(contrast(edge, ThemeSheet::colour(QLatin1String(behind))), 3.0) << behind;
        }
        EXPECT_NE(fill, ThemeSheet::colour(QStringLiteral("row-card"))) << fill.name().toStdString();
        EXPECT_GE(contrast(edge, fill), 3.0) << fill.name().toStdString();
        const QColor text = notice->textLabel()->palette().color(notice->textLabel()->foregroundRole());
        EXPECT_GE(contrast(text, shot.pixelColor(shot.width() - 4, shot.height() / 2)), 4.5);

        // A click brings the window back and closes the notice.
        window.hide();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), notice->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(notice, &press);
        EXPECT_TRUE(window.isVisible());
        ASSERT_TRUE(testenv::waitFor([&notice] { return notice.isNull(); }));

        // Left alone, it goes after its time.
        qts = new QBalloonTip(QStringLiteral("提示"), QStringLiteral("已最小化到托盘"));
        qts->setAttribute(Qt::WA_DeleteOnClose);
        qts->show();
        tray.showNotice(QStringLiteral("提示"), QStringLiteral("已最小化到托盘"), 50);
        notice = tray.notice();
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(testenv::waitFor([&notice] { return notice.isNull(); }));
    }
    qApp->setStyleSheet(QString());
    ThemeSheet::setCurrent({});
}

// Where the desktop takes the notice (Qt drew none), the program shows none of its own.
TEST(Systray, NoNoticeOfItsOwnWhereTheDesktopTakesIt) {
    QWidget window;
    Systray tray(&window);
    tray.showNotice(QStringLiteral("提示"), QStringLiteral("已最小化到托盘"), 1000);
    EXPECT_EQ(tray.notice(), nullptr);
}
