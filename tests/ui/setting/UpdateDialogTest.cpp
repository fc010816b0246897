// The update dialog with the download manager's worker and the stand-in service: the package
// downloaded into the dialog's own temporary folder and handed to a recording opener, the program's
// end only after a successful open, refused addresses, the skip box, and closing the dialog.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/FileUtil.h"
#include "dialogs/MessageBox2.h"
#include "support/DownloadMgrProbe.h"
#include "support/DownloadPageFixture.h"
#include "support/LogFile.h"
#include "support/RecordingOpener.h"
#include "ui/UiResources.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/UpdateDialog.h"
#include "webapi/NetError.h"

namespace {

class UpdateDialogTest : public dlpage::PageTest {
protected:
    void SetUp() override {
        UiResources::init();
        PageTest::SetUp();
    }

    // The stand-in's record of the version, optionally with another package address.
    static apifox::UpdateInfo offer(const std::string& version, const QString& address = QString()) {
        apifox::UpdateInfo info;
        zqhttptest::service().catalogue().updateInfo(version, zqhttptest::service().baseUrl()).get_to(info);
        if (!address.isEmpty()) info.downloadurl = address.toStdString();
        return info;
    }
    static ProgressButton* okButton(const UpdateDialog& dialog) {
        return dialog.findChild<ProgressButton*>(QStringLiteral("btnOk"));
    }
    std::shared_ptr<tagDownloadTaskItem> listedItem(int64_t id) {
        for (const auto& t : DownloadMgrProbe::tasks(*mgr))
            if (t->id == id) return t->items.front();
        return nullptr;
    }

    testenv::ScopedSettings m_settings;
    zqhttptest::Scope m_http;
    std::shared_ptr<std::vector<int>> m_exits = std::make_shared<std::vector<int>>();
    ScopedSeam m_exit{UpdateDialog::exitSeam(),
                      UpdateDialog::Exit([codes = m_exits](int code) { codes->push_back(code); })};
};

}  // namespace

// A zip package is fetched as given into TMP_DIR/update-<task>, unpacked there, and its one installer
// handed to the desktop; a plain package file is handed on itself. The program ends only then.
TEST_F(UpdateDialogTest, DownloadsIntoItsFolderAndOpensThePackage) {
    zqhttptest::service().putFile("/files/update/Zoqari Setup 1.0.9.exe", "MZ installer");
    const struct {
        apifox::UpdateInfo info;
        QString opened;  // below the dialog's folder
    } cases[] = {
        {offer("1.0.8"), QStringLiteral("zoqari-1.0.8-setup")},
        {offer("1.0.9", dltest::url("/update/Zoqari%20Setup%201.0.9.exe")),
         QStringLiteral("Zoqari Setup 1.0.9.exe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.version);
        m_exits->clear();
        RecordingOpener opener;
        UpdateDialog dialog(c.info);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("发现新版本"));
        okButton(dialog)->click();
        const int64_t id = int64_t(dialog.taskId());
        ASSERT_NE(id, 0);
        const auto item = listedItem(id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->urls.front().url.toStdString(), c.info.downloadurl);
        EXPECT_EQ(item->saveDir, TMP_DIR + QStringLiteral("/update-%1").arg(id));
        EXPECT_EQ(item->type, ITEM_UPDATE);

        ASSERT_TRUE(waitRunEnded(id));
        EXPECT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
        ASSERT_EQ(opener.opened().size(), 1);
        EXPECT_EQ(opener.opened().front(),
                  QUrl::fromLocalFile(dialog.packageDir() + QLatin1Char('/') + c.opened));
        EXPECT_EQ(*m_exits, std::vector<int>{0});
    }
}

// The desktop refusing the package leaves the program running and says so, naming where the package
// is kept: outside the temporary folder that the next start empties, with a button that opens its
// folder; the dialog's button then says what it does.
TEST_F(UpdateDialogTest, ProgramStaysWhenThePackageCannotBeOpened) {
    RecordingOpener opener(false);
    auto asked = std::make_shared<QStringList>();
    ScopedSeam responder(MessageBox2::responderSeam(),
                         MessageBox2::Responder([asked](const MessageBox2::Request& r) {
                             asked->append(r.text);
                             EXPECT_TRUE(r.buttons.testFlag(QMessageBox::Open));
                             return QMessageBox::Open;
                         }));
    UpdateDialog dialog(offer("1.0.8"));
    okButton(dialog)->click();
    ASSERT_TRUE(waitRunEnded(int64_t(dialog.taskId())));
    settle();
    ASSERT_TRUE(dltest::waitFor([&] { return !asked->isEmpty(); }));
    EXPECT_TRUE(m_exits->empty());
    const QString text = asked->front();
    EXPECT_TRUE(text.startsWith(QStringLiteral("无法打开更新包，请手动安装："))) << text.toStdString();
    const QString kept = QDir::fromNativeSeparators(text.mid(text.indexOf(QChar(0xff1a)) + 1));
    EXPECT_FALSE(kept.startsWith(TMP_DIR)) << kept.toStdString();
    // What the next start does to the temporary folder leaves it.
    FileUtil::clearDir(TMP_DIR);
    ASSERT_TRUE(QFileInfo(kept).isFile()) << kept.toStdString();
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(kept).absolutePath());
    ASSERT_EQ(opener.opened().size(), 2);
    EXPECT_EQ(opener.opened().at(1), folder);
    EXPECT_NE(okButton(dialog)->text(), QStringLiteral("启动"));
    okButton(dialog)->click();
    ASSERT_EQ(opener.opened().size(), 3);
    EXPECT_EQ(opener.opened().at(2), folder);
}

