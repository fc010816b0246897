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
#include "support/Wait.h"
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
        testenv::waitFor([] { return DownloadItemMgr::itemCount() == 0; }, 200);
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

    ASSERT_TRUE(testenv::waitFor([&] { return delivered.size() == 2 && DownloadItemMgr::itemCount() == 0; }));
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
    ASSERT_TRUE(testenv::waitFor([&] { return !again.isEmpty(); }));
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
    // The fetch ends on its thread; its delivery waits for this thread's event loop, which does not
    // run while the fetch is waited for.
    ASSERT_TRUE(DownloadItemMgr::waitForFetches(testenv::kWaitMs));
    ASSERT_TRUE(QFile::exists(cache.cachedPath(url)));
    DownloadItemMgr::get(url)->into([&](const QString&) { ++second; });

    ASSERT_TRUE(
        testenv::waitFor([&] { return first == 1 && second == 1 && DownloadItemMgr::itemCount() == 0; }));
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
        ASSERT_TRUE(testenv::waitFor([&] { return !cache.errors().empty(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(cache.errors().size(), 1u);
        EXPECT_EQ(cache.errors()[0].rfind(url + " | " + c.reason, 0), 0u) << cache.errors()[0];
        EXPECT_TRUE(delivered.empty());
        EXPECT_FALSE(QFile::exists(cache.cachedPath(url)));
        EXPECT_EQ(DownloadItemMgr::itemCount(), itemsBefore + 1);

        // The item stays with its callback; the next request fetches again and both callbacks get it.
        DownloadItemMgr::get(url)->into([&](const QString& p) { delivered.push_back(p); });
        ASSERT_TRUE(testenv::waitFor([&] { return delivered.size() == 2; }));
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

    ASSERT_TRUE(testenv::waitFor([&] { return !resource.isEmpty() && cache.errors().size() == 2; }));
    EXPECT_EQ(resource, QStringLiteral(":/test-pictures/dot.svg"));
    for (const std::string& e : cache.errors())
        EXPECT_NE(e.find("not an http or https address"), std::string::npos) << e;
    EXPECT_EQ(QDir(cache.home.cacheDir()).entryList(QDir::Files).size(), 1);  // ZiRizud.json only
}

TEST(DownloadItemMgr, ALinkedCacheFolderIsRefusedUntouchedAndNothingIsServedFromIt) {
    const std::string url = PictureCache::pictureUrl(3);
    const QString entry = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256).toHex());
    // The cache folder itself a link, or the program's temporary folder above it.
    for (const bool parent : {false, true}) {
        SCOPED_TRACE(parent ? "the folder above is a link" : "the folder is a link");
        QTemporaryDir target;
        const QString folder = parent ? target.path() + QStringLiteral("/ZiRizudCaches") : target.path();
        ASSERT_TRUE(QDir().mkpath(folder));
        // A picture already there, in a folder open to others.
        writeFile(folder + QLatin1Char('/') + entry, "planted");
        const QFileDevice::Permissions open =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        ASSERT_TRUE(QFile::setPermissions(target.path(), open));
        ASSERT_TRUE(QFile::setPermissions(folder, open));
        const QFileDevice::Permissions targetMode = QFileInfo(target.path()).permissions();
        const QFileDevice::Permissions folderMode = QFileInfo(folder).permissions();
        PictureCache cache([&](const QString& dir) {
            const QString linked = parent ? QFileInfo(dir).path() : dir;
            QDir().mkpath(QFileInfo(linked).path());
            ASSERT_TRUE(QFile::link(target.path(), linked));
        });
        EXPECT_FALSE(DownloadItemMgr::usable());
        // Nothing was changed through the link.
        EXPECT_EQ(QFileInfo(target.path()).permissions(), targetMode);
        EXPECT_EQ(QFileInfo(folder).permissions(), folderMode);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{entry});

        DownloadItemMgr::get(url)->into(
            [&](const QString& p) { ADD_FAILURE() << "delivered " << p.toStdString(); });
        ASSERT_TRUE(testenv::waitFor([&] { return !cache.errors().empty(); }));
        QCoreApplication::processEvents();
        EXPECT_NE(cache.errors()[0].find("the picture cache folder is refused"), std::string::npos)
            << cache.errors()[0];
        EXPECT_EQ(readFile(folder + QLatin1Char('/') + entry), "planted");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{entry});
        EXPECT_EQ(PictureCache::gets(url), 0u);
    }
}

