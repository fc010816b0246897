#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "picturecache/DownloadItemMgr.h"
#include "support/LogCapture.h"
#include "support/LogFile.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"

TEST(ZqUtil, ApplyThemeFailsWhenTheThemeIsNotBuiltIn) {
    // The core library carries no resources; the themes come with the widgets library.
    testenv::ScopedSettings settings;
    testenv::LogCapture log;
    EXPECT_FALSE(ZqUtil::applyTheme());
    EXPECT_EQ(log.lines("error"), std::vector<std::string>{"fail to register resource. :/theme/night"});
}

TEST(ZqUtil, CheckRequiredFilesShowsTheFirstMissingOne) {
    const QString dir = testenv::freshDir(QStringLiteral("req"));
    QFile present(dir + QStringLiteral("/present.bin"));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();

    std::vector<std::pair<QString, QString>> shown;
    ScopedSeam box(ZqUtil::errorBoxSeam(),
                   [&](const QString& title, const QString& text) { shown.emplace_back(title, text); });

    EXPECT_TRUE(ZqUtil::requiredFiles().isEmpty());
    EXPECT_TRUE(ZqUtil::checkRequiredFiles());
    EXPECT_TRUE(ZqUtil::checkRequiredFiles({present.fileName()}));
    EXPECT_TRUE(shown.empty());

    EXPECT_FALSE(ZqUtil::checkRequiredFiles(
        {present.fileName(), QStringLiteral("zq-missing-library.so"), QStringLiteral("also-missing.so")}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("错误"));
    EXPECT_EQ(shown[0].second, QStringLiteral("缺少必要文件:zq-missing-library.so"));
}

// A picture's address signed in its query reaches the log file without it.
TEST(ZqUtil, PictureFailuresReachTheLogFileWithoutTheirAddressesSecrets) {
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(testenv::freshDir(QStringLiteral("glide"))));
    ZqUtil::initGlide();
    qputenv("XDG_CACHE_HOME", oldCache);
    std::function<void(const DownloadItem&, const QString&)> onError;
    {
        auto lock = DownloadItemMgr::lock();
        onError = downloadItemConfig.onError;
    }
    ASSERT_TRUE(onError);

    testenv::LogFile log;
    onError(DownloadItem("http://127.0.0.1/pic/p.png?ticket=PICTICKET1&uid=PICUID2&sign=PICSIGN3&t=1",
                         DownloadItemConfig{}),
            QStringLiteral("超时"));
    const QByteArray text = log.text();
    for (const char* secret : {"PICTICKET1", "PICUID2", "PICSIGN3"})
        EXPECT_FALSE(text.contains(secret)) << secret << " in:\n" << text.toStdString();
    EXPECT_TRUE(text.contains("W | glide http request error. url: http://127.0.0.1/pic/p.png"))
        << text.toStdString();
}

TEST(ZqUtil, InitGlideLogsPictureFailures) {
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(testenv::freshDir(QStringLiteral("glide"))));
    ZqUtil::initGlide();
    qputenv("XDG_CACHE_HOME", oldCache);

    std::function<void(const DownloadItem&, const QString&)> onError;
    {
        auto lock = DownloadItemMgr::lock();
        onError = downloadItemConfig.onError;
    }
    ASSERT_TRUE(onError);
    testenv::LogCapture log;
    const DownloadItem item("http://127.0.0.1/p.png", DownloadItemConfig{});
    onError(item, QStringLiteral("超时"));
    EXPECT_EQ(
        log.lines("warning"),
        std::vector<std::string>{"glide http request error. url: http://127.0.0.1/p.png, reason: 超时"});
    EXPECT_TRUE(DownloadItemMgr::initialized());
}
