// What reaches the desktop: web pages only over http(s), folders and files only when they exist.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "support/RecordingOpener.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/Handler.h"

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

// When nothing opens, the user is told what was to be opened and why it wasn't.
TEST(DesktopOpener, SaysWhatCouldNotBeOpened) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("game"));
    const QString file = dir.filePath(QStringLiteral("setup.zip"));
    const QString missing = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Toasts reach the presenter through the GUI thread's hand-off.
    Handler handler;
    ScopedSeam handlerSeam(Handler::instance, &handler);
    auto toasts = std::make_shared<QStringList>();
    ScopedSeam presenter(AppUtil2::presenterSeam(),
                         AppUtil2::Presenter([toasts](AppUtil2::Kind kind, const QString& text, QObject*) {
                             EXPECT_EQ(kind, AppUtil2::Kind::Error);
                             toasts->append(text);
                         }));
    const QString web = QStringLiteral("https://faq.example.com/category/7.html");
    const struct {
        std::function<bool()> open;
        bool desktopTakes;
        QString said;  // empty: opened, nothing said
    } cases[] = {
        {[&] { return DesktopOpener::openFolderOrSay(folder, nullptr); }, true, QString()},
        {[&] { return DesktopOpener::openFolderOrSay(folder, nullptr); }, false,
         QStringLiteral("没有程序能打开：") + QDir::toNativeSeparators(folder)},
        {[&] { return DesktopOpener::openFolderOrSay(missing, nullptr); }, true,
         QStringLiteral("文件夹不存在：") + QDir::toNativeSeparators(missing)},
        {[&] { return DesktopOpener::openFileOrSay(file, nullptr); }, false,
         QStringLiteral("没有程序能打开：") + QDir::toNativeSeparators(file)},
        {[&] { return DesktopOpener::openFileOrSay(missing, nullptr); }, true,
         QStringLiteral("文件不存在：") + QDir::toNativeSeparators(missing)},
        {[&] { return DesktopOpener::openWebPageOrSay(QUrl(web), nullptr); }, false,
         QStringLiteral("没有程序能打开：") + web},
        {[&] { return DesktopOpener::openWebPageOrSay(QUrl(QStringLiteral("file:///etc/passwd")), nullptr); },
         true, QStringLiteral("不是网页地址，未打开：file:///etc/passwd")},
    };
    for (const auto& c : cases) {
        toasts->clear();
        RecordingOpener opener(c.desktopTakes);
        EXPECT_EQ(c.open(), c.said.isEmpty()) << c.said.toStdString();
        EXPECT_EQ(*toasts, c.said.isEmpty() ? QStringList() : QStringList{c.said}) << c.said.toStdString();
    }
}
