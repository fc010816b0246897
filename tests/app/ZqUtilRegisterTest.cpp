// The anonymous registration against the stand-in: run on the pool as the start-up task runs it,
// stored and saved through the GUI thread, never logged in the clear.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/Wait.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "webapi/ZQHttpStandIn.h"

using standin::Endpoint;
using zqhttptest::service;

namespace {

struct Outcome {
    int code = -1;
    std::string error;
};

// registerUserIfNeed on a pool thread while the test thread runs the GUI thread's events.
Outcome registerOnPool() {
    auto code = std::make_shared<std::atomic<int>>(-1);
    auto error = std::make_shared<std::string>();
    THREAD_POOL->start([code, error] { *code = ZqUtil::registerUserIfNeed(error); });
    EXPECT_TRUE(testenv::waitFor([&code] { return *code != -1; }));
    testenv::drainPool(THREAD_POOL);
    return {code->load(), *error};
}

void setRegistration(const QString& uid, const QString& ticket) {
    AppConfig::instance->update([&](AppConfig::Values& v) {
        v.Uid = uid;
        v.Ticket = ticket;
    });
}

// The registration as the settings file holds it.
std::pair<QString, QString> savedRegistration() {
    AppConfig reread(AppConfig::instance->filePath());
    const AppConfig::Values v = reread.get();
    return {v.Uid, v.Ticket};
}

bool logMentions(const testenv::LogCapture& log, const QString& text) {
    const std::string needle = text.toStdString();
    // The web client's dump of the reply included: the guest name the service makes of the uid is
    // masked there too.
    for (const std::string& line : log.lines())
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(ZqUtil, RegisterUserIfNeedSkipsAStoredRegistration) {
    testenv::ScopedSettings settings;
    zqhttptest::Scope http;
    setRegistration(QStringLiteral("u-stored-1"), QStringLiteral("t-stored-1"));
    testenv::LogCapture log;
    EXPECT_EQ(registerOnPool().code, 1);
    EXPECT_TRUE(service().requests(Endpoint::Register).empty());
    EXPECT_FALSE(logMentions(log, QStringLiteral("u-stored-1")));
    EXPECT_EQ(log.lines("info"), std::vector<std::string>{"user already registered. uid: ******"});
}

TEST(ZqUtil, RegisterUserIfNeedRegistersOnceAndSavesBoth) {
    // Either half missing counts as not registered.
    for (const auto& [uid, ticket] : {std::pair<QString, QString>{QString(), QString()},
                                      {QString(), QStringLiteral("t-alone")},
                                      {QStringLiteral("u-alone"), QString()}}) {
        SCOPED_TRACE(uid.toStdString() + "/" + ticket.toStdString());
        testenv::ScopedSettings settings;
        zqhttptest::Scope http;
        setRegistration(uid, ticket);
        testenv::LogCapture log;
        const Outcome outcome = registerOnPool();
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.error, "");
        ASSERT_EQ(service().requests(Endpoint::Register).size(), 1u);

        const AppConfig::Values now = AppConfig::instance->get();
        EXPECT_FALSE(now.Uid.isEmpty());
        EXPECT_NE(now.Uid, uid);
        EXPECT_TRUE(standin::StandIn::validTicket(now.Uid.toStdString(), now.Ticket.toStdString()));
        EXPECT_EQ(savedRegistration(), std::make_pair(now.Uid, now.Ticket));
        EXPECT_FALSE(logMentions(log, now.Uid));
        EXPECT_FALSE(logMentions(log, now.Ticket));
        const auto info = log.lines("info");
        EXPECT_NE(std::find(info.begin(), info.end(), "user register success. uid: ******"), info.end());

        // Registered now: the next start-up asks nothing.
        service().clearRequests();
        EXPECT_EQ(registerOnPool().code, 1);
        EXPECT_TRUE(service().requests(Endpoint::Register).empty());
    }
}

TEST(ZqUtil, RegisterUserIfNeedReportsTheServicesFailure) {
    testenv::ScopedSettings settings;
    zqhttptest::Scope http;
    setRegistration(QString(), QString());
    service().setFault(Endpoint::Register, standin::Fault::status(503));
    const Outcome failed = registerOnPool();
    EXPECT_NE(failed.code, 1);
    EXPECT_NE(failed.code, 0);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(savedRegistration(), std::make_pair(QString(), QString()));
    EXPECT_TRUE(AppConfig::instance->get().Uid.isEmpty());

    // Accepted, but without a ticket: still not registered, and nothing to show but the failure.
    standin::Fault noTicket;
    noTicket.set = {{"/ticket", ""}};
    service().setFault(Endpoint::Register, noTicket);
    const Outcome empty = registerOnPool();
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.error, "");
    EXPECT_TRUE(AppConfig::instance->get().Ticket.isEmpty());
}
