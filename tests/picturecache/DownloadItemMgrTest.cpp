#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <mutex>

#include "support/TestEnv.h"
#include "picturecache/DownloadItemMgr.h"
#include "webapi/ZQHttpStandIn.h"

namespace {

using testenv::readFile;
using testenv::writeFile;
// Points the user's cache folder (and with it the picture cache) at a fresh folder for one test.
class FreshCacheHome {
public:
    FreshCacheHome() : m_old(qgetenv("XDG_CACHE_HOME")) {
        m_home = testenv::freshDir(QStringLiteral("cache"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home));
    }
    ~FreshCacheHome() { qputenv("XDG_CACHE_HOME", m_old); }
    QString cacheDir() const { return m_home + QStringLiteral("/Zoqari/tmp/ZiRizudCaches"); }

private:
    QByteArray m_old;
    QString m_home;
};

// The index form: [[key as UTF-16 code units, record], ...]; the key "ab" twice, the first wins.
const QByteArray kIndex =
    R"([[[97,98],{"filename":"ab","lastModifiedTime":"Tue, 10 Sep 2024 08:23:38 GMT","size":42}],)"
    R"([[97,98],{"filename":"second","lastModifiedTime":"0","size":1}]])";

}  // namespace

TEST(DownloadItemMgr, InitEmptiesTheCacheOnlyWhenItsStampIsStale) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const struct {
        const char* name;
        QByteArray stamp;  // empty: no file
        bool wiped;
    } cases[] = {
        {"no stamp", QByteArray(), true},
        {"empty stamp", QByteArray(""), true},
        {"fresh", QByteArray::number(now - 100), false},
        {"just under the limit", QByteArray::number(now - 43000), false},
        {"just over the limit", QByteArray::number(now - 43201), true},
        {"number then text", QByteArray::number(now - 10) + "xyz", false},
        {"text", QByteArray("yesterday"), true},
        {"in the future", QByteArray::number(now + 100000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCacheHome home;
        const QString dir = home.cacheDir();
        writeFile(dir + QStringLiteral("/picture.png"), "png");
        writeFile(dir + QStringLiteral("/CacheInfo.json"), kIndex);
        if (!c.stamp.isNull()) writeFile(dir + QStringLiteral("/ZiRizud.json"), c.stamp);

        DownloadItemMgr::init();

        EXPECT_TRUE(DownloadItemMgr::initialized());
        {
            auto lock = DownloadItemMgr::lock();
            EXPECT_EQ(downloadItemConfig.cacheDir, dir);
        }
        EXPECT_EQ(QFile::exists(dir + QStringLiteral("/picture.png")), !c.wiped);
        if (c.wiped) {
            const qint64 written = readFile(dir + QStringLiteral("/ZiRizud.json")).toLongLong();
            EXPECT_GE(written, now);
            EXPECT_LE(written, now + 60);
            EXPECT_FALSE(DownloadItemMgr::cacheInfo(QStringLiteral("ab")));
        } else {
            EXPECT_EQ(readFile(dir + QStringLiteral("/ZiRizud.json")), c.stamp);
            const std::optional<CacheInfo> info = DownloadItemMgr::cacheInfo(QStringLiteral("ab"));
            ASSERT_TRUE(info);
            EXPECT_EQ(info->filename, "ab");
            EXPECT_EQ(info->lastModifiedTime, "Tue, 10 Sep 2024 08:23:38 GMT");
            EXPECT_EQ(info->size, 42);
        }
    }
}

TEST(DownloadItemMgr, InitCreatesTheCacheBelowTheUsersCacheFolderAndTakesABadIndexAsAbsent) {
    for (const QByteArray& index :
         {QByteArray("{not json"), QByteArray(R"({"ab":"picture"})"),
          QByteArray(R"([[[97,98],{"filename":"ab","size":42}]])"),
          QByteArray(R"([["ab",{"filename":"ab","lastModifiedTime":"0","size":1}]])")}) {
        SCOPED_TRACE(index.toStdString());
        FreshCacheHome home;
        const QString dir = home.cacheDir();
        writeFile(dir + QStringLiteral("/ZiRizud.json"),
                  QByteArray::number(QDateTime::currentSecsSinceEpoch()));
        writeFile(dir + QStringLiteral("/CacheInfo.json"), index);

        DownloadItemMgr::init();

        EXPECT_TRUE(QFileInfo(dir).isDir());
        EXPECT_FALSE(QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                     QFileDevice::ReadGroup | QFileDevice::WriteGroup));
        EXPECT_TRUE(DownloadItemMgr::usable());
        EXPECT_FALSE(DownloadItemMgr::cacheInfo(QStringLiteral("ab")));
    }
}

namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// A fresh, initialised picture cache, the stand-in service with no faults, and the failures the
// cache reports.
class PictureCache {
public:
    // prepare runs on the fresh cache folder's path before the cache is set up on it.
    explicit PictureCache(const std::function<void(const QString& cacheDir)>& prepare = {}) {
        if (prepare) prepare(home.cacheDir());
        DownloadItemMgr::init();
        auto lock = DownloadItemMgr::lock();
        m_oldOnError = downloadItemConfig.onError;
        downloadItemConfig.onError = [this](const DownloadItem& item, const QString& reason) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_errors.push_back(item.url + " | " + reason.toStdString());
        };
        zqhttptest::service().clearFaults();
        zqhttptest::service().clearRequests();
    }
    ~PictureCache() {
        // Lets running deliveries end; items of failed fetches stay registered by design.
        waitUntil([] { return DownloadItemMgr::itemCount() == 0; }, 200);
        zqhttptest::service().clearFaults();
        auto lock = DownloadItemMgr::lock();
        downloadItemConfig.onError = m_oldOnError;
    }
    std::vector<std::string> errors() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_errors;
    }
    static std::string pictureUrl(std::size_t game = 0) {
        const auto& games = zqhttptest::service().catalogue().games();
        return zqhttptest::service().baseUrl() + standin::Catalogue::coverPath(games.at(game));
    }
    static std::size_t gets(const std::string& url) {
        const std::string path = url.substr(zqhttptest::service().baseUrl().size());
        std::size_t n = 0;
        for (const auto& r : zqhttptest::service().requests(standin::Endpoint::Picture))
            if (r.method == "GET" && r.path == path) ++n;
        return n;
    }
    QString cachedPath(const std::string& url) const {
        return home.cacheDir() + QLatin1Char('/') +
               QString::fromLatin1(
                   QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256)
                       .toHex());
    }

    FreshCacheHome home;

private:
    std::function<void(const DownloadItem&, const QString&)> m_oldOnError;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

}  // namespace

TEST(DownloadItemMgr, RequestsOfOneAddressShareOneFetchAndGetTheCachedFileLater) {
    PictureCache cache;
    const std::string url = PictureCache::pictureUrl();
    std::vector<QString> delivered;
    DownloadItem* item = DownloadItemMgr::get(url);
    EXPECT_EQ(DownloadItemMgr::get(url), item);
    item->into([&](const QString& path) { delivered.push_back(QStringLiteral("first ") + path); });
    item->into({});  // ignored
    DownloadItemMgr::get(url)->into(
        [&](const QString& path) { delivered.push_back(QStringLiteral("second ") + path); });
    EXPECT_TRUE(delivered.empty());  // never inside into

    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2 && DownloadItemMgr::itemCount() == 0; }));
    const QString path = cache.cachedPath(url);
    EXPECT_EQ(delivered,
              (std::vector<QString>{QStringLiteral("first ") + path, QStringLiteral("second ") + path}));
    EXPECT_EQ(PictureCache::gets(url), 1u);
    const QByteArray body = readFile(path);
    EXPECT_FALSE(body.isEmpty());
    const std::optional<CacheInfo> info = DownloadItemMgr::cacheInfo(QFileInfo(path).fileName());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, body.size());
    EXPECT_FALSE(info->lastModifiedTime.empty());
    // Nothing else is left in the folder: no temporary file of the write.
    EXPECT_EQ(QDir(cache.home.cacheDir()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // + ZiRizud.json

    // A later request is a new item that finds the file without a request.
    QString again;
    DownloadItem* later = DownloadItemMgr::get(url);
    later->into([&](const QString& p) { again = p; });
    EXPECT_TRUE(again.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !again.isEmpty(); }));
    EXPECT_EQ(again, path);
    EXPECT_EQ(PictureCache::gets(url), 1u);
    EXPECT_TRUE(cache.errors().empty());
}

