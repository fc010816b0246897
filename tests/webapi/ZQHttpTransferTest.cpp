#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Version.h"
#include "standin/StandIn.h"
#include "support/ScopedSeam.h"
#include "support/SilentServer.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "system/ComputerUtil.h"
#include "webapi/NetError.h"
#include "webapi/ResponseCache.h"
#include "webapi/ZQHttp.h"

using nlohmann::json;
using standin::Endpoint;
using standin::Fault;

namespace {

class ZQHttpTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool.emplace(THREAD_POOL, testenv::makePool());
        settings.emplace(QStringLiteral("transfer-config"));
        service = new standin::StandIn();
        ASSERT_TRUE(service->start());
        const std::string base = service->baseUrl();
        for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            setenv(variable, base.c_str(), 1);
        ZQHttp::initHosts();
    }

    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
        for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            unsetenv(variable);
        ZQHttp::initHosts();
        settings.reset();
        pool.reset();
    }

    void SetUp() override {
        service->clearFaults();
        service->clearRequests();
    }

    static std::string base() { return service->baseUrl(); }

    static QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes) {
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    static apifox::UploadResp uploaded(const std::string& fullurl) {
        apifox::UploadResp r;
        r.code = 1;
        r.data = apifox::UploadData{fullurl, ""};
        return r;
    }

    static standin::StandIn* service;
    static inline std::optional<ScopedSeam> pool;
    static inline std::optional<testenv::ScopedSettings> settings;
    ScopedSeam cache{ResponseCache::cacheDirSeam(), testenv::freshDir(QStringLiteral("transfer-cache"))};
};

standin::StandIn* ZQHttpTransfer::service = nullptr;

TEST_F(ZQHttpTransfer, DownloadUrlSendsAccountFieldsAndIsCachedPerGame) {
    const auto [uid, ticket] = standin::StandIn::issueUser(7);
    AppConfig::instance->update([u = uid, t = ticket](AppConfig::Values& v) {
        v.Uid = QString::fromStdString(u);
        v.Ticket = QString::fromStdString(t);
    });
    const standin::CatalogueGame* game = nullptr;
    for (const auto& g : service->catalogue().games())
        if (g.volumes == 0) game = &g;
    ASSERT_NE(game, nullptr);

    apifox::DownloadUrl url;
    auto error = std::make_shared<std::string>();
    ASSERT_EQ(ZQHttp::getDownloadUrl(uint64_t(game->id), url, error), 1) << *error;
    ASSERT_TRUE(url.filelist.has_value());
    EXPECT_EQ(url.filelist->size(), 3u);

    const auto sent = service->requests(Endpoint::DownFile);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fieldNames(), (std::vector<std::string>{"action", "clientparams", "gameid", "model",
                                                              "source", "ticket", "uid"}));
    EXPECT_EQ(sent[0].field("action"), "downfile");
    EXPECT_EQ(sent[0].field("clientparams"), ZQHttp::getClientParams());
    EXPECT_EQ(sent[0].field("gameid"), std::to_string(game->id));
    EXPECT_EQ(sent[0].field("model"), "user");
    EXPECT_EQ(sent[0].field("source"), "pc");
    EXPECT_EQ(sent[0].field("ticket"), ticket);
    EXPECT_EQ(sent[0].field("uid"), uid);

    // The same game again comes from the cache; another game reaches the service.
    apifox::DownloadUrl again;
    EXPECT_EQ(ZQHttp::getDownloadUrl(uint64_t(game->id), again, error), 1);
    EXPECT_EQ(again.fileurl, url.fileurl);
    EXPECT_EQ(service->requests(Endpoint::DownFile).size(), 1u);
    EXPECT_EQ(ZQHttp::getDownloadUrl(uint64_t(service->catalogue().games().front().id), again, error), 1);
    EXPECT_EQ(service->requests(Endpoint::DownFile).size(), 2u);

    // The list the service hands out is probed in order: a dead mirror, then one that redirects.
    EXPECT_EQ(ZQHttp::getUrlEffective(*url.filelist), (*url.filelist)[1]);
}

