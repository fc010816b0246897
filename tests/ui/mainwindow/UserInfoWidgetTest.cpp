#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"
#include "standin/StandIn.h"
#include "support/HardwareFixture.h"
#include "support/LogCapture.h"
#include "support/ModalDriver.h"
#include "support/RecordingModal.h"
#include "support/RecordingOpener.h"
#include "support/ScopedSeam.h"
#include "support/SilentServer.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "system/ComputerUtil.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget2.h"

namespace {

struct Shown {
    AppUtil2::Kind kind;
    QString text;
};

// A machine with known hardware, settings of the test's own and the toasts recorded.
class UserInfoWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiResources::init();
        m_hardware.addRootDisk();
        m_hardware.write(QStringLiteral("/sys/devices/pci0000:00/ata1/block/sda/device/serial"), "wd-wx11\n");
        m_hardware.write(QStringLiteral("/sys/class/dmi/id/product_serial"), "SERIAL-A\n");
        m_hardware.write(QStringLiteral("/sys/class/dmi/id/product_uuid"), "4c4c4544-0042-3510-ab\n");
    }

    QToolButton* button(const char* name) { return m_panel->findChild<QToolButton*>(QLatin1String(name)); }
    QLabel* username() { return m_panel->findChild<QLabel*>(QStringLiteral("lblUsername")); }

    testenv::HardwareFixture m_hardware;
    testenv::ScopedSettings m_settings;
    // Toasts reach the presenter through the GUI thread's hand-off.
    Handler m_handler;
    ScopedSeam m_handlerSeam{Handler::instance, &m_handler};
    std::shared_ptr<std::vector<Shown>> m_toasts = std::make_shared<std::vector<Shown>>();
    RecordingModal m_modal;
    ScopedSeam m_presenter{
        AppUtil2::presenterSeam(),
        AppUtil2::Presenter([list = m_toasts](AppUtil2::Kind kind, const QString& text, QObject*) {
            list->push_back({kind, text});
        })};
    QWidget m_window;
    std::unique_ptr<UserInfoWidget> m_panel = std::make_unique<UserInfoWidget>(&m_window);
};

}  // namespace

// A popup of the window it belongs to (placed relative to it, also where top-level moves are
// ignored), hidden until refreshed.
TEST_F(UserInfoWidgetTest, IsAHiddenPopupOfItsWindow) {
    EXPECT_EQ(m_panel->parentWidget(), &m_window);
    EXPECT_EQ(m_panel->windowType(), Qt::Popup);
    EXPECT_TRUE(m_panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(m_panel->isVisible());
    EXPECT_EQ(m_panel->width(), 256);
    for (const char* name : {"btnSetting", "btnBuyHandShank", "btnFeedback", "btnContactUs", "btnAboutQT",
                             "btnAbout", "btnHelp"}) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_FALSE(button(name)->icon().isNull()) << name;
        EXPECT_TRUE(button(name)->text().startsWith(QStringLiteral("   "))) << name;
    }
    // Each button its own picture.
    const char* names[] = {"btnSetting", "btnBuyHandShank", "btnFeedback", "btnContactUs", "btnAboutQT",
                           "btnAbout", "btnHelp"};
    for (const char* a : names) {
        for (const char* b : names) {
            if (qstrcmp(a, b) >= 0) continue;
            EXPECT_NE(button(a)->icon().pixmap(24, 24).toImage(), button(b)->icon().pixmap(24, 24).toImage())
                << a << " and " << b;
        }
    }
}

// The first opening with an empty disk serial fills and saves it; the name is the device id, which
// a click copies.
TEST_F(UserInfoWidgetTest, ShowsAndCopiesTheDeviceIdFillingAnEmptyDiskSerial) {
    ASSERT_TRUE(m_settings.config().get().DiskDriveSN.isEmpty());
    m_window.show();
    m_panel->refresh();
    EXPECT_TRUE(m_panel->isVisible());
    const QString id = username()->text();
    EXPECT_EQ(id.toStdString(), ComputerUtil::getDeviceId3(QStringLiteral("wd-wx11")));
    EXPECT_EQ(id.size(), 16);
    EXPECT_EQ(AppConfig(m_settings.config().filePath()).get().DiskDriveSN, QStringLiteral("wd-wx11"));

    QTest::mouseClick(username(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), id);
    ASSERT_TRUE(testenv::waitFor([&] { return m_toasts->size() == size_t(1); }));
    EXPECT_EQ(m_toasts->back().kind, AppUtil2::Kind::Info);
    EXPECT_EQ(m_toasts->back().text, QStringLiteral("复制用户名成功"));

    // Esc hides it; the next opening shows it again.
    QTest::keyClick(m_panel.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_panel->isVisible());
    m_panel->refresh();
    EXPECT_TRUE(m_panel->isVisible());
    EXPECT_EQ(username()->text(), id);
}

