// The window's start-up task against the stand-in: one registration, both pages and the sorted
// component list filled; the first failing step stops the rest and leaves the error page, whose retry
// runs the whole task again.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/AppConfig.h"
#include "download/ModuleList.h"
#include "support/GameItemScope.h"
#include "support/RecordingModal.h"
#include "support/ScopedSeam.h"
#include "support/Wait.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameWidget.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget.h"

using gameitemtest::service;
using standin::Endpoint;
using standin::Fault;
using testenv::waitFor;

namespace {

class MainWindowStartup : public ::testing::Test {
protected:
    void SetUp() override {
        moduleList.clear();
        AppConfig::instance->update(
            [roms = testenv::freshDir(QStringLiteral("roms"))](AppConfig::Values& v) { v.RomPath = roms; });
    }
    void TearDown() override {
        m_window.reset();
        moduleList.clear();
    }

    static void setRegistration(const QString& uid, const QString& ticket) {
        AppConfig::instance->update([&](AppConfig::Values& v) {
            v.Uid = uid;
            v.Ticket = ticket;
        });
    }

    MainWindow& open() {
        m_window.emplace();
        return *m_window;
    }
    LoadingWidget* loading() { return m_window->loadingPage(); }
    FeaturedWidget* featured() { return m_window->findChild<FeaturedWidget*>(); }
    ClassifyWidget* classify() { return m_window->classifyPage(); }
    // Waits until the loading page shows its error page; its text then.
    std::optional<QString> waitForErrorPage() {
        auto* stack = loading()->findChild<QStackedWidget*>(QStringLiteral("stack"));
        const bool shown = waitFor([&] {
            return !loading()->isHidden() &&
                   stack->currentWidget()->objectName() == QLatin1String("wigTimeout");
        });
        if (!shown) return std::nullopt;
        return loading()->findChild<QLabel*>(QStringLiteral("lblTimerout"))->text();
    }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& m : moduleList.all()) out.push_back(m.name);
        return out;
    }

    gameitemtest::Scope m_scope;
    std::optional<MainWindow> m_window;
};

}  // namespace

// A fresh installation registers once and stores both halves; the pages get their data and the
// components arrive sorted by name whatever order the service sends.
TEST_F(MainWindowStartup, RegistersOnceFillsThePagesAndSortsTheComponents) {
    setRegistration(QString(), QString());
    nlohmann::json scrambled = nlohmann::json::array();
    int id = 1;
    for (const char* name : {"演示运行库 B", "Zeta", "演示运行库 A", "Alpha"})
        scrambled.push_back({{"id", id++},
                             {"name", name},
                             {"reg_name", name},
                             {"exe_name", "setup"},
                             {"desc", "d"},
                             {"url", "http://127.0.0.1/m.zip"},
                             {"params", nlohmann::json::array()}});
    Fault order;
    order.set = {{"/data", scrambled}};
    service().setFault(Endpoint::Modules, order);

    open();
    ASSERT_TRUE(waitFor([&] { return loading()->isDone() && moduleList.size() == 4; }));
    EXPECT_TRUE(loading()->isHidden());
    EXPECT_EQ(service().requests(Endpoint::Register).size(), 1u);
    const AppConfig::Values saved = AppConfig(AppConfig::instance->filePath()).get();
    EXPECT_FALSE(saved.Uid.isEmpty());
    EXPECT_FALSE(saved.Ticket.isEmpty());
    EXPECT_EQ(AppConfig::instance->get().Uid, saved.Uid);

    ASSERT_TRUE(featured()->featuredData().game_list_new);
    EXPECT_FALSE(featured()->featuredData().game_list_new->empty());
    EXPECT_TRUE(classify()->hasFilterData());
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Zeta", "演示运行库 A", "演示运行库 B"}));
}

// The first failing step ends the run with its text on the error page: a failed registration leaves
// both pages empty; a failed category request leaves the featured page filled and the components
// unasked. Retry, once the service answers, runs everything again and brings the pages back.
TEST_F(MainWindowStartup, FirstFailureStopsTheRunAndRetryRecovers) {
    const struct {
        const char* name;
        bool registered;
        Endpoint failing;
        bool featuredFilled;
    } cases[] = {
        // First: a reply the client once had comes from its cache when the service fails.
        {"category data", true, Endpoint::GameList, true},
        {"registration", false, Endpoint::Register, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moduleList.clear();
        service().clearRequests();
        if (c.registered)
            setRegistration(QStringLiteral("u-startup"), QStringLiteral("t-startup"));
        else
            setRegistration(QString(), QString());
        service().setFault(c.failing, Fault::status(500));

        open();
        const std::optional<QString> error = waitForErrorPage();
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->isEmpty());
        EXPECT_FALSE(loading()->isDone());
        EXPECT_EQ(bool(featured()->featuredData().game_list_new), c.featuredFilled);
        EXPECT_FALSE(classify()->hasFilterData());
        EXPECT_TRUE(service().requests(Endpoint::Modules).empty());
        EXPECT_EQ(moduleList.size(), 0u);

        service().clearFaults();
        loading()->findChild<QPushButton*>(QStringLiteral("btnTry2"))->click();
        ASSERT_TRUE(waitFor([&] { return loading()->isDone() && moduleList.size() == 2; }));
        EXPECT_TRUE(loading()->isHidden());
        EXPECT_TRUE(featured()->featuredData().game_list_new);
        EXPECT_TRUE(classify()->hasFilterData());
        m_window.reset();
    }
}