namespace {

// The process's peak of resident memory, in KiB, after the peak was set back to what is resident
// now by resetPeak.
qint64 peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

// A link planted under a picture's own name in the cache folder is neither written through (a
// dangling one would create its target) nor served (one to a file would hand that file out as the
// picture): the fetch puts the picture in its place.
TEST(DownloadItemMgr, ALinkUnderAPicturesNameIsReplacedNeverFollowed) {
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file");
        PictureCache cache;
        const std::string url = PictureCache::pictureUrl(1);
        const QString target = testenv::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/target");
        if (!dangling) writeFile(target, "private");
        ASSERT_TRUE(QFile::link(target, cache.cachedPath(url)));
        QString delivered;
        DownloadItemMgr::get(url)->into([&](const QString& p) { delivered = p; });
        ASSERT_TRUE(testenv::waitFor([&] { return !delivered.isEmpty() || !cache.errors().empty(); }));
        EXPECT_TRUE(cache.errors().empty());
        EXPECT_EQ(delivered, cache.cachedPath(url));
        EXPECT_EQ(PictureCache::gets(url), 1u);
        const QFileInfo written(cache.cachedPath(url));
        EXPECT_FALSE(written.isSymLink());
        EXPECT_TRUE(written.isFile());
        EXPECT_NE(readFile(delivered), QByteArray("private"));
        if (dangling)
            EXPECT_FALSE(QFileInfo::exists(target));
        else
            EXPECT_EQ(readFile(target), QByteArray("private"));
    }
}

TEST(DownloadItemMgr, APictureIsWrittenAsItArrivesAndOneTooLargeIsRefusedAtItsHeaders) {
    const std::string base = zqhttptest::service().baseUrl() + "/files/m1/pictures/";
    const uint64_t fits = 12u << 20, tooLarge = 64u << 20;
    zqhttptest::service().putGeneratedFile("/files/pictures/fits.png", fits);
    zqhttptest::service().putGeneratedFile("/files/pictures/large.png", tooLarge);
    zqhttptest::service().putGeneratedFile("/files/pictures/endless.png", 1000);
    standin::Fault endless;
    endless.endlessBytes = uint64_t(256) << 20;
    endless.pathContains = "/endless.png";
    const struct {
        const char* what;
        std::string name;
        bool delivered;
        std::string reason;
    } cases[] = {
        {"12 MiB", "fits.png", true, ""},
        {"64 MiB", "large.png", false, "status: 200, contentLength: 67108864, more than 20971520 bytes"},
        {"a body without end", "endless.png", false, "status: 200, contentLength: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureCache cache;
        zqhttptest::service().setFault(standin::Endpoint::File, endless);
        const std::string url = base + c.name;
        QString delivered;
        ASSERT_TRUE(resetPeak());
        const qint64 before = peakKiB();
        DownloadItemMgr::get(url)->into([&](const QString& p) { delivered = p; });
        ASSERT_TRUE(testenv::waitFor([&] { return !delivered.isEmpty() || !cache.errors().empty(); }, 60000));
        const qint64 growth = peakKiB() - before;
        // Never the whole picture in memory (the stand-in sends from the same process, in small
        // pieces).
        EXPECT_LT(growth, 8 * 1024) << "KiB";
        if (c.delivered) {
            EXPECT_EQ(delivered, cache.cachedPath(url));
            const QByteArray body = readFile(delivered);
            ASSERT_EQ(uint64_t(body.size()), fits);
            QByteArray expected(int(fits), Qt::Uninitialized);
            standin::StandIn::generatedBytes(0, expected.data(), std::size_t(fits));
            EXPECT_TRUE(body == expected);
            EXPECT_TRUE(cache.errors().empty());
        } else {
            ASSERT_EQ(cache.errors().size(), 1u);
            EXPECT_EQ(cache.errors()[0], url + " | " + c.reason);
            EXPECT_TRUE(delivered.isEmpty());
            EXPECT_FALSE(QFile::exists(cache.cachedPath(url)));
            // No partial file of the refused body is left either.
            EXPECT_EQ(QDir(cache.home.cacheDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
    }
}

TEST(DownloadItemMgr, AnItemMayBeDeletedWhileItsFetchRuns) {
    // The fetch works on copies and reaches the item only through the GUI thread while it lives, so
    // the item may go at any moment: its late result is dropped, the picture still cached.
    PictureCache cache;
    const std::string url = PictureCache::pictureUrl(5);
    zqhttptest::service().setFault(standin::Endpoint::Picture, standin::Fault::slowBody(50, 1024));
    DownloadItemConfig config;
    {
        auto lock = DownloadItemMgr::lock();
        config = downloadItemConfig;
    }
    bool called = false;
    auto* item = new DownloadItem(url, config);
    item->into([&](const QString&) { called = true; });
    ASSERT_TRUE(testenv::waitFor([&] { return PictureCache::gets(url) == 1; }));
    delete item;
    ASSERT_TRUE(testenv::waitFor([&] { return QFile::exists(cache.cachedPath(url)); }, 30000));
    QDeadlineTimer settle(300);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(called);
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
