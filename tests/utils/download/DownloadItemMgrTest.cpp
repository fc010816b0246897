#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/TestEnv.h"
#include "utils/download/DownloadItemMgr.h"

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
        writeFile(dir + QStringLiteral("/CacheInfo.json"), R"({"http://x/a.png":"picture.png"})");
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
            EXPECT_TRUE(DownloadItemMgr::index().empty());
        } else {
            EXPECT_EQ(readFile(dir + QStringLiteral("/ZiRizud.json")), c.stamp);
            EXPECT_EQ(DownloadItemMgr::index().value("http://x/a.png", ""), "picture.png");
        }
    }
}

TEST(DownloadItemMgr, InitCreatesTheCacheBelowTheUsersCacheFolderAndSurvivesABadIndex) {
    FreshCacheHome home;
    const QString dir = home.cacheDir();
    writeFile(dir + QStringLiteral("/ZiRizud.json"), QByteArray::number(QDateTime::currentSecsSinceEpoch()));
    writeFile(dir + QStringLiteral("/CacheInfo.json"), "{not json");

    DownloadItemMgr::init();

    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_TRUE(DownloadItemMgr::index().empty());
}