TEST(DownloadItemMgr, ARequestBetweenTheFetchAndItsDeliveryJoinsTheDelivery) {
    PictureCache cache;
    const std::string url = PictureCache::pictureUrl(1);
    int first = 0;
    int second = 0;
    DownloadItemMgr::get(url)->into([&](const QString&) { ++first; });
    // The fetch ends on its thread; its delivery waits for this thread's event loop.
    QDeadlineTimer settle(15000);
    while (!QFile::exists(cache.cachedPath(url)) && !settle.hasExpired()) QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(cache.cachedPath(url)));
    DownloadItemMgr::get(url)->into([&](const QString&) { ++second; });

    ASSERT_TRUE(waitUntil([&] { return first == 1 && second == 1 && DownloadItemMgr::itemCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(PictureCache::gets(url), 1u);
}

TEST(DownloadItemMgr, FailedFetchesReportTheirReasonWriteNothingAndAreTriedAgain) {
    const struct {
        const char* name;
        standin::Fault fault;
        std::string reason;
    } cases[] = {
        {"not found", standin::Fault::status(404), "status: 404, contentLength: "},
        {"chunked",
         [] {
             standin::Fault f;
             f.chunked = true;
             return f;
         }(),
         "status: 200, contentLength: 0"},
        {"dropped", standin::Fault::dropped(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureCache cache;
        const std::string url = PictureCache::pictureUrl(2);
        standin::Fault fault = c.fault;
        fault.times = 1;
        zqhttptest::service().setFault(standin::Endpoint::Picture, fault);
        const std::size_t itemsBefore = DownloadItemMgr::itemCount();
        std::vector<QString> delivered;
        DownloadItemMgr::get(url)->into([&](const QString& p) { delivered.push_back(p); });
        ASSERT_TRUE(waitUntil([&] { return !cache.errors().empty(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(cache.errors().size(), 1u);
        EXPECT_EQ(cache.errors()[0].rfind(url + " | " + c.reason, 0), 0u) << cache.errors()[0];
        EXPECT_TRUE(delivered.empty());
        EXPECT_FALSE(QFile::exists(cache.cachedPath(url)));
        EXPECT_EQ(DownloadItemMgr::itemCount(), itemsBefore + 1);

        // The item stays with its callback; the next request fetches again and both callbacks get it.
        DownloadItemMgr::get(url)->into([&](const QString& p) { delivered.push_back(p); });
        ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
        EXPECT_EQ(delivered[0], cache.cachedPath(url));
        EXPECT_EQ(PictureCache::gets(url), 2u);
    }
}

TEST(DownloadItemMgr, OnlyWebAddressesAreFetchedAndOnlyOwnResourcesAreReadLocally) {
    PictureCache cache;
    QTemporaryDir elsewhere;
    const QString localFile = elsewhere.path() + QStringLiteral("/secret.png");
    writeFile(localFile, "png");
    QString resource;
    DownloadItemMgr::get(":/test-pictures/dot.svg")->into([&](const QString& p) { resource = p; });
    DownloadItemMgr::get(localFile.toStdString())->into([&](const QString&) {
        ADD_FAILURE() << "local file read";
    });
    DownloadItemMgr::get("ftp://127.0.0.1/x.png")->into([&](const QString&) {
        ADD_FAILURE() << "ftp fetched";
    });

    ASSERT_TRUE(waitUntil([&] { return !resource.isEmpty() && cache.errors().size() == 2; }));
    EXPECT_EQ(resource, QStringLiteral(":/test-pictures/dot.svg"));
    for (const std::string& e : cache.errors())
        EXPECT_NE(e.find("not an http or https address"), std::string::npos) << e;
    EXPECT_EQ(QDir(cache.home.cacheDir()).entryList(QDir::Files).size(), 1);  // ZiRizud.json only
}

TEST(DownloadItemMgr, ALinkedCacheFolderIsRefusedAndNothingIsWrittenThroughIt) {
    QTemporaryDir target;
    PictureCache cache([&](const QString& dir) {
        QDir().mkpath(QFileInfo(dir).path());
        ASSERT_TRUE(QFile::link(target.path(), dir));
    });
    EXPECT_FALSE(DownloadItemMgr::usable());
    const std::string url = PictureCache::pictureUrl(3);
    DownloadItemMgr::get(url)->into([&](const QString&) { ADD_FAILURE() << "delivered"; });
    ASSERT_TRUE(waitUntil([&] { return !cache.errors().empty(); }));
    EXPECT_TRUE(QDir(target.path()).isEmpty());
    EXPECT_EQ(PictureCache::gets(url), 0u);
}

TEST(DownloadItemMgr, GetBeforeInitThrows) {
    QString saved;
    {
        auto lock = DownloadItemMgr::lock();
        saved = downloadItemConfig.cacheDir;
        downloadItemConfig.cacheDir.clear();
    }
    try {
        DownloadItemMgr::get("http://127.0.0.1/x.png");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Please call init()");
    }
    auto lock = DownloadItemMgr::lock();
    downloadItemConfig.cacheDir = saved;
}
