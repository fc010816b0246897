#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cctype>
#include <random>
#include <regex>
#include <thread>

#include "support/AllocationProbe.h"
#include "support/LogCapture.h"
#include "support/SilentServer.h"
#include "support/Wait.h"
#include "webapi/NetError.h"
#include "webapi/SecretMask.h"
#include "webapi/ZQHttpStandIn.h"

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

// A reply as the client hands it over, without a network.
HttpReply reply(const std::string& body, int status = 200) {
    HttpReply r;
    r.answered = true;
    r.status = status;
    r.body = body;
    return r;
}

std::string nested(std::size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The warnings and errors of a captured log, each cut to its first line: what a failed request
// said, without the reply it dumped.
std::string summary(const testenv::LogCapture& log) {
    std::string out = "log:";
    for (const char* level : {"warning", "error"})
        for (const std::string& line : log.lines(level))
            out += "\n  " + std::string(level) + "|" +
                   line.substr(0, std::min<std::size_t>(line.find('\n'), 200));
    return out;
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
        // Read as the records read an integer: no boolean, nothing beyond 32 bits.
        {"status true", Fault::envelope(true), 900, "JSON解析错误", false},
        {"status 1e300", Fault::envelope(1e300), 900, "JSON解析错误", false},
        {"status 2^32+1", Fault::envelope(json(std::uint64_t(4294967297u))), 900, "JSON解析错误", false},
        {"status 2^64-1", Fault::envelope(json(std::uint64_t(18446744073709551615u))), 900, "JSON解析错误",
         false},
        {"status below int32", Fault::envelope(json(std::int64_t(-2147483649LL))), 900, "JSON解析错误",
         false},
        {"status int32 max", Fault::envelope(2147483647), 2147483647, "ok", false},
        {"status 1.0", Fault::envelope(1.0), 1, "", false},
        {"no status", without(Fault(), "/status"), 1, "", false},
        {"status as text", Fault::envelope("1"), 900, "JSON解析错误", false},
        {"msg as number", with(Fault::envelope(0), "/msg", 5), 900, "JSON解析错误", false},
        {"array body", with(Fault(), "", json::array({1, 2})), 1, "", false},
        {"code rule 2", withHost(with(Fault(), "/code", 2), other), 2, "未知异常[2]", false},
        {"code rule -9", withHost(with(Fault(), "/code", -9), other), -9, "未知异常[-9]", false},
        {"code rule without code", withHost(Fault::envelope(0), other), 1, "", false},
        {"code rule 2^32+1", withHost(with(Fault(), "/code", json(std::uint64_t(4294967297u))), other), 900,
         "JSON解析错误", false},
        {"code rule 1e300", withHost(with(Fault(), "/code", 1e300), other), 900, "JSON解析错误", false},
        {"store host named", withHost(Fault::envelope(0), "127.0.0.1:" + std::to_string(service().port())), 0,
         "ok", false},
        {"HTTP 404", Fault::status(404), 404, "网络错误(404)", false},
        {"HTTP 201", Fault::status(201), 201, "网络错误(201)", false},
        {"empty body", Fault::emptyBody(), 900, "JSON解析错误", false},
        {"not JSON", Fault::notJson(), 900, "JSON解析错误", false},
        {"dropped connection", Fault::dropped(), 1005, "网络错误：接收数据时连接中断", false},
    };
    // The caller's text: none, empty, or left over from an earlier failure; the last must neither
    // turn a failure into a success nor stand for this request's failure.
    const char* const stale = "earlier failure";
    for (const Case& c : cases) {
        for (const char* start : {"", stale, static_cast<const char*>(nullptr)}) {
            const bool withText = start != nullptr;
            SCOPED_TRACE(std::string(c.name) +
                         (withText ? " with text '" + std::string(start) + "'" : " without text"));
            Scope scope;
            // A reply that does not fit is dumped whole into the log: a failure shows only the
            // lines that say what went wrong.
            testenv::LogCapture log;
            service().setFault(Endpoint::PcIndex, c.fault);
            auto text = withText ? std::make_shared<std::string>(start) : ErrorText();
            // "msg" is only read for a caller that wants a text.
            const int code = !withText && std::string(c.name) == "msg as number" ? 0 : c.code;
            json out;
            EXPECT_EQ(post(out, STORE_HOST, "/clientapi/", pcIndexForm(), text, "k"), code) << summary(log);
            QCoreApplication::processEvents();
            if (withText) {
                EXPECT_EQ(*text, code == 1 ? std::string(start) : c.text);
            }
            EXPECT_EQ(Scope::ticket().isEmpty(), c.ticketCleared);
            // Only a reply that passed is kept, whatever its shape.
            EXPECT_EQ(scope.cached("k"), code == 1);
        }
    }
}

