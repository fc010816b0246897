// The window's start-up task against the stand-in: one registration, both pages and the sorted
// component list filled; the first failing step stops the rest and leaves the error page, whose retry
// runs the whole task again.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/GameItemScope.h"
#include "support/RecordingModal.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "base/AppConfig.h"
#include "download/ModuleList.h"
#include "widgets/LoadingWidget.h"

using gameitemtest::service;
using gameitemtest::waitFor;
using standin::Endpoint;
using standin::Fault;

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
    ClassifyWidget* classify() { return m_window->findChild<ClassifyWidget*>(); }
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
// own event loop) leaves the task to end on its own without touching the pages that are gone.
TEST_F(MainWindowStartup, ClosingWhileTheTaskRunsIsSafe) {
    setRegistration(QStringLiteral("u-startup"), QStringLiteral("t-startup"));
    Fault slow;
    slow.delayMs = 150;
    slow.chunkBytes = 2048;
    service().setFault(Endpoint::GameList, slow);
    open();
    bool closed = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (service().requests(Endpoint::GameList).empty()) return;
        poll.stop();
        m_window.reset();
        closed = true;
    });
    poll.start();
    ASSERT_TRUE(waitFor([&] { return closed; }));
    THREAD_POOL->waitForDone();
    service().clearFaults();
    EXPECT_EQ(moduleList.size(), 0u);
}
