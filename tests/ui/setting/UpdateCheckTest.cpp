// The update check: the version verdicts, the whole check against the stand-in's version record
// (toasts, log lines, the dialog).

#include <gtest/gtest.h>

#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "base/AppUtil2.h"
#include "support/LogCapture.h"
#include "support/RecordingModal.h"
#include "support/ScopedLanguage.h"
#include "ui/UiResources.h"
#include "ui/setting/UpdateCheck.h"
#include "webapi/ZQHttpStandIn.h"

namespace {

using Verdict = UpdateCheck::Verdict;

}  // namespace

// Each offered version against 1.0.7, for an automatic and a manual check, with and without a
// version to skip.
TEST(UpdateCheck, VersionTable) {
    const struct {
        const char* offered;
        const char* skip;
        Verdict automatic;
        Verdict manual;
    } cases[] = {
        {"1.0.7", "", Verdict::UpToDate, Verdict::UpToDate},
        {"1.0.07", "", Verdict::UpToDate, Verdict::UpToDate},
        {"1.0.8", "", Verdict::Offer, Verdict::Offer},
        {"1.1.0", "", Verdict::Offer, Verdict::Offer},
        {"2.0.0", "", Verdict::Offer, Verdict::Offer},
        {"1.0.6", "", Verdict::Older, Verdict::Older},
        {"0.9.9", "", Verdict::Older, Verdict::Older},
        {"1.0", "", Verdict::BadServerVersion, Verdict::BadServerVersion},
        {"1.0.7.1", "", Verdict::BadServerVersion, Verdict::BadServerVersion},
        {"1.0.x", "", Verdict::BadServerVersion, Verdict::BadServerVersion},
        {"1..7", "", Verdict::BadServerVersion, Verdict::BadServerVersion},
        {"", "", Verdict::Skipped, Verdict::BadServerVersion},
        {"1.0.8", "1.0.8", Verdict::Skipped, Verdict::Offer},
        {"1.0.8", "1.0.08", Verdict::Skipped, Verdict::Offer},
        {"1.0.9", "1.0.8", Verdict::Offer, Verdict::Offer},
        {"1.0.7", "1.0.7", Verdict::UpToDate, Verdict::UpToDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offered) + " skip " + c.skip);
        EXPECT_EQ(UpdateCheck::judge(c.offered, "1.0.7", false, c.skip), c.automatic);
        EXPECT_EQ(UpdateCheck::judge(c.offered, "1.0.7", true, c.skip), c.manual);
    }
    EXPECT_EQ(UpdateCheck::judge("1.0.8", "1.0", true, ""), Verdict::BadLocalVersion);
}