// What the callers above the client decide on: each outcome of an exchange as the client reads it,
// then as a Status. The user reads the client's own text whenever there is one.
TEST(ZQHttp, StatusOfEachOutcome) {
    using Code = Status::Code;
    const auto failed = [](int error) {
        HttpReply r;
        r.error = error;
        return r;
    };
    const auto ended = [](NetError why) {
        HttpReply r;
        r.ended = why;
        return r;
    };
    HttpReply codeRule = reply(R"({"code":2})");
    codeRule.host = "elsewhere.example";
    struct Case {
        const char* name;
        HttpReply result;
        Code code;
        int detail;
        std::string text;
    };
    const std::string timeout = netErrorText(NetError::Timeout).toStdString();
    const std::string refusedText = netErrorText(NetError::Connect).toStdString();
    const Case cases[] = {
        {"success", reply(R"({"status":1,"data":[]})"), Code::Ok, 0, ""},
        {"unknown", failed(1), Code::Offline, 1002, netErrorText(NetError::Unknown).toStdString()},
        {"connection", failed(2), Code::Offline, 1003, refusedText},
        {"bind", failed(3), Code::Offline, 1004, refusedText},
        {"read", failed(4), Code::Offline, 1005, netErrorText(NetError::Read).toStdString()},
        {"write", failed(5), Code::Offline, 1006, netErrorText(NetError::Write).toStdString()},
        {"redirects", failed(6), Code::Offline, 1007, netErrorText(NetError::Redirects).toStdString()},
        {"canceled", failed(7), Code::Cancelled, ZQHttp::CANCELED,
         netErrorText(NetError::Canceled).toStdString()},
        {"tls", failed(8), Code::Offline, 1009, netErrorText(NetError::Tls).toStdString()},
        {"certificates", failed(9), Code::Offline, 1010, netErrorText(NetError::Tls).toStdString()},
        {"verify", failed(10), Code::Offline, 1011, netErrorText(NetError::TlsVerify).toStdString()},
        {"boundary", failed(11), Code::Offline, 1012, netErrorText(NetError::Protocol).toStdString()},
        {"compression", failed(12), Code::Offline, 1013, netErrorText(NetError::Protocol).toStdString()},
        {"connect time-out", failed(13), Code::TimedOut, 1014, timeout},
        {"proxy", failed(14), Code::Offline, 1015, netErrorText(NetError::Proxy).toStdString()},
        {"beyond the table", failed(40), Code::Offline, 1041, netErrorText(NetError::Unknown).toStdString()},
        {"no answer in time", ended(NetError::NoAnswer), Code::TimedOut, ZQHttp::NO_ANSWER,
         netErrorText(NetError::NoAnswer).toStdString()},
        {"stopped", ended(NetError::Canceled), Code::Cancelled, ZQHttp::CANCELED,
         netErrorText(NetError::Canceled).toStdString()},
        {"neither answer nor error", HttpReply(), Code::Offline, 1000, "网络错误(1000)"},
        {"HTTP 404", reply("{}", 404), Code::Failed, 404, "网络错误(404)"},
        {"HTTP 503", reply("{}", 503), Code::Failed, 503, "网络错误(503)"},
        {"refused with words", reply(R"({"status":0,"msg":"维护中"})"), Code::Refused, 0, "维护中"},
        {"refused without words", reply(R"({"status":3})"), Code::Refused, 3, "未知异常[3]"},
        {"refused, code rule", codeRule, Code::Refused, 2, "未知异常[2]"},
        {"not JSON", reply("<html>"), Code::Failed, ZQHttp::UNREADABLE, "JSON解析错误"},
        {"envelope of the wrong type", reply(R"({"status":"1"})"), Code::Failed, ZQHttp::UNREADABLE,
         "JSON解析错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;
        auto text = std::make_shared<std::string>();
        json out;
        const int code = ZQHttp::parseRes(c.result, 1, out, text, std::string());
        const Status status = ZQHttp::statusOf(code, text);
        EXPECT_EQ(status.code(), c.code) << status.logText().toStdString();
        EXPECT_EQ(status.detail(), c.code == Code::Ok ? 0 : code);
        EXPECT_EQ(status.detail(), c.detail);
        EXPECT_EQ(status.text().toStdString(), c.text);
        EXPECT_EQ(status.reason().toStdString(), c.text);
        // A caller that wants no text still learns the cause, worded by the Status; only a 0
        // without words reads as the GUI thread's abandoned wait (see the table below).
        if (code == 0) continue;
        const Status wordless = ZQHttp::statusOf(code, ErrorText());
        EXPECT_EQ(wordless.code(), c.code);
        EXPECT_TRUE(wordless.reason().isEmpty());
        EXPECT_EQ(wordless.text().isEmpty(), c.code == Code::Ok || c.code == Code::Cancelled);
    }

    // The codes the client gives without an exchange to read.
    struct Given {
        const char* name;
        int code;
        std::string text;
        Code expected;
    };
    const Given given[] = {
        {"GUI wait ran out", 0, timeout, Code::TimedOut},
        {"GUI wait abandoned", 0, "", Code::Cancelled},
        {"refused with 0", 0, "未知异常[0]", Code::Refused},
        {"address rejected", ZQHttp::BAD_ADDRESS, "网络错误(1099)", Code::Failed},
        {"upload file unreadable", ZQHttp::CANNOT_READ_FILE, "无法读取文件：a.png", Code::Failed},
        {"refused upload", -3, "文件太大", Code::Refused},
    };
    for (const Given& g : given) {
        SCOPED_TRACE(g.name);
        const Status status = ZQHttp::statusOf(g.code, std::make_shared<std::string>(g.text));
        EXPECT_EQ(status.code(), g.expected);
        EXPECT_EQ(status.detail(), g.code);
        EXPECT_EQ(status.text().toStdString(), g.text);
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
        {refused, 1003, "网络错误：无法连接服务器"},
        // A TLS client meets a plain server: the handshake fails, it is never retried as http.
        {"https://127.0.0.1:" + std::to_string(service().port()), 1009, "网络错误：安全连接失败"},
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
    // The user's texts of the table the downloads share, never the library's own names.
    EXPECT_EQ(ZQHttp::transportErrorText(13), "网络错误：连接超时");
    EXPECT_EQ(ZQHttp::transportErrorText(14), "网络错误：无法连接代理服务器");
    EXPECT_EQ(ZQHttp::transportErrorText(4), netErrorText(NetError::Read).toStdString());
    EXPECT_EQ(ZQHttp::transportErrorText(99), "网络错误：未知错误");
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
    testenv::drainPool(THREAD_POOL);
    QCoreApplication::processEvents();
    EXPECT_EQ(out, json({{"kept", 1}}));
    EXPECT_EQ(*text, "before");
    EXPECT_EQ(service().requests(Endpoint::PcIndex).size(), 1u);
}

// On a pool thread a looped request runs right there: even a pool whose only thread it holds (the
// download worker and the pad loop hold threads for good) serves it.
TEST(ZQHttp, LoopPostOnAPoolThreadRunsTheRequestThere) {
    Scope scope;
    auto pool = testenv::makePool();
    pool->setMaxThreadCount(1);
    ScopedSeam only(THREAD_POOL, pool.get());
    std::atomic<int> code{-1};
    std::atomic<bool> sameThread{false};
    pool->start([&] {
        QThread* caller = QThread::currentThread();
        json out;
        const int answer = loopPost(out, STORE_HOST, std::string("/clientapi/"), pcIndexForm(), ErrorText());
        sameThread = service().requests(Endpoint::PcIndex).size() == 1 && QThread::currentThread() == caller;
        code = answer;
    });
    const bool finished = testenv::waitFor([&] { return code.load() != -1; }, 10000);
    // A wait for a second task of the one-thread pool never ends; a second thread lets it end, so
    // the pool can go.
    if (!finished) pool->setMaxThreadCount(2);
    EXPECT_TRUE(finished);
    pool->waitForDone(30000);
    EXPECT_EQ(code.load(), 1);
    EXPECT_TRUE(sameThread);
}

// On the GUI thread a looped request against a service that never answers ends at the wait's
// bound, with the time-out text; the window's loop ran meanwhile.
TEST(ZQHttp, LoopPostOnTheGuiThreadEndsAtItsBound) {
    Scope scope;
    testenv::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    ScopedSeam bound(ZQHttp::guiWaitSeam(), 300);
    // The request left behind on the pool ends soon after, by its own read time-out.
    RequestTimeouts shortRead = ZQHttp::kTimeouts;
    shortRead.query.readMs = 1000;
    ScopedSeam timeouts(ZQHttp::timeoutsSeam(), shortRead);
    int ticks = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    auto text = std::make_shared<std::string>("before");
    json out = {{"kept", 1}};
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(loopPost(out, silent.baseUrl(), std::string("/clientapi/"), pcIndexForm(), text), 0);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_GT(ticks, 3);
    EXPECT_EQ(*text, netErrorText(NetError::Timeout).toStdString());
    EXPECT_EQ(ZQHttp::statusOf(0, text).code(), Status::Code::TimedOut);
    EXPECT_EQ(out, json({{"kept", 1}}));
}

// A host that takes the connection and never answers runs out of the read time-out: that is said as
// what it is, not as a connection that broke (which a dropped connection still is, see above).
TEST(ZQHttp, AHostThatNeverAnswersRunsOutOfTime) {
    Scope scope;
    testenv::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    RequestTimeouts shortRead = ZQHttp::kTimeouts;
    shortRead.query.readMs = 300;
    ScopedSeam timeouts(ZQHttp::timeoutsSeam(), shortRead);
    testenv::LogCapture log;
    auto text = std::make_shared<std::string>();
    json out;
    EXPECT_EQ(post(out, silent.baseUrl(), "/clientapi/", pcIndexForm(), text), ZQHttp::NO_ANSWER);
    EXPECT_EQ(*text, "网络错误：服务器未及时应答");
    EXPECT_EQ(*text, netErrorText(NetError::NoAnswer).toStdString());
    EXPECT_NE(*text, netErrorText(NetError::Read).toStdString());
    const auto warnings = log.lines("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("http error. 网络错误：服务器未及时应答"), std::string::npos) << warnings[0];
}

// Every kind of request has its time-outs, named in one place, and a query's fit inside the GUI
// thread's wait for it.
TEST(ZQHttp, TimeoutsOfEachKindOfRequest) {
    const RequestTimeouts& t = ZQHttp::kTimeouts;
    for (const RequestKind kind : {RequestKind::Query, RequestKind::Upload, RequestKind::Probe}) {
        EXPECT_GT(t.of(kind).connectMs, 0);
        EXPECT_GT(t.of(kind).readMs, 0);
        EXPECT_GT(t.of(kind).writeMs, 0);
    }
    EXPECT_EQ(&t.of(RequestKind::Query), &t.query);
    EXPECT_EQ(&t.of(RequestKind::Upload), &t.upload);
    EXPECT_EQ(&t.of(RequestKind::Probe), &t.probe);
    EXPECT_GT(t.upload.writeMs, t.query.writeMs);
    EXPECT_LT(t.query.connectMs + t.query.readMs, ZQHttp::kGuiWaitMs);
}

// Quitting ends the requests under way at once, whatever their time-outs, and sends no new ones.
TEST(ZQHttp, StoppedRequestsEndAtOnce) {
    Scope scope;
    testenv::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    struct Resume {
        ~Resume() { ZQHttp::resumeRequests(); }
    } resume;
    // Far longer than the test may take: only the stop can end the request.
    const HttpTimeouts endless{120000, 600000, 600000};
    ScopedSeam timeouts(ZQHttp::timeoutsSeam(), RequestTimeouts{endless, endless, endless});
    std::atomic<int> code{-1};
    auto text = std::make_shared<std::string>();
    std::thread request([&] {
        json out;
        code = post(out, silent.baseUrl(), "/clientapi/", pcIndexForm(), text);
    });
    struct Join {
        std::thread& t;
        ~Join() {
            ZQHttp::stopRequests();
            t.join();
        }
    } join{request};
    ASSERT_TRUE(testenv::waitFor([&] { return silent.connections() >= 1; }));
    testenv::pumpFor(50);
    EXPECT_EQ(code.load(), -1);

    ZQHttp::stopRequests();
    ASSERT_TRUE(testenv::waitFor([&] { return code.load() != -1; }));
    EXPECT_EQ(code.load(), ZQHttp::CANCELED);
    EXPECT_EQ(*text, netErrorText(NetError::Canceled).toStdString());

    // A request after the stop is not sent at all.
    const int before = silent.connections();
    json out;
    EXPECT_EQ(post(out, silent.baseUrl(), "/clientapi/", pcIndexForm(), ErrorText()), ZQHttp::CANCELED);
    EXPECT_EQ(ZQHttp::head(silent.baseUrl() + "/files/a.zip").error, NetError::Canceled);
    testenv::pumpFor(50);
    EXPECT_EQ(silent.connections(), before);
}

TEST(ZQHttp, SecretsMaskedInAnyReplyText) {
    Scope scope;
    const std::string longTicket(20000, 'T');
    const std::string longPassword(20000, 'P');
    // A text that is no valid JSON and names a secret: only its size is shown.
    const auto notShown = [](const std::string& body) {
        return "(" + std::to_string(body.size()) +
               " bytes, not valid JSON, not shown: it names or holds a secret)";
    };
    struct Case {
        const char* name;
        std::string body;
        std::string masked;  // what the "respBody" line shows
    };
    const std::string unclosed = R"({"status":1,"password":")" + longPassword;
    const std::string asValue = R"(["ticket","plain")";
    const std::string stray = R"({"a":"x"y","password":"12345678"})";
    const std::string escapedInvalid = R"({"pass\u0077ord":"12345678",)";
    const Case cases[] = {
        {"long ticket", R"({"status":"1","ticket":")" + longTicket + R"("})",
         R"({"status":"1","ticket":"******"})"},
        {"unclosed password", unclosed, notShown(unclosed)},
        {"escaped quote", R"({"uid" : "ab\"cd", "status":"1"})", R"({"uid" : "******", "status":"1"})"},
        {"object value", R"({"ticket":{"a":["]",{"b":"TT"}]},"status":"1"})",
         R"({"ticket":"******","status":"1"})"},
        {"bare value", R"({"uid":12345678,"status":"1"})", R"({"uid":"******","status":"1"})"},
        // Not valid: the scan cannot tell a key from a value, so none of it is shown.
        {"secret name as a value", asValue, notShown(asValue)},
        // A stray quote earlier turns the quotes around: the value would look like a key.
        {"stray quote", stray, notShown(stray)},
        {"escaped key, not valid", escapedInvalid, notShown(escapedInvalid)},
        {"escaped key, valid", R"({"status":"1","pass\u0077ord":"12345678"})",
         R"({"status":"1","pass\u0077ord":"******"})"},
        {"key in capitals, valid", R"({"status":"1","TICKET":"12345678"})",
         R"({"status":"1","TICKET":"******"})"},
        {"no secret, not valid", R"({"status":"1","name":"x)", R"({"status":"1","name":"x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;
        auto text = std::make_shared<std::string>();
        json out;
        EXPECT_EQ(ZQHttp::parseRes(reply(c.body), 1, out, text, std::string()), 900);
        EXPECT_EQ(*text, "JSON解析错误");
        const auto errors = log.lines("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].substr(0, 300), ("respBody: [" + c.masked + "]").substr(0, 300));
        const std::string all = joined(log.lines());
        for (const char* secret : {"TTTT", "PPPP", "cd\"", "12345678"})
            EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

namespace {

// Every line a reply leaves in the log, read and logged the way the client does: the reply's dump
// (debug) when it passes, its raw text (error) and the reading failure (warning) when it does not.
std::string logOfReply(const std::string& body) {
    testenv::LogCapture log;
    json out;
    ZQHttp::parseRes(reply(body), 1, out, ErrorText(), std::string());
    // A record that does not fit also dumps the reply, at warning level.
    int code = 1;
    printException(std::runtime_error("does not fit"), code, ErrorText(), out);
    return joined(log.lines());
}

// Where the secrets were planted, for a failure's message: the text and which secrets it holds.
std::string leaked(const std::string& log, const std::vector<std::string>& secrets) {
    std::string found;
    for (const std::string& secret : secrets)
        if (log.find(secret) != std::string::npos) found += " " + secret;
    return found;
}

}  // namespace

// Each way a secret can hide in a reply, alone: a valid reply with the name in another case or
// spelling, and the forms only an invalid reply has. A secret value is also masked where no secret
// name stands beside it: the uid in a guest's nickname.
TEST(ZQHttp, SecretsInEveryFormStayOutOfTheLog) {
    Scope scope;
    const std::string uid = "20417733";
    SecretMask::remember(uid);
    const std::string s = "S3CRET91";
    const std::vector<std::string> bodies = {
        R"({"status":1,"Ticket":")" + s + R"("})",
        R"({"status":1,"TICKET":")" + s + R"("})",
        R"({"status":1,"UID":")" + s + R"("})",
        R"({"status":1,"\u0054icket":")" + s + R"("})",
        R"({"status":1,"userTicket":")" + s + R"("})",
        R"({"status":1,"user_ticket":")" + s + R"("})",
        R"({"status":1,"accessToken":")" + s + R"("})",
        R"({"status":1,"data":{"Password":")" + s + R"("}})",
        R"({"status":1,"nickname":"游客)" + uid + R"("})",
        R"({"status":1,"nickname":"游客\u0032\u0030417733"})",
        R"({"status":1,"id":)" + uid + "}",
        R"({"status":1,"msg":"<input value=\")" + s + R"(\" name=\"ticket\">"})",
        R"({"status":1,"next":"/login?t%69cket=)" + s + R"("})",
        R"(<form><input value=")" + s + R"(" name="ticket"></form>)",
        "t%69cket=" + s + "&page=1",
        "%74%69%63%6B%65%74=" + s,
        R"({"userTicket":")" + s + R"(", )",
        R"({"user_ticket":")" + s + R"(", )",
        R"({"accessToken":")" + s + R"(", )",
        R"({"UID":)" + s + ",",
        R"({"nickname":"游客)" + uid + R"(", )",
        "<ticket>" + s + "</ticket>",
        R"({"status":"1","Ticket":")" + s + R"("})",
    };
    for (const std::string& body : bodies) {
        const std::string log = logOfReply(body);
        EXPECT_EQ(leaked(log, {s, uid}), "") << "reply: " << body;
    }
    SecretMask::forgetAll();
}

// The forms above and their mixes, planted at random among noise and in valid and invalid replies
// alike; seeded, so a failure repeats. The values in use come from a registration the client saw
// (remembered) and from the settings.
TEST(ZQHttp, SecretsPlantedInAnyReplyNeverReachTheLog) {
    Scope scope;
    const std::string settingsTicket = "a4f0c2d9e1b7";
    const std::string settingsUid = "20000417";
    AppConfig::instance->update([&](AppConfig::Values& v) {
        v.Ticket = QString::fromStdString(settingsTicket);
        v.Uid = QString::fromStdString(settingsUid);
    });
    const std::string seenUid = "31005577";
    SecretMask::remember(seenUid);

    std::mt19937 random(20240917);
    const auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
    const std::vector<std::string> noise = {
        "\"",        "\\",          "{",   "}",    "[",       "]",        ":",        ",",    " ",
        "\"a\"",     "\"x\\\"y\"",  "123", "true", "\\u0022", "\xc3\xa9", "\"pass\"", "word", "\"status\":1,",
        "\"uidx\":", "\"a\":\"b\"", "/*",  "\\\"", "&",       "=",        "<p>",      "'",
    };
    // A secret's name in one of its spellings: another case, camel or snake case, a prefix,
    // JSON escapes or percent-encoding.
    const auto spell = [&](std::string_view word) {
        static const char* const prefixes[] = {"", "", "user", "user_", "access", "my-", "x"};
        std::string name = prefixes[pick(7)];
        const bool camel = !name.empty() && name.back() != '_' && name.back() != '-';
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = word[i];
            if (i == 0 && camel) c = char(std::toupper(static_cast<unsigned char>(c)));
            switch (pick(6)) {
                case 0:
                    name += fmt::format("\\u{:04x}", int(c));
                    break;
                case 1:
                    name += fmt::format("%{:02X}", int(c));
                    break;
                case 2:
                    name += char(std::toupper(static_cast<unsigned char>(c)));
                    break;
                default:
                    name += c;
            }
        }
        return name;
    };
    static const char* const words[] = {"password", "ticket", "uid", "token", "username", "passwd"};
    int valid = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string secret = "S3CR3T" + std::to_string(round);
        const std::string number = std::to_string(70000000 + round);  // a secret that can stand bare
        const std::vector<std::string> secrets = {secret, number, settingsTicket, settingsUid, seenUid};
        std::string text;
        for (std::size_t n = pick(4); n > 0; --n) text += noise[pick(noise.size())];
        for (std::size_t part = 1 + pick(3); part > 0; --part) {
            const std::string name = spell(words[pick(std::size(words))]);
            switch (pick(10)) {
                case 0:
                    text += "\"" + name + "\":\"" + secret + "\"";
                    break;
                case 1:
                    text += "\"" + name + "\" : " + number;
                    break;
                case 2:
                    text += "\"" + name + "\":{\"v\":[\"" + secret + "\"]}";
                    break;
                case 3:
                    text += "\"" + name + "\":\"" + secret;
                    break;  // unclosed
                case 4:
                    text += "value=\"" + secret + "\" name=\"" + name + "\"";
                    break;
                case 5:
                    text += name + "=" + secret + "&";
                    break;
                case 6:
                    text += "<" + name + ">" + secret + "</" + name + ">";
                    break;
                case 7:
                    text += "\"nickname\":\"游客" + (pick(2) ? seenUid : settingsUid) + "\"";
                    break;
                case 8:
                    text += "\"note\":\"" + settingsTicket + "\"";
                    break;
                default:
                    text += "\"id\":" + (pick(2) ? seenUid : settingsUid);
                    break;
            }
            text += pick(2) ? "," : noise[pick(noise.size())];
        }
        if (!text.empty() && text.back() == ',') text.pop_back();
        if (pick(2)) text = "{" + text + "}";
        valid += json::accept(text) ? 1 : 0;
        const std::string log = logOfReply(text);
        const std::string found = leaked(log, secrets);
        EXPECT_EQ(found, "") << "reply: " << text.substr(0, 400);
        if (!found.empty()) break;  // one failing reply says enough
    }
    // Both kinds were tried in numbers.
    EXPECT_GT(valid, 30);
    EXPECT_LT(valid, 2900);
    SecretMask::forgetAll();
}