TEST_F(ZQHttpTransfer, MirrorProbing) {
    const standin::CatalogueGame& game = service->catalogue().games().front();
    const std::string tail = "/game/" + std::to_string(game.id) + ".zip";
    const std::string m1 = base() + "/files/m1" + tail;
    const std::string m2 = base() + "/files/m2" + tail;  // answers with a redirect to m1
    const std::string dead = base() + "/files/dead" + tail;
    const std::string refused = "http://127.0.0.1:1" + tail;

    const struct {
        const char* what;
        std::vector<std::string> mirrors;
        std::string expected;
    } cases[] = {
        {"empty entry skipped", {"", m1}, m1},
        {"404 skipped", {dead, m1}, m1},
        {"redirect counts, listed address returned", {m2 + "?token=1#part", dead}, m2 + "?token=1#part"},
        {"unusable addresses skipped", {"not an address", "ftp://127.0.0.1/x.zip", refused, m1}, m1},
        {"nothing answers", {dead, refused}, ""},
        {"no mirrors", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZQHttp::getUrlEffective(c.mirrors), c.expected) << c.what;

    // Only HEAD goes out, for the path alone: no query, no fragment.
    service->clearRequests();
    EXPECT_EQ(ZQHttp::getUrlEffective({m2 + "?token=1#part"}), m2 + "?token=1#part");
    const auto sent = service->requests(Endpoint::File);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "HEAD");
    EXPECT_EQ(sent[0].path, "/files/m2" + tail);
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[1].method, "HEAD");
    EXPECT_EQ(sent[1].path, "/files/m1" + tail);

    // A partial answer is not an answer.
    Fault partial = Fault::status(206);
    partial.pathContains = "/files/m1/";
    service->setFault(Endpoint::File, partial);
    EXPECT_EQ(ZQHttp::getUrlEffective({m1, m2}), "");
}

TEST_F(ZQHttpTransfer, ContentLength) {
    const standin::CatalogueGame& game = service->catalogue().games().front();
    const std::string tail = "/game/" + std::to_string(game.id) + ".zip";
    const auto size = uint64_t(service->catalogue().file("/files" + tail)->bytes.size());
    ASSERT_GT(size, 0u);

    EXPECT_EQ(ZQHttp::getContentLength(base(), "/files/m1" + tail), size);
    EXPECT_EQ(ZQHttp::getContentLength(base(), "/files/m2" + tail), size);  // through the redirect
    // The status is not looked at: a 404 reports the length of its own text.
    EXPECT_EQ(ZQHttp::getContentLength(base(), "/files/dead" + tail),
              uint64_t(std::string("Not Found").size()));
    EXPECT_EQ(ZQHttp::getContentLength("http://127.0.0.1:1", "/files/m1" + tail), 0u);
    EXPECT_EQ(ZQHttp::getContentLength("ftp://127.0.0.1", "/x"), 0u);
    for (const auto& r : service->requests(Endpoint::File)) EXPECT_EQ(r.method, "HEAD");
}

// A probe on a thread of its own, so the test thread serves the silent server meanwhile. One still
// running when the scope ends is ended through the quit.
class ProbeThread {
public:
    explicit ProbeThread(std::function<ZQHttp::Probe()> run)
        : m_thread([this, run = std::move(run)] {
              const ZQHttp::Probe probe = run();
              std::lock_guard<std::mutex> lock(m_mutex);
              m_probe = probe;
              m_done = true;
          }) {}
    ~ProbeThread() {
        if (!done()) ZQHttp::stopRequests();
        m_thread.join();
        ZQHttp::resumeRequests();
    }
    bool done() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }
    ZQHttp::Probe probe() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_probe;
    }

private:
    mutable std::mutex m_mutex;
    bool m_done = false;
    ZQHttp::Probe m_probe;
    std::thread m_thread;  // last: it starts once the rest is made
};

