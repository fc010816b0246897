#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <memory>
#include <string>

#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "webapi/ResponseCache.h"

namespace {

constexpr int64_t T0 = 1700000000;

// Points the cache at a fresh folder and a fixed clock for one test, and back afterwards.
struct Scope {
    Scope()
        : dir(testenv::freshDir(QStringLiteral("cache"))),
          now(std::make_shared<std::atomic<int64_t>>(T0)),
          dirSeam(ResponseCache::cacheDirSeam(), dir),
          clockSeam(ResponseCache::clockSeam(), [t = now] { return t->load(); }) {}
    void at(int64_t seconds) { now->store(seconds); }
    QString bodyPath(const std::string& key) const {
        return dir + QLatin1Char('/') + ResponseCache::entryName(key);
    }
    QString stampPath(const std::string& key) const { return bodyPath(key) + QStringLiteral(".json"); }

    const QString dir;
    const std::shared_ptr<std::atomic<int64_t>> now;
    ScopedSeam dirSeam, clockSeam;
};

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool hit(const std::string& key) {
    nlohmann::json out;
    return ResponseCache::readCache(key, out);
}

}  // namespace

TEST(ResponseCache, FreshForLessThan43200Seconds) {
    Scope s;
    ResponseCache::writeCache("featured", R"({"code":1,"data":[1,2]})");
    const struct {
        int64_t now;
        bool hit;
    } cases[] = {
        {T0, true},
        {T0 + 43199, true},
        {T0 + 43200, false},
        {T0 + 100000, false},
        // Clock set back: the stamp lies in the future.
        {T0 - 1, false},
    };
    for (const auto& c : cases) {
        s.at(c.now);
        nlohmann::json out;
        EXPECT_EQ(ResponseCache::readCache("featured", out), c.hit) << "age " << (c.now - T0);
        if (c.hit) {
            EXPECT_EQ(out, nlohmann::json::parse(R"({"code":1,"data":[1,2]})"));
        }
    }
}

TEST(ResponseCache, EntryFilesAreNamedByUpperCaseMd5WithAPrettyStamp) {
    Scope s;
    EXPECT_EQ(ResponseCache::entryName("abc"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    ResponseCache::writeCache("abc", "[]");
    EXPECT_EQ(get(s.dir + QStringLiteral("/900150983CD24FB0D6963F7D28E17F72")), QByteArray("[]"));
    EXPECT_EQ(get(s.dir + QStringLiteral("/900150983CD24FB0D6963F7D28E17F72.json")),
              QByteArray("{\n    \"ct\": 1700000000\n}"));
}

TEST(ResponseCache, KeysDifferingInCaseAreSeparateEntries) {
    Scope s;
    ResponseCache::writeCache("Search", R"({"v":"upper"})");
    ResponseCache::writeCache("search", R"({"v":"lower"})");
    nlohmann::json out;
    ASSERT_TRUE(ResponseCache::readCache("Search", out));
    EXPECT_EQ(out["v"], "upper");
    ASSERT_TRUE(ResponseCache::readCache("search", out));
    EXPECT_EQ(out["v"], "lower");
}

// Replies carry Chinese text: the bytes must come back exactly, also raw é, escapes and line feeds.
TEST(ResponseCache, NonAsciiRepliesRoundTripByteForByte) {
    Scope s;
    const std::string body = "{\"code\":1,\n\"name\":\"超级马里奥 é\",\"esc\":\"\\u4f50\\n\"}\n";
    ResponseCache::writeCache("game:42 游戏", body);
    EXPECT_EQ(get(s.bodyPath("game:42 游戏")).toStdString(), body);
    nlohmann::json out;
    ASSERT_TRUE(ResponseCache::readCache("game:42 游戏", out));
    EXPECT_EQ(out["name"], "超级马里奥 é");
    EXPECT_EQ(out["esc"], "佐\n");
}

TEST(ResponseCache, EmptyKeyIsNeverStoredOrLookedUp) {
    Scope s;
    ResponseCache::writeCache("", R"({"code":1})");
    EXPECT_TRUE(QDir(s.dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Even with an entry under the empty key's name in place.
    put(s.bodyPath(""), "{}");
    put(s.stampPath(""), "{\"ct\": 1700000000}");
    EXPECT_FALSE(hit(""));
    ResponseCache::writeCache("k", "");
    EXPECT_FALSE(QFile::exists(s.bodyPath("k")));
}

TEST(ResponseCache, StampsAreReadStrictly) {
    Scope s;
    const struct {
        const char* stamp;
        bool hit;
    } cases[] = {
        {"{\"ct\": 1700000000}", true},
        {"{\"ct\": 1.7e9, \"other\": \"x\"}", true},
        {"{\"ct\": \"1700000000\"}", false},
        {"{\"ct\": true}", false},
        {"{\"ct\": null}", false},
        {"{\"ct\": -1.5}", false},
        {"{\"ct\": -1}", false},
        {"{\"at\": 1700000000}", false},
        {"[1700000000]", false},
        {"{\"ct\": 17000", false},
        {"", false},
    };
    ResponseCache::writeCache("k", "{}");
    for (const auto& c : cases) {
        put(s.stampPath("k"), c.stamp);
        EXPECT_EQ(hit("k"), c.hit) << c.stamp;
    }
    QFile::remove(s.stampPath("k"));
    EXPECT_FALSE(hit("k"));
}

TEST(ResponseCache, DamagedBodyIsAMissUntilTheNextWrite) {
    Scope s;
    ResponseCache::writeCache("k", R"({"code":1})");
    for (const QByteArray& body : {QByteArray(), QByteArray("{\"code\":"), QByteArray("not json")}) {
        put(s.bodyPath("k"), body);
        EXPECT_FALSE(hit("k")) << body.constData();
    }
    QFile::remove(s.bodyPath("k"));
    EXPECT_FALSE(hit("k"));
    ResponseCache::writeCache("k", R"({"code":1})");
    EXPECT_TRUE(hit("k"));
}

TEST(ResponseCache, RewriteRenewsTheStamp) {
    Scope s;
    ResponseCache::writeCache("k", R"({"v":1})");
    s.at(T0 + 50000);
    EXPECT_FALSE(hit("k"));
    ResponseCache::writeCache("k", R"({"v":2})");
    nlohmann::json out;
    ASSERT_TRUE(ResponseCache::readCache("k", out));
    EXPECT_EQ(out["v"], 2);
}
