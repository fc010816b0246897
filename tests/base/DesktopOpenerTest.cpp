// What reaches the desktop: web pages only over http(s), folders and files only when they exist.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/RecordingOpener.h"
#include "base/DesktopOpener.h"

TEST(DesktopOpener, OpensOnlyWebAddressesAsWebPages) {
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://faq.example.com/category/7.html", true},
        {"http://example.com/m/dutynew.html", true},
        {"HTTPS://example.com/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/a", false},
        {"/category/7.html", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        RecordingOpener opener;
        EXPECT_EQ(DesktopOpener::openWebPage(QUrl(QString::fromUtf8(c.url))), c.opened) << c.url;
        EXPECT_EQ(opener.opened().size(), c.opened ? 1 : 0) << c.url;
    }
}

TEST(DesktopOpener, OpensOnlyExistingFoldersAndFilesOfTheirKind) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("game"));
    const QString file = dir.filePath(QStringLiteral("setup.zip"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    RecordingOpener opener;
    EXPECT_TRUE(DesktopOpener::openFolder(folder));
    EXPECT_TRUE(DesktopOpener::openFile(file));
    EXPECT_FALSE(DesktopOpener::openFolder(file));
    EXPECT_FALSE(DesktopOpener::openFile(folder));
    EXPECT_FALSE(DesktopOpener::openFolder(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(DesktopOpener::openFolder(QString()));
    ASSERT_EQ(opener.opened().size(), 2);
    EXPECT_EQ(opener.opened()[0], QUrl::fromLocalFile(folder));
    EXPECT_EQ(opener.opened()[1], QUrl::fromLocalFile(file));
}

TEST(DesktopOpener, ReportsADesktopThatDidNotTakeIt) {
    RecordingOpener opener(false);
    EXPECT_FALSE(DesktopOpener::openWebPage(QUrl(QStringLiteral("https://example.com/"))));
    EXPECT_EQ(opener.opened().size(), 1);
}