// Help opens the help page of the FAQ host in the browser; the panel hides for every button.
TEST_F(UserInfoWidgetTest, HelpOpensTheHelpPage) {
    RecordingOpener opener;
    m_window.show();
    m_panel->refresh();
    button("btnHelp")->click();
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened().front(),
              QUrl(QString::fromStdString(FAQ_URL) + QStringLiteral("/category/7.html")));
    EXPECT_FALSE(m_panel->isVisible());
}

// When the desktop opens nothing for the help page, the user is told, with the address.
TEST_F(UserInfoWidgetTest, HelpTheDesktopCannotOpenIsNamed) {
    RecordingOpener opener(false);
    m_window.show();
    m_panel->refresh();
    button("btnHelp")->click();
    ASSERT_EQ(opener.opened().size(), 1);
    ASSERT_FALSE(m_toasts->empty());
    EXPECT_EQ(m_toasts->back().kind, AppUtil2::Kind::Error);
    EXPECT_EQ(m_toasts->back().text, QStringLiteral("没有程序能打开：") + QString::fromStdString(FAQ_URL) +
                                         QStringLiteral("/category/7.html"));
}

// Each dialog button says what was asked for and runs its dialog.
TEST_F(UserInfoWidgetTest, DialogButtonsOpenTheirDialogs) {
    const struct {
        const char* button;
        const char* line;
        const char* dialog;  // null: not built yet, only the log line
    } cases[] = {{"btnSetting", "open the settings dialog", "SettingDialog"},
                 {"btnBuyHandShank", "open the gamepad shop dialog", "QrDialog"},
                 {"btnFeedback", "open the feedback dialog", "FeedbackDialog"},
                 {"btnAbout", "open the about dialog", "AboutDialog"},
                 // Through the dialog seam like the others, not Qt's own modal loop.
                 {"btnAboutQT", "open the about-Qt box", "AboutQtBox"}};
    // Ends a modal loop nobody answers (a box that bypassed the seam), so the test fails, not hangs.
    ModalDriver closer([](QWidget*) { return false; });
    for (const auto& c : cases) {
        testenv::LogCapture log;
        m_modal.clear();
        button(c.button)->click();
        EXPECT_EQ(log.lines("info"), std::vector<std::string>{c.line}) << c.button;
        const std::vector<QString> expected =
            c.dialog ? std::vector<QString>{QString::fromLatin1(c.dialog)} : std::vector<QString>{};
        EXPECT_EQ(m_modal.classNames(), expected) << c.button;
    }
}

// The contact details come from the service behind the busy overlay: the contact dialog on success,
// the request's error as a toast otherwise; the overlay is gone afterwards.
TEST_F(UserInfoWidgetTest, ContactFetchesTheDetailsOrToastsTheError) {
    ScopedSeam pool(THREAD_POOL, testenv::makePool());
    standin::StandIn service;
    ASSERT_TRUE(service.start());
    std::vector<std::unique_ptr<ScopedSeam>> hosts;
    for (ServiceHost* host : {&UPDATE_HOST, &STORE_HOST, &API_HOST, &IMAGE_HOST})
        hosts.push_back(std::make_unique<ScopedSeam>(*host, service.baseUrl()));
    m_window.show();

    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        if (fails) service.setFault(standin::Endpoint::ContactUs, standin::Fault::status(500));
        m_toasts->clear();
        testenv::LogCapture log;
        m_modal.clear();
        button("btnContactUs")->click();
        ASSERT_TRUE(testenv::waitFor([&] { return !m_modal.classNames().empty() || !m_toasts->empty(); }));
        const std::vector<std::string> info = log.lines("info");
        const bool opened = std::find(info.begin(), info.end(), "open the contact dialog") != info.end();
        EXPECT_EQ(opened, !fails);
        EXPECT_EQ(m_modal.classNames(),
                  fails ? std::vector<QString>{} : std::vector<QString>{QStringLiteral("ContactUsDialog")});
        if (fails) {
            ASSERT_TRUE(testenv::waitFor([&] { return m_toasts->size() == size_t(1); }));
            EXPECT_EQ(m_toasts->back().kind, AppUtil2::Kind::Error);
            EXPECT_FALSE(m_toasts->back().text.isEmpty());
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(m_toasts->empty());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(m_window.findChild<LoadingWidget2*>(), nullptr);
    }
}