// A package address off the configured hosts starts no download.
TEST_F(UpdateDialogTest, RefusesAPackageOffTheServiceHosts) {
    noWorker();
    const QString port =
        QString::number(QUrl(QString::fromStdString(zqhttptest::service().baseUrl())).port());
    for (const QString& address :
         {QStringLiteral("http://127.0.0.2:") + port + QStringLiteral("/files/m1/a.zip"),
          QStringLiteral("file:///etc/passwd"), QStringLiteral("http://evil.example/a.zip")}) {
        SCOPED_TRACE(address.toStdString());
        toasts.clear();
        UpdateDialog dialog(offer("1.0.8", address));
        okButton(dialog)->click();
        EXPECT_EQ(dialog.taskId(), 0u);
        EXPECT_TRUE(toasted(AppUtil2::Kind::Error, QStringLiteral("更新包地址无效")));
    }
    EXPECT_TRUE(mgr->snapshots().empty());
}

// A package address signed in its query, refused or fetched, reaches the log file without it.
TEST_F(UpdateDialogTest, PackageAddressesReachTheLogFileWithoutTheirQuery) {
    noWorker();
    testenv::LogFile log;
    const QString query = QStringLiteral("?ticket=UPDTICKET1&uid=UPDUID2&sign=UPDSIGN3&e=UPDEXPIRY4");
    const QString accepted = dltest::url("/update/zoqari-1.0.8.zip") + query;
    const QString refused = QStringLiteral("http://evil.example/a.zip") + query;
    for (const QString& address : {refused, accepted}) {
        SCOPED_TRACE(address.toStdString());
        UpdateDialog dialog(offer("1.0.8", address));
        okButton(dialog)->click();
        EXPECT_EQ(dialog.taskId() != 0, address == accepted);
    }
    const QByteArray text = log.text();
    for (const char* secret : {"UPDTICKET1", "UPDUID2", "UPDSIGN3", "UPDEXPIRY4"})
        EXPECT_FALSE(text.contains(secret)) << secret << " in:\n" << text.toStdString();
    EXPECT_TRUE(text.contains("refused update package address http://evil.example/a.zip"))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains("download update 1.0.8 from " + dltest::url("/update/zoqari-1.0.8.zip").toUtf8()))
        << text.toStdString();
}

