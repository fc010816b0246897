#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <regex>

#include "support/LogCapture.h"
#include "utils/net/ZQHttpStandIn.h"

using nlohmann::json;
using standin::Endpoint;
using standin::Fault;
using zqhttptest::Scope;
using zqhttptest::service;

namespace {

FormParams pcIndexForm() {
    return {{"action", "pc_index"},
            {"clientparams", ZQHttp::getClientParams()},
            {"model", "appstore"},
            {"source", "pc"}};
}

Fault withHost(Fault f, const std::string& host) {
    f.headers.emplace_back("Host", host);
    return f;
}

Fault with(Fault f, const std::string& pointer, const json& value) {
    f.set.emplace_back(pointer, value);
    return f;
}

Fault without(Fault f, const std::string& pointer) {
    f.remove.push_back(pointer);
    return f;
}

// The ids of the request lines in the captured log, in order.
std::vector<int> requestIds(const testenv::LogCapture& log) {
    std::vector<int> ids;
    static const std::regex line(R"(^ID: (\d+), (GET|POST) request$)");
    for (const auto& l : log.lines("debug")) {
        std::smatch m;
        if (std::regex_match(l, m, line)) ids.push_back(std::stoi(m[1]));
    }
    return ids;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

}  // namespace

TEST(ZQHttp, ParseResCodesAndTexts) {
    struct Case {
        const char* name;
        Fault fault;
        int code;
        std::string text;
        bool ticketCleared;
    };
    const std::string other = "elsewhere.example";
    const Case cases[] = {
        {"status 1", Fault(), 1, "", false},
        {"status 0 with msg", Fault::envelope(0), 0, "ok", false},
        {"status 0 without msg", without(Fault::envelope(0), "/msg"), 0, "未知异常[0]", false},
        {"status -9", Fault::envelope(-9), -9, "ok（请重新打开软件）", true},
        {"status -9 without msg", without(Fault::envelope(-9), "/msg"), -9, "未知异常[-9]（请重新打开软件）",
         true},
        {"status true", Fault::envelope(true), 1, "", false},
        {"no status", without(Fault(), "/status"), 1, "", false},
        {"status as text", Fault::envelope("1"), 900, "JSON解析错误", false},
        {"msg as number", with(Fault::envelope(0), "/msg", 5), 900, "JSON解析错误", false},
        {"array body", with(Fault(), "", json::array({1, 2})), 1, "", false},
        {"code rule 2", withHost(with(Fault(), "/code", 2), other), 2, "未知异常[2]", false},
        {"code rule -9", withHost(with(Fault(), "/code", -9), other), -9, "未知异常[-9]", false},
        {"code rule without code", withHost(Fault::envelope(0), other), 1, "", false},
        {"store host named", withHost(Fault::envelope(0), "127.0.0.1:" + std::to_string(service().port())), 0,
         "ok", false},
        {"HTTP 404", Fault::status(404), 404, "网络错误(404)", false},
        {"HTTP 201", Fault::status(201), 201, "网络错误(201)", false},
        {"empty body", Fault::emptyBody(), 900, "JSON解析错误", false},
        {"not JSON", Fault::notJson(), 900, "JSON解析错误", false},
        {"dropped connection", Fault::dropped(), 1005, "Failed to read connection", false},
    };
    for (const Case& c : cases) {
        for (const bool withText : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withText ? " with text" : " without text"));
            Scope scope;
            service().setFault(Endpoint::PcIndex, c.fault);
            auto text = withText ? std::make_shared<std::string>() : ErrorText();
            // "msg" is only read for a caller that wants a text.
            const int code = !withText && std::string(c.name) == "msg as number" ? 0 : c.code;
            json out;
            EXPECT_EQ(post(out, STORE_HOST, "/clientapi/", pcIndexForm(), text, "k"), code);
            QCoreApplication::processEvents();
            if (withText) {
                EXPECT_EQ(*text, c.text);
            }
            EXPECT_EQ(Scope::ticket().isEmpty(), c.ticketCleared);
            // Only a reply that passed is kept, whatever its shape.
            EXPECT_EQ(scope.cached("k"), code == 1);
        }
    }
}