// Against a service that never answers, the contact button does not hold up the window: the click
// returns at once, the window shows that it waits (a busy note, the busy pointer) and takes clicks
// meanwhile; the request's failure then shows as a toast and the busy signs are gone.
TEST_F(UserInfoWidgetTest, ContactAgainstAHangingServiceKeepsTheWindowUsable) {
    ScopedSeam pool(THREAD_POOL, testenv::makePool());
    testenv::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    ScopedSeam api(API_HOST, silent.baseUrl());
    // The request ends by its own read time-out, kept short here: the test waits for that end.
    RequestTimeouts shortRead = ZQHttp::kTimeouts;
    shortRead.query.readMs = 2000;
    ScopedSeam timeouts(ZQHttp::timeoutsSeam(), shortRead);
    m_window.resize(400, 300);
    auto* other = new QPushButton(QStringLiteral("other"), &m_window);
    other->setGeometry(10, 10, 80, 30);
    int otherClicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });
    m_window.show();

    bool noteSeen = false;
    bool busyPointer = false;
    // A click elsewhere in the window while the request waits (also inside a nested wait, if any).
    QTimer::singleShot(100, &m_window, [&] {
        if (auto* note = m_window.findChild<LoadingWidget2*>()) noteSeen = note->isVisible();
        busyPointer = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        QTest::mouseClick(other, Qt::LeftButton);
    });
    button("btnContactUs")->click();
    EXPECT_TRUE(m_toasts->empty()) << "the click waited for the request";

    ASSERT_TRUE(testenv::waitFor([&] { return !m_toasts->empty(); }));
    EXPECT_EQ(otherClicks, 1);
    EXPECT_TRUE(noteSeen);
    EXPECT_TRUE(busyPointer);
    EXPECT_GE(silent.connections(), 1);
    EXPECT_TRUE(m_modal.classNames().empty());
    EXPECT_EQ(m_toasts->back().kind, AppUtil2::Kind::Error);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_window.findChild<LoadingWidget2*>(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The card's round corners hold without a compositor: the window's own shape is the rounded card,
// so nothing (black, without a compositor) is drawn outside it.
TEST_F(UserInfoWidgetTest, TheWindowIsShapedToItsRoundedCard) {
    m_window.show();
    m_panel->refresh();
    ASSERT_TRUE(m_panel->isVisible());
    const QRegion shape = m_panel->mask();
    ASSERT_FALSE(shape.isEmpty());
    const QRect r = m_panel->rect();
    for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(shape.contains(r.center()));
    EXPECT_TRUE(shape.contains(QPoint(r.center().x(), r.top() + 1)));
    EXPECT_TRUE(shape.contains(QPoint(r.left() + 1, r.center().y())));
}

// What the shape lets through is painted whole, in both themes: no pixel inside it is half
// transparent (a smoothed edge, shown over black without a compositor), and the edge runs unbroken
// along the shape's own outline, the card's colour within.
TEST_F(UserInfoWidgetTest, TheShapeHoldsOnlyWholePixelsOfTheCard) {
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme == 2 ? "dark" : "light");
        testenv::ScopedSettings settings;
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        UserInfoWidget panel(&m_window);
        m_window.show();
        panel.refresh();
        ASSERT_TRUE(panel.isVisible());
        const QRegion shape = panel.mask();
        ASSERT_FALSE(shape.isEmpty());
        const QRegion inner = shape & shape.translated(1, 0) & shape.translated(-1, 0) &
                              shape.translated(0, 1) & shape.translated(0, -1);
        const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb edge = ThemeSheet::colour(QStringLiteral("dialog-edge")).rgba();
        const QRgb card = ThemeSheet::colour(QStringLiteral("surface")).rgba();
        int halfPixels = 0;
        int edgeMisses = 0;
        int cardMisses = 0;
        // The outline and the first ring inside it: where a smoothed or misplaced edge would show.
        const QRegion ring = shape - (inner & inner.translated(1, 0) & inner.translated(-1, 0) &
                                      inner.translated(0, 1) & inner.translated(0, -1));
        for (const QRect& rect : ring) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) != 255) ++halfPixels;
                    if (inner.contains(QPoint(x, y)))
                        cardMisses += pixel != card;
                    else
                        edgeMisses += pixel != edge;
                }
            }
        }
        EXPECT_EQ(halfPixels, 0);
        EXPECT_EQ(edgeMisses, 0);
        EXPECT_EQ(cardMisses, 0);
        panel.hide();
    }
}