// A session as the program has it, against the stand-in with its debug log on: the registration,
// then the store's pages, a game's details and its download addresses, with the user's uid and ticket
// planted in the replies under other names and spellings, and one reply that cannot be read. The
// log holds none of the password, the uid or the ticket.
TEST(ZQHttp, ASessionLeavesNoSecretInTheDebugLog) {
    Scope scope;
    SecretMask::forgetAll();
    testenv::LogCapture log;
    auto text = std::make_shared<std::string>();

    apifox::UserInfo user;
    ASSERT_EQ(ZQHttp::registerUser(user, text), 1);
    const std::string password = service().requests(Endpoint::Register).back().field("password");
    const std::string uid = user.uid, ticket = user.ticket;
    ASSERT_FALSE(password.empty());
    ASSERT_FALSE(uid.empty());
    ASSERT_FALSE(ticket.empty());
    AppConfig::instance->update([&](AppConfig::Values& v) {
        v.Uid = QString::fromStdString(uid);
        v.Ticket = QString::fromStdString(ticket);
    });

    Fault featured;
    featured.set = {
        {"/nickname", "游客" + uid}, {"/UserTicket", ticket}, {"/next", "/login?t%69cket=" + ticket}};
    service().setFault(Endpoint::PcIndex, featured);
    apifox::Featured page;
    EXPECT_EQ(ZQHttp::getFeatured(page, text), 1) << *text;

    const auto gameId = service().catalogue().games().front().id;
    Fault details;
    details.set = {{"/gameinfo/accessToken", ticket}, {"/gameinfo/owner", json::parse(uid)}};
    service().setFault(Endpoint::GameInfo, details);
    apifox::Game game;
    EXPECT_EQ(ZQHttp::getGameInfo(game, int32_t(gameId), text), 1) << *text;

    Fault addresses;
    addresses.set = {{"/TICKET", ticket}, {"/user_uid", uid}};
    service().setFault(Endpoint::DownFile, addresses);
    apifox::DownloadUrl urls;
    EXPECT_EQ(ZQHttp::getDownloadUrl(gameId, urls, text), 1) << *text;
    ASSERT_FALSE(service().requests(Endpoint::DownFile).empty());
    EXPECT_EQ(service().requests(Endpoint::DownFile).back().field("ticket"), ticket);

    // A reply that cannot be read is logged raw.
    Fault unreadable;
    unreadable.set = {{"/status", "1"}, {"/Ticket", ticket}, {"/nickname", "游客" + uid}};
    service().setFault(Endpoint::GameList, unreadable);
    apifox::GameList groups;
    EXPECT_EQ(ZQHttp::getClassifyItemData(groups, text), 900);

    const std::string all = joined(log.lines());
    ASSERT_NE(all.find("response Ok"), std::string::npos);
    ASSERT_NE(all.find("respBody"), std::string::npos);
    for (const std::string& secret : {password, uid, ticket})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log:\n" << all.substr(0, 4000);
    SecretMask::forgetAll();
}