// A mirror that sends its headers a line at a time never lets a per-read time-out run out: the
// probe's whole bound ends it, and the next mirror is asked.
TEST_F(ZQHttpTransfer, AProbeOfAMirrorThatTricklesItsHeadersEndsAtItsWholeBound) {
    testenv::SilentServer trickle(testenv::SilentServer::Options::trickle(200));
    ASSERT_TRUE(trickle.listening());
    RequestTimeouts bounds = ZQHttp::kTimeouts;
    // Every line comes well within the read time-out.
    bounds.probe = {10000, 5000, 5000, 1500};
    ScopedSeam timeouts(ZQHttp::timeoutsSeam(), bounds);
    const std::string slow = trickle.baseUrl() + "/files/a.zip";

    const auto start = std::chrono::steady_clock::now();
    ProbeThread one([&] { return ZQHttp::head(slow); });
    ASSERT_TRUE(testenv::waitFor([&] { return one.done(); }, 20000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(one.probe().answered);
    EXPECT_EQ(one.probe().error, NetError::NoAnswer);
    EXPECT_EQ(one.probe().failureText(), netErrorText(NetError::NoAnswer));
    EXPECT_EQ(trickle.requests("HEAD"), 1);

    const standin::CatalogueGame& game = service->catalogue().games().front();
    const std::string good = base() + "/files/m1/game/" + std::to_string(game.id) + ".zip";
    std::string chosen;
    ProbeThread mirrors([&] {
        chosen = ZQHttp::getUrlEffective({slow, good});
        return ZQHttp::Probe();
    });
    ASSERT_TRUE(testenv::waitFor([&] { return mirrors.done(); }, 20000));
    EXPECT_EQ(chosen, good);
}

// A probe that is no longer wanted (its download paused or removed) ends at once in whatever phase
// it is, far within the phases' own bounds.
TEST_F(ZQHttpTransfer, AProbeNoLongerWantedEndsAtOnceInEveryPhase) {
    // Only the stop can end the probe within the test.
    RequestTimeouts bounds = ZQHttp::kTimeouts;
    bounds.probe = {30000, 60000, 60000, 120000};
    ScopedSeam timeouts(ZQHttp::timeoutsSeam(), bounds);
    const struct {
        const char* what;
        testenv::SilentServer::Options server;
        bool requestArrives;
    } cases[] = {
        {"connect", testenv::SilentServer::Options::acceptingOnly(0), false},
        {"no answer", testenv::SilentServer::Options(), true},
        {"headers a line at a time", testenv::SilentServer::Options::trickle(200), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::SilentServer server(c.server);
        ASSERT_TRUE(server.listening());
        std::atomic<bool> stopped{false};
        ProbeThread probe([&] {
            return ZQHttp::head(server.baseUrl() + "/files/a.zip", {}, [&] { return stopped.load(); });
        });
        if (c.requestArrives) {
            ASSERT_TRUE(testenv::waitFor([&] { return server.connections() >= 1; }));
        }
        // The connect (or the wait for the answer) is under way meanwhile.
        testenv::pumpFor(300);
        ASSERT_FALSE(probe.done());

        stopped = true;
        ASSERT_TRUE(testenv::waitFor([&] { return probe.done(); }, 5000));
        EXPECT_FALSE(probe.probe().answered);
        EXPECT_EQ(probe.probe().error, NetError::Canceled);
    }
}

TEST_F(ZQHttpTransfer, UploadSendsEachFileAlone) {
    const QString dir = testenv::freshDir(QStringLiteral("upload"));
    const QByteArray picture(3000, '\x89');
    const QString png = writeFile(dir, QStringLiteral("shot.png"), picture);
    const QString zip = writeFile(dir, QStringLiteral("log.zip"), "PK\x03\x04");
    const QString odd = writeFile(dir, QStringLiteral("notes.xyz"), "x");

    std::vector<apifox::UploadResp> results;
    auto error = std::make_shared<std::string>();
    ASSERT_EQ(ZQHttp::upload({png, zip, odd}, results, error), 1) << *error;
    ASSERT_EQ(results.size(), 3u);

    const auto sent = service->requests(Endpoint::Upload);
    ASSERT_EQ(sent.size(), 3u);
    const struct {
        const char* filename;
        const char* contentType;
    } expected[] = {{"shot.png", "image/png"}, {"log.zip", "application/zip"}, {"notes.xyz", ""}};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(sent[i].parts.size(), 1u);
        EXPECT_EQ(sent[i].parts[0].name, "file");
        EXPECT_EQ(sent[i].parts[0].filename, expected[i].filename);
        EXPECT_EQ(sent[i].parts[0].contentType, expected[i].contentType);
        ASSERT_TRUE(results[i].data.has_value());
        EXPECT_NE(results[i].data->fullurl.find(expected[i].filename), std::string::npos);
    }
    EXPECT_EQ(service->uploaded(results[0].data->url), picture.toStdString());

    // Nothing to send: success without a request.
    service->clearRequests();
    results.clear();
    EXPECT_EQ(ZQHttp::upload({}, results, error), 1);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ZQHttpTransfer, UploadStopsAtUnreadableFile) {
    const QString dir = testenv::freshDir(QStringLiteral("upload"));
    const QString first = writeFile(dir, QStringLiteral("a.png"), "a");
    const QString third = writeFile(dir, QStringLiteral("c.png"), "c");

    std::vector<apifox::UploadResp> results;
    auto error = std::make_shared<std::string>();
    EXPECT_EQ(ZQHttp::upload({first, dir + QStringLiteral("/missing.png"), third}, results, error), 110);
    EXPECT_NE(error->find("missing.png"), std::string::npos) << *error;
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(service->requests(Endpoint::Upload).size(), 1u);
}

TEST_F(ZQHttpTransfer, UploadStopsAtRefusedFile) {
    const QString dir = testenv::freshDir(QStringLiteral("upload"));
    const QStringList files = {writeFile(dir, QStringLiteral("a.png"), "a"),
                               writeFile(dir, QStringLiteral("b.png"), "b"),
                               writeFile(dir, QStringLiteral("c.png"), "c")};

    // The service takes the first file and refuses every one after it.
    Fault refuse;
    refuse.set = {{"/code", 0}, {"/msg", "文件类型不允许"}};
    refuse.remove = {"/data"};
    refuse.skip = 1;
    service->setFault(Endpoint::Upload, refuse);

    std::vector<apifox::UploadResp> results;
    auto error = std::make_shared<std::string>();
    const int code = ZQHttp::upload(files, results, error);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(*error, "文件类型不允许");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, 1);
    const auto sent = service->requests(Endpoint::Upload);
    ASSERT_EQ(sent.size(), 2u);  // the third file is not sent
    EXPECT_EQ(sent[1].parts.at(0).filename, "b.png");
}

TEST_F(ZQHttpTransfer, FeedbackSendsThePartsInOrder) {
    const std::vector<apifox::UploadResp> pictures = {uploaded("http://img/1.png"),
                                                      uploaded("http://img/2.png")};
    const struct {
        const char* what;
        std::vector<apifox::UploadResp> pictures;
        std::string qq, mobile, attach;
        std::vector<std::string> names;
    } cases[] = {
        {"optional fields empty", pictures, "", "", "", {"desc", "img_url", "img_url", "macid", "info"}},
        {"no pictures", {}, "", "", "", {"desc", "macid", "info"}},
        {"every field",
         pictures,
         "12345",
         "13800000000",
         "http://a/log.zip",
         {"desc", "img_url", "img_url", "qq", "mobile", "attach", "macid", "info"}},
    };
    for (const auto& c : cases) {
        service->clearRequests();
        auto error = std::make_shared<std::string>();
        EXPECT_EQ(ZQHttp::feedback("", c.pictures, c.attach, c.qq, c.mobile, error), 1) << c.what;
        EXPECT_EQ(*error, "反馈成功") << c.what;
        const auto sent = service->requests(Endpoint::Feedback);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        const auto& parts = sent[0].parts;
        EXPECT_EQ(sent[0].fieldNames(), c.names) << c.what;
        for (const auto& p : parts) {
            EXPECT_TRUE(p.filename.empty()) << p.name;
            EXPECT_TRUE(p.contentType.empty()) << p.name;
        }
        EXPECT_EQ(parts[0].content, "") << c.what;  // desc is sent even when empty
        if (!c.pictures.empty()) {
            EXPECT_EQ(parts[1].content, "http://img/1.png");
            EXPECT_EQ(parts[2].content, "http://img/2.png");
        }
        if (!c.qq.empty()) {
            EXPECT_EQ(sent[0].field("qq"), c.qq);
            EXPECT_EQ(sent[0].field("mobile"), c.mobile);
            EXPECT_EQ(sent[0].field("attach"), c.attach);
        }
    }

    const auto sent = service->requests(Endpoint::Feedback).at(0);
    const QString serial = AppConfig::instance->get().DiskDriveSN;
    EXPECT_EQ(sent.field("macid"), ComputerUtil::getDeviceId3(serial));

    // The machine summary: compact, members in name order, every member there but a missing "cpu".
    const std::string infoText = sent.field("info");
    const json info = json::parse(infoText);
    EXPECT_EQ(infoText, info.dump());
    EXPECT_EQ(info.at("v"), std::string(zq::kVersion) + "-" + zq::kBuildId);
    EXPECT_TRUE(info.at("bit") == 64 || info.at("bit") == 32);
    EXPECT_TRUE(info.at("dpi").is_number());
    EXPECT_TRUE(info.at("gpu").is_array());
    for (const char* text : {"kernelVersion", "machineHostName", "prettyProductName", "size"})
        EXPECT_TRUE(info.at(text).is_string()) << text;
    EXPECT_NE(info.at("size").get<std::string>().find('*'), std::string::npos);
    if (info.contains("cpu")) {
        EXPECT_TRUE(info.at("cpu").is_string());
    }
}

TEST_F(ZQHttpTransfer, FeedbackReplyCodeAndMessage) {
    const struct {
        const char* what;
        Fault fault;
        int code;
        std::string text;
    } cases[] = {
        {"code 1 without msg", Fault::missingKey("/msg"), 1, "success"},
        {"no code", Fault::missingKey("/code"), 0, "反馈成功"},
        {"refused",
         [] {
             Fault f;
             f.set = {{"/code", 3}, {"/msg", "内容太短"}};
             return f;
         }(),
         3, "内容太短"},
        {"code of the wrong type",
         [] {
             Fault f;
             f.set = {{"/code", "1"}};
             return f;
         }(),
         900, "JSON解析错误"},
        {"code beyond 32 bits",
         [] {
             Fault f;
             f.set = {{"/code", std::uint64_t(4294967297u)}};
             return f;
         }(),
         900, "JSON解析错误"},
        {"HTTP error", Fault::status(500), 500, "网络错误(500)"},
    };
    for (const auto& c : cases) {
        service->setFault(Endpoint::Feedback, c.fault);
        auto error = std::make_shared<std::string>();
        EXPECT_EQ(ZQHttp::feedback("hi", {}, "", "", "", error), c.code) << c.what;
        EXPECT_EQ(*error, c.text) << c.what;
    }
}

}  // namespace