TEST(ZQHttp, LogLinesOfFailures) {
    Scope scope;
    testenv::LogCapture log;
    auto text = std::make_shared<std::string>();
    json out;

    service().setFault(Endpoint::PcIndex, Fault::status(404));
    EXPECT_EQ(post(out, STORE_HOST, "/clientapi/", pcIndexForm(), text), 404);
    const auto ids = requestIds(log);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(log.lines("warning"),
              std::vector<std::string>{"ID: " + std::to_string(ids[0]) + ", http error. 网络错误(404)"});
    EXPECT_TRUE(log.lines("error").empty());

    log.clear();
    *text = "";
    service().setFault(Endpoint::PcIndex, Fault::envelope("1"));
    EXPECT_EQ(post(out, STORE_HOST, "/clientapi/", pcIndexForm(), text), 900);
    const auto errors = log.lines("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("respBody: [{", 0), 0u) << errors[0];
    const std::string warnings = joined(log.lines("warning"));
    EXPECT_NE(warnings.find("parse json fail. "), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("http error"), std::string::npos);

    // An envelope refusal is answered, not a transport failure: no "http error" line.
    log.clear();
    service().setFault(Endpoint::PcIndex, Fault::envelope(0));
    EXPECT_EQ(post(out, STORE_HOST, "/clientapi/", pcIndexForm(), text), 0);
    EXPECT_TRUE(log.lines("warning").empty());
}

TEST(ZQHttp, TransportFailures) {
    Scope scope;
    int refusedPort = 0;
    {
        standin::StandIn gone;
        ASSERT_TRUE(gone.start());
        refusedPort = gone.port();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort);

    struct Case {
        std::string host;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {refused, 1003, "Could not establish connection"},
        // A TLS client meets a plain server: the handshake fails, it is never retried as http.
        {"https://127.0.0.1:" + std::to_string(service().port()), 1009, "SSL connection failed"},
        {"ftp://127.0.0.1:1", ZQHttp::BAD_ADDRESS, "网络错误(1099)"},
        {"http://", ZQHttp::BAD_ADDRESS, "网络错误(1099)"},
        {"not an address", ZQHttp::BAD_ADDRESS, "网络错误(1099)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        testenv::LogCapture log;
        auto text = std::make_shared<std::string>();
        json out;
        EXPECT_EQ(post(out, c.host, "/clientapi/", pcIndexForm(), text), c.code);
        EXPECT_EQ(*text, c.text);
        const auto warnings = log.lines("warning");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(", http error. " + c.text), std::string::npos);
        if (c.code == ZQHttp::BAD_ADDRESS) {
            EXPECT_EQ(log.lines("error").size(), 1u);
        }
    }
    EXPECT_EQ(ZQHttp::transportErrorText(13), "Connection timed out");
    EXPECT_EQ(ZQHttp::transportErrorText(14), "Proxy connection failed");
}

TEST(ZQHttp, RequestIdsLogsAndCache) {
    Scope scope;
    testenv::LogCapture log;
    json out;

    EXPECT_EQ(get(out, "/index/index/getAdList/", ErrorText(), "carousel"), 1);
    EXPECT_TRUE(scope.cached("carousel"));
    const json carousel = out;
    FormParams registration{{"action", "register"},
                            {"is_app", "9"},
                            {"model", "user"},
                            {"password", "abcd1234"},
                            {"source", "pc"}};
    EXPECT_EQ(post(out, STORE_HOST, "/clientapi/", registration, ErrorText()), 1);
    ASSERT_TRUE(out.contains("ticket"));
    const std::string ticket = out["ticket"], uid = out["uid"];

    // A cache hit: no request, no id, no log line.
    const std::size_t sent = service().requests().size();
    const std::size_t lines = log.lines().size();
    json again;
    EXPECT_EQ(get(again, "/index/index/getAdList/", ErrorText(), "carousel"), 1);
    EXPECT_EQ(service().requests().size(), sent);
    EXPECT_EQ(log.lines().size(), lines);
    EXPECT_EQ(again, carousel);

    EXPECT_EQ(post(out, STORE_HOST, "/clientapi/", pcIndexForm(), ErrorText()), 1);
    const auto ids = requestIds(log);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[1] + 1);

    const std::string all = joined(log.lines());
    const std::string rule = "+-------+-----------------------------------";
    EXPECT_NE(all.find("debug|ID: " + std::to_string(ids[0]) + ", GET request\n" + rule + "\n|url\t|" +
                       API_HOST + "/index/index/getAdList/\n" + rule + "\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("|url\t|" + STORE_HOST +
                       "/clientapi/\n|body\t|action=register&is_app=9&model=user&password=" +
                       "******&source=pc\n" + rule),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("debug|ID: " + std::to_string(ids[1]) + ", response Ok\n" + rule +
                       "\n|status\t|200\n|body\t|\n{"),
              std::string::npos);
    // Secrets of the request and of the reply stay out of the log.
    EXPECT_EQ(all.find("abcd1234"), std::string::npos);
    EXPECT_EQ(all.find(ticket), std::string::npos);
    EXPECT_EQ(all.find("\"uid\": \"" + uid), std::string::npos);
    EXPECT_NE(all.find("\"uid\": \"******\""), std::string::npos);
}

TEST(ZQHttp, FormatFormAndParams) {
    const std::string sixty(60, 'x');
    EXPECT_EQ(formatForm({{"file", sixty, "a.png", ""}, {"desc", "hi", "", ""}}),
              "|form\t|[{name:file ,content:60 size ,filename:a.png}, {name:desc ,content:hi}, ]");
    EXPECT_EQ(formatForm({{"a", std::string(50, 'y'), "", "text/plain"}}),
              "|form\t|[{name:a ,content:" + std::string(50, 'y') + " ,contentType:text/plain}, ]");
    EXPECT_EQ(formatForm({{"a", std::string(51, 'y'), "", ""}, {"e", "", "", ""}}),
              "|form\t|[{name:a ,content:51 size}, {name:e}, ]");
    EXPECT_EQ(formatForm({}), "|form\t|[]");

    // Fields go out (and are listed) by name, whatever order they were added in; values raw.
    FormParams params;
    params.emplace("source", "pc");
    params.emplace("keyword", "a b&c");
    params.emplace("action", "x");
    params.emplace("ticket", "secret");
    EXPECT_EQ(formatParams(params), "|body\t|action=x&keyword=a b&c&source=pc&ticket=******");
}

TEST(ZQHttp, LoopPostHandsOverTheResult) {
    Scope scope;
    auto text = std::make_shared<std::string>("");
    json out = {{"old", true}};
    EXPECT_EQ(
        loopPost(out, STORE_HOST, std::string("/clientapi/"), pcIndexForm(), text, std::string("featured")),
        1);
    EXPECT_FALSE(out.contains("old"));
    EXPECT_EQ(out["status"], 1);

    // A cache hit finishes the task before the caller waits.
    const std::size_t sent = service().requests().size();
    json cached;
    EXPECT_EQ(loopPost(cached, STORE_HOST, std::string("/clientapi/"), pcIndexForm(), text,
                       std::string("featured")),
              1);
    EXPECT_EQ(cached, out);
    EXPECT_EQ(service().requests().size(), sent);

    // A record type, read on the pool thread.
    apifox::UserInfo user;
    FormParams registration{{"action", "register"},
                            {"is_app", "9"},
                            {"model", "user"},
                            {"password", "abcd1234"},
                            {"source", "pc"}};
    EXPECT_EQ(loopPost(user, STORE_HOST, std::string("/clientapi/"), registration, text), 1);
    EXPECT_FALSE(user.ticket.empty());

    // A refusal: the caller gets the task's text, and the ticket is forgotten on this thread.
    service().setFault(Endpoint::PcIndex, Fault::envelope(-9));
    json refused;
    EXPECT_EQ(loopPost(refused, STORE_HOST, std::string("/clientapi/"), pcIndexForm(), text), -9);
    EXPECT_EQ(*text, "ok（请重新打开软件）");
    EXPECT_TRUE(Scope::ticket().isEmpty());
}

TEST(ZQHttp, LoopPostEndedFromOutsideReturnsZero) {
    Scope scope;
    service().setFault(Endpoint::PcIndex, Fault::slowBody(600));
    auto text = std::make_shared<std::string>("before");
    json out = {{"kept", 1}};
    int code = -1;
    bool returned = false;
    QTimer::singleShot(0, [&] {
        code = loopPost(out, STORE_HOST, std::string("/clientapi/"), pcIndexForm(), text);
        returned = true;
    });
    // Like the program's quit: every event loop of this thread is told to exit.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ASSERT_TRUE(returned);
    EXPECT_EQ(code, 0);

    // The request still finishes on the pool, and changes nothing of the caller's.
    THREAD_POOL->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(out, json({{"kept", 1}}));
    EXPECT_EQ(*text, "before");
    EXPECT_EQ(service().requests(Endpoint::PcIndex).size(), 1u);
}