TEST(ZQHttp, NestingDepthOfRepliesIsBounded) {
    Scope scope;
    struct Case {
        const char* name;
        std::string body;
        int code;
    };
    std::string objects;
    for (int i = 0; i < 50000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(50000, '}');
    const Case cases[] = {
        {"900 levels", nested(900), 1},
        {"901 levels", nested(901), 900},
        {"50000 levels of arrays", nested(50000), 900},
        {"50000 levels of objects", objects, 900},
        {"brackets in a text do not nest", R"({"s":")" + std::string(5000, '[') + R"("})", 1},
        {"unclosed brackets", std::string(50000, '['), 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every log line is written, so every step that walks the reply runs.
        testenv::LogCapture log;
        auto text = std::make_shared<std::string>("earlier failure");
        json out;
        EXPECT_EQ(ZQHttp::parseRes(reply(c.body), 1, out, text, std::string()), c.code);
        EXPECT_EQ(*text, c.code == 1 ? "earlier failure" : "JSON解析错误");
    }
}

TEST(ZQHttp, ReplyLogGrowsLinearlyWithTheReply) {
    Scope scope;
    testenv::LogCapture log;
    json out;
    const std::string body = nested(ZQHttp::MAX_REPLY_DEPTH);
    ASSERT_EQ(ZQHttp::parseRes(reply(body), 1, out, ErrorText(), std::string()), 1);
    const std::string all = joined(log.lines());
    ASSERT_NE(all.find("response Ok"), std::string::npos);
    // Indented by depth, 900 levels would write about a thousand times the reply.
    EXPECT_LT(all.size(), 100 * body.size());
    // Members of shallow levels keep the usual indentation of 2.
    EXPECT_NE(all.find("[\n  [\n    [\n"), std::string::npos);
}

TEST(ZQHttp, ReplyLogTextIsBuiltOnlyWhenDebugLinesAreOn) {
    Scope scope;
    json items = json::array();
    for (int i = 0; i < 2000; ++i) items.push_back({{"name", "abcdefghijklmnopqrstuvwxyz0123456789abcdef"}});
    const std::string body = json({{"status", 1}, {"data", items}}).dump();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        testenv::LogCapture log;
        spdlog::default_logger()->set_level(debug ? spdlog::level::debug : spdlog::level::info);
        const HttpReply result = reply(body);
        json out;
        std::size_t largest = 0;
        {
            testenv::AllocationProbe probe;
            EXPECT_EQ(ZQHttp::parseRes(result, 1, out, ErrorText(), std::string()), 1);
            probe.stop();
            largest = probe.largest();
        }
        // Reading the reply takes no single block as large as the reply; its log text does.
        if (debug) {
            EXPECT_GT(largest, body.size());
            EXPECT_FALSE(log.lines("debug").empty());
        } else {
            EXPECT_LT(largest, body.size());
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST(ZQHttp, ParseResSurvivesAllocationFailures) {
    Scope scope;
    const std::string longText(100000, 'x');
    std::string bigReply = R"({"status":1,"data":[)";
    for (int i = 0; i < 200; ++i) bigReply += (i ? ",\"" : "\"") + std::string(500, 'y') + "\"";
    bigReply += "]}";
    struct Case {
        const char* name;
        HttpReply (*make)(const std::string& big, const std::string& reply);
        std::size_t refuseAbove;  // the size of block that cannot be had
        int code;
    };
    const Case cases[] = {
        {"unreadable status, long ticket",
         [](const std::string& big, const std::string&) {
             return reply(R"({"status":"1","ticket":")" + big + R"("})");
         },
         4096, 900},
        {"not JSON", [](const std::string& big, const std::string&) { return reply("{" + big); }, 4096, 900},
        {"too deep", [](const std::string&, const std::string&) { return reply(nested(50000)); }, 4096, 900},
        // The reply is read; only its log text cannot be built.
        {"readable reply, large log text",
         [](const std::string&, const std::string& good) { return reply(good); }, 8192, 1},
        {"HTTP 404", [](const std::string&, const std::string&) { return reply("gone", 404); }, 8, 404},
        {"transport",
         [](const std::string&, const std::string&) {
             HttpReply r;
             r.error = int(httplib::Error::Read);
             return r;
         },
         8, 1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;  // every level on: every log text is attempted
        const HttpReply result = c.make(longText, bigReply);
        auto text = std::make_shared<std::string>("earlier failure");
        json out;
        int code = 0;
        bool threw = false, refused = false;
        {
            testenv::AllocationProbe probe(c.refuseAbove);
            try {
                code = ZQHttp::parseRes(result, 1, out, text, std::string());
            } catch (...) {
                threw = true;
            }
            probe.stop();
            refused = probe.refused();
        }
        EXPECT_TRUE(refused);
        EXPECT_FALSE(threw);
        EXPECT_EQ(code, c.code);
        if (c.code != 1) {
            EXPECT_NE(*text, "earlier failure");
        }
    }
}