// The whole check against the stand-in: what the user sees and what is logged for each reply.
TEST(UpdateCheck, ChecksAgainstTheService) {
    UiResources::init();
    zqhttptest::Scope http;
    auto toasts = std::make_shared<std::vector<std::pair<AppUtil2::Kind, QString>>>();
    ScopedSeam presenter(AppUtil2::presenterSeam(),
                         AppUtil2::Presenter([toasts](AppUtil2::Kind kind, const QString& text, QObject*) {
                             toasts->push_back({kind, text});
                         }));
    const auto info = AppUtil2::Kind::Info;
    const auto error = AppUtil2::Kind::Error;
    const struct {
        const char* version;
        bool manual;
        const char* skip;
        std::vector<std::pair<AppUtil2::Kind, QString>> toasts;
        bool dialog;
        const char* logged;
    } cases[] = {
        {"1.0.7", false, "", {{info, QStringLiteral("已是最新版本")}}, false, ""},
        {"1.0.07", true, "", {{info, QStringLiteral("已是最新版本")}}, false, ""},
        {"1.0.8", false, "", {}, true, ""},
        {"2.0.0", true, "", {}, true, ""},
        {"1.0.6",
         false,
         "",
         {{info, QStringLiteral("已是最新版本")}},
         false,
         "degraded. local 1.0.7, inet 1.0.6"},
        {"1.0",
         false,
         "",
         {{error, QStringLiteral("服务器版本号错误")}},
         false,
         "The format of the inet version is incorrect. 1.0"},
        {"1.0.7.1", true, "", {{error, QStringLiteral("服务器版本号错误")}}, false, ""},
        {"", false, "", {}, false, "skip check update. version "},
        {"", true, "", {{error, QStringLiteral("服务器版本号错误")}}, false, ""},
        {"1.0.8", false, "1.0.8", {}, false, "skip check update. version 1.0.8"},
        {"1.0.8", true, "1.0.8", {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.manual ? " manual" : " automatic") + " skip " + c.skip);
        toasts->clear();
        AppConfig::instance->update(
            [&c](AppConfig::Values& v) { v.SkipVersion = QString::fromUtf8(c.skip); });
        zqhttptest::service().setLatestVersion(c.version);
        testenv::LogCapture log;
        RecordingModal modal;
        EXPECT_FALSE(UpdateCheck::needUpdate(c.manual, nullptr));
        EXPECT_EQ(*toasts, c.toasts);
        EXPECT_EQ(modal.runs().size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            EXPECT_EQ(modal.runs().front().title, QStringLiteral("发现新版本"));
        }
        if (*c.logged) {
            bool found = false;
            for (const std::string& line : log.lines("info")) found = found || line == c.logged;
            EXPECT_TRUE(found) << c.logged;
        }
    }

    // A failed request shows the request's own text, and no dialog.
    toasts->clear();
    zqhttptest::service().setLatestVersion("1.0.8");
    zqhttptest::service().setFault(standin::Endpoint::PcVersion, standin::Fault::status(500));
    RecordingModal modal;
    EXPECT_FALSE(UpdateCheck::needUpdate(true, nullptr));
    EXPECT_TRUE(modal.runs().empty());
    ASSERT_EQ(toasts->size(), 1u);
    EXPECT_EQ(toasts->front().first, error);
    EXPECT_FALSE(toasts->front().second.isEmpty());
    zqhttptest::service().clearFaults();
    zqhttptest::service().setLatestVersion("1.0.7");
    AppConfig::instance->update([](AppConfig::Values& v) { v.SkipVersion.clear(); });
}

// Offline, the check that runs unasked at the start says that it is the update check that failed,
// keeps the network's own text inside, and that the program works on without it; in both
// languages, and without a dialog.
TEST(UpdateCheck, AnUnreachableServiceSaysTheCheckFailedAndTheProgramWorksOn) {
    UiResources::init();
    int closedPort = 0;
    {
        standin::StandIn gone;
        ASSERT_TRUE(gone.start());
        closedPort = gone.port();
    }
    const struct {
        int lang;
        QString text;
    } cases[] = {
        {1, QStringLiteral(
                "检查更新失败：网络错误：无法连接服务器。程序可以照常使用，稍后可在设置中再次检查更新。")},
        {2, QStringLiteral(
                "Checking for updates failed: Network error: Cannot connect to the server. The program "
                "works on as usual; you can check for updates again later in Settings.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const testenv::ScopedLanguage language(c.lang);
        ASSERT_TRUE(language.loaded());
        zqhttptest::Scope http;
        setenv("ZQ_UPDATE_HOST", ("http://127.0.0.1:" + std::to_string(closedPort)).c_str(), 1);
        ZQHttp::initHosts();
        auto toasts = std::make_shared<std::vector<std::pair<AppUtil2::Kind, QString>>>();
        ScopedSeam presenter(
            AppUtil2::presenterSeam(),
            AppUtil2::Presenter([toasts](AppUtil2::Kind kind, const QString& text, QObject*) {
                toasts->push_back({kind, text});
            }));
        RecordingModal modal;
        EXPECT_FALSE(UpdateCheck::needUpdate(false, nullptr));
        EXPECT_TRUE(modal.runs().empty());
        EXPECT_EQ(*toasts,
                  (std::vector<std::pair<AppUtil2::Kind, QString>>{{AppUtil2::Kind::Error, c.text}}));
        setenv("ZQ_UPDATE_HOST", zqhttptest::service().baseUrl().c_str(), 1);
        ZQHttp::initHosts();
    }
}