// A redirect from the service's host to any other is not followed, by the probe nor by the
// transfer: nothing from there is fetched, handed to the desktop, or ends the program.
TEST_F(UpdateDialogTest, RedirectsOffTheServiceHostsAreNotFollowed) {
    standin::StandIn elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.putFile("/files/update/zoqari-1.0.8.zip", "not ours");
    const std::string offsite = elsewhere.baseUrl() + "/files/m1/update/zoqari-1.0.8.zip";
    for (const char* method : {"", "GET"}) {
        SCOPED_TRACE(*method ? "the transfer is redirected" : "every request is redirected");
        m_exits->clear();
        elsewhere.clearRequests();
        standin::Fault away = standin::Fault::status(302);
        away.headers = {{"Location", offsite}};
        away.method = method;
        away.pathContains = "/update/";
        zqhttptest::service().setFault(standin::Endpoint::File, away);
        RecordingOpener opener;
        UpdateDialog dialog(offer("1.0.8"));
        okButton(dialog)->click();
        const int64_t id = int64_t(dialog.taskId());
        ASSERT_NE(id, 0);
        ASSERT_TRUE(waitRunEnded(id));
        settle();
        EXPECT_EQ(statusOf(id), FAILED);
        EXPECT_EQ(reasonOf(id), netErrorText(NetError::Offsite));
        EXPECT_TRUE(opener.opened().isEmpty());
        EXPECT_TRUE(m_exits->empty());
        EXPECT_TRUE(elsewhere.requests().empty()) << "the other host was reached";
        EXPECT_FALSE(QFileInfo::exists(dialog.packageDir() + QStringLiteral("/zoqari-1.0.8.zip")));
        zqhttptest::service().clearFaults();
    }
}

// Checking the box stores the version to skip; unchecking it again leaves none in the file.
TEST_F(UpdateDialogTest, SkipBoxStoresTheVersion) {
    UpdateDialog dialog(offer("1.0.8"));
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("cbSkipVersion"));
    ASSERT_FALSE(box->isChecked());
    box->click();
    EXPECT_EQ(AppConfig(m_settings.config().filePath()).get().SkipVersion, QStringLiteral("1.0.8"));
    box->click();
    EXPECT_TRUE(AppConfig(m_settings.config().filePath()).get().SkipVersion.isEmpty());
}

// Release notes as a heading over a list: the list's text stands close in from the heading, with its
// bullet's room and little more.
TEST_F(UpdateDialogTest, ReleaseNotesListStandsCloseUnderItsHeading) {
    apifox::UpdateInfo info = offer("1.0.8");
    info.description =
        "<h3>Zoqari 1.0.8</h3><ul><li>Interrupted downloads pick up where they left off</li></ul>";
    UpdateDialog dialog(info);
    dialog.show();
    QCoreApplication::processEvents();
    auto* notes = dialog.findChild<QTextEdit*>(QStringLiteral("edtContent"));
    ASSERT_NE(notes, nullptr);
    const QTextBlock heading = notes->document()->firstBlock();
    const QTextBlock item = heading.next();
    ASSERT_NE(item.textList(), nullptr);
    const int indent =
        notes->cursorRect(QTextCursor(item)).left() - notes->cursorRect(QTextCursor(heading)).left();
    EXPECT_GE(indent, 12);
    EXPECT_LE(indent, 24);
}

// Closing the dialog removes its own task and that task's partial files, never another download's.
TEST_F(UpdateDialogTest, ClosingRemovesOnlyItsOwnPartialFiles) {
    noWorker();
    const QString fileName = QStringLiteral("zoqari-1.0.8.zip");
    // Another update's partial file in the temporary folder, under the same item.
    const QString foreign = partialOf(TMP_DIR, fileName, ITEM_UPDATE, 1);
    ASSERT_TRUE(dltest::writeFile(foreign, "other"));
    QString own;
    int64_t id = 0;
    {
        UpdateDialog dialog(offer("1.0.8"));
        okButton(dialog)->click();
        id = int64_t(dialog.taskId());
        ASSERT_TRUE(listed(id));
        QDir().mkpath(dialog.packageDir());
        own = partialOf(dialog.packageDir(), fileName, ITEM_UPDATE, 1);
        ASSERT_TRUE(dltest::writeFile(own, "mine"));
    }
    EXPECT_FALSE(listed(id));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(foreign));
}