// Closing the window while the start-up task still waits on the service (inside the loading page's
// own event loop) leaves the task to end on its own without touching the pages that are gone and
// without asking for more: the window closes while the task waits for the emulator catalogue
// (before the pages' steps) or for the classify page's reply. The reply is held until the window is
// gone, so how fast either side runs decides nothing.
TEST_F(MainWindowStartup, ClosingWhileTheTaskRunsIsSafe) {
    for (const Endpoint held : {Endpoint::Emulators, Endpoint::GameList}) {
        SCOPED_TRACE(standin::endpointName(held));
        setRegistration(QStringLiteral("u-startup"), QStringLiteral("t-startup"));
        auto release = std::make_shared<std::atomic<bool>>(false);
        Fault hold;
        hold.holdUntil = [release] { return release->load(); };
        service().setFault(held, hold);
        open();
        ASSERT_TRUE(waitFor([&] { return !service().requests(held).empty(); }));
        m_window.reset();
        *release = true;
        testenv::drainPool(THREAD_POOL);
        QCoreApplication::processEvents();  // a page's hand-over queued by the task finds no page
        service().clearFaults();
        EXPECT_TRUE(service().requests(Endpoint::Modules).empty());
        EXPECT_EQ(moduleList.size(), 0u);
        service().clearRequests();
    }
}

// Closing the window while a page's request of the start-up is under way ends at once: the window's
// end waits for no request (the service here takes seconds to answer).
TEST_F(MainWindowStartup, ClosingWhileAPageRequestRunsEndsAtOnce) {
    setRegistration(QStringLiteral("u-startup"), QStringLiteral("t-startup"));
    // Well within the client's 5 s time-out, so the request itself succeeds late.
    service().setFault(Endpoint::PcIndex, Fault::slowBody(4000));
    open();
    qint64 closingMs = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (service().requests(Endpoint::PcIndex).empty()) return;
        poll.stop();
        QElapsedTimer clock;
        clock.start();
        m_window.reset();
        closingMs = clock.elapsed();
    });
    poll.start();
    ASSERT_TRUE(testenv::waitFor([&] { return closingMs >= 0; }));
    EXPECT_LT(closingMs, 1500);
    testenv::drainPool(THREAD_POOL);
    QCoreApplication::processEvents();
    service().clearFaults();
    // The task stopped after the page's request: nothing more was asked.
    EXPECT_TRUE(service().requests(Endpoint::GameList).empty());
    EXPECT_EQ(moduleList.size(), 0u);
}

// Offline at start-up with nothing cached: the failure page stands in for the store pages only; the
// library and the downloads can be reached meanwhile. Retry, once the service is back, runs the
// remaining steps and shows the store again.
TEST_F(MainWindowStartup, OfflineFailureCoversOnlyTheStorePages) {
    setRegistration(QStringLiteral("u-startup"), QStringLiteral("t-startup"));
    std::vector<std::unique_ptr<ScopedSeam>> offline;
    // A port nobody listens on: every request is refused.
    for (ServiceHost* host : {&UPDATE_HOST, &STORE_HOST, &API_HOST, &IMAGE_HOST})
        offline.push_back(std::make_unique<ScopedSeam>(*host, std::string("http://127.0.0.1:1")));
    MainWindow& window = open();
    window.show();
    ASSERT_TRUE(waitForErrorPage());
    QWidget* myGames = window.myGamePage();
    QWidget* downloads = window.downloadMgrPage();
    const auto go = [&window](const char* button) {
        window.findChild<QToolButton*>(QLatin1String(button))->click();
        QCoreApplication::processEvents();
    };

    go("btnMyGame");
    EXPECT_TRUE(myGames->isVisible());
    EXPECT_FALSE(loading()->isVisible());
    go("btnDownloadMgr");
    EXPECT_TRUE(downloads->isVisible());
    EXPECT_FALSE(loading()->isVisible());
    // Back on a store page the failure and its retry are there again.
    for (const char* store : {"btnChoiceness", "btnClassify"}) {
        go(store);
        EXPECT_TRUE(loading()->isVisible()) << store;
        EXPECT_TRUE(loading()->findChild<QPushButton*>(QStringLiteral("btnTry2"))->isVisible()) << store;
        EXPECT_FALSE(featured()->isVisible()) << store;
        EXPECT_FALSE(classify()->isVisible()) << store;
    }

    offline.clear();
    go("btnChoiceness");
    loading()->findChild<QPushButton*>(QStringLiteral("btnTry2"))->click();
    ASSERT_TRUE(testenv::waitFor([&] { return loading()->isDone() && moduleList.size() == 2; }));
    EXPECT_TRUE(featured()->isVisible());
    EXPECT_FALSE(loading()->isVisible());
    // The retry asks again for everything the page shows: the shop picture arrives too.
    auto* shop = featured()->findChild<QLabel*>(QStringLiteral("lblQr"));
    ASSERT_NE(shop, nullptr);
    EXPECT_TRUE(testenv::waitFor([shop] { return !shop->pixmap().isNull(); }));
    go("btnMyGame");
    EXPECT_TRUE(myGames->isVisible());
}
