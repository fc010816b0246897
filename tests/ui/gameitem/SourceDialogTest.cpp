// The source dialog: its texts from the reply, the user's choice however the dialog is left, and the
// disclaimer page, which opens only as a web page.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "support/GameItemScope.h"
#include "support/PlainTextLabels.h"
#include "support/RecordingOpener.h"
#include "support/Wait.h"
#include "dialogs/ModalRunner.h"
#include "ui/gameitem/SourceDialog.h"
#include "base/AppConfig.h"
#include "webapi/ZQHttp.h"
#include "widgets/TitleBarCtrlWidget.h"

using gameitemtest::Scope;

namespace {

apifox::DownloadUrl reply(const std::string& shareName, const std::string& address) {
    apifox::DownloadUrl r;
    r.source_data.share_name = shareName;
    r.source_data.address = address;
    return r;
}

db::Game game() {
    db::Game g;
    g.id = 1000001;
    g.name = "Star Quest";
    g.size = "12.5";
    g.icon = "/pic/cover/1000001.png";
    return g;
}

QString text(QDialog& d, const char* name) {
    auto* l = d.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

}  // namespace

TEST(SourceDialog, ShowsTheSharerTheSourceAndTheGame) {
    Scope scope;
    const struct {
        std::string shareName, address;
        const char* sharer;
        const char* source;
    } rows[] = {
        // The word "来源" goes with the colon after it.
        {" \t来自阿明的分享\r\n", "来源：演示镜像 ", "来自阿明的分享", "本次搜索结果由演示镜像提供"},
        {"来自来自小红", "来源来源站点", "来自小红的分享", "本次搜索结果由站点提供"},
        {"", "", "来自的分享", "本次搜索结果由提供"},
    };
    for (const auto& row : rows) {
        SourceDialog dialog(reply(row.shareName, row.address), game());
        EXPECT_EQ(text(dialog, "lblSharer"), QString::fromUtf8(row.sharer));
        EXPECT_EQ(text(dialog, "lblSharerUrl"), QString::fromUtf8(row.source));
        EXPECT_EQ(text(dialog, "lblName"), QStringLiteral("Star Quest"));
        EXPECT_EQ(text(dialog, "lblSize"), QStringLiteral("大小：12.5M"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("搜索结果"));
    }
}

TEST(SourceDialog, OnlyDownloadAccepts) {
    Scope scope;
    const struct {
        const char* how;
        std::function<void(QDialog&)> leave;
        bool accepted;
    } rows[] = {
        {"download", [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("btnOk"))->click(); }, true},
        {"Enter", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, true},
        {"cancel", [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); },
         false},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
        {"title bar", [](QDialog& d) { d.findChild<TitleBarCtrlWidget*>()->btnClose()->click(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        ScopedSeam runner(ModalRunner::seam(), ModalRunner::Runner([&row](QDialog& d) {
                              // Left from inside its modal run, as the user would.
                              QTimer::singleShot(0, &d, [&row, &d] { row.leave(d); });
                              return testenv::execFor(d);
                          }));
        EXPECT_EQ(SourceDialog::confirm(reply("来自甲的分享", "来源乙"), game(), nullptr), row.accepted);
    }
}

TEST(SourceDialog, StatementOpensOnlyAWebPage) {
    Scope scope;
    const struct {
        std::string site;
        int lang;
        const char* opened;  // nullptr: nothing may be opened
    } rows[] = {
        {"https://site.example", 1, "https://site.example/m/dutynew.html"},
        {"https://site.example", 2, "https://site.example/m/dutynew_en.html"},
        {"http://127.0.0.1:8080", 1, "http://127.0.0.1:8080/m/dutynew.html"},
        {"file:///etc/passwd#", 1, nullptr},
        {"javascript:alert(1)//", 1, nullptr},
        {"", 1, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.site);
        ScopedSeam site(SITE_URL, row.site);
        AppConfig::instance->update([&row](AppConfig::Values& v) { v.Lang = row.lang; });
        RecordingOpener opener;
        SourceDialog dialog(reply("", ""), game());
        dialog.findChild<QPushButton*>(QStringLiteral("btnStatement"))->click();
        if (row.opened) {
            ASSERT_EQ(opener.opened().size(), 1);
            EXPECT_EQ(opener.opened().front().toString(), QString::fromLatin1(row.opened));
        } else {
            EXPECT_TRUE(opener.opened().isEmpty()) << opener.opened().front().toString().toStdString();
        }
    }
}

TEST(SourceDialog, NameSharerAndSourceAreShownAsPlainText) {
    Scope scope;
    const std::string hostile = plaintext::hostileText().toStdString();
    db::Game g = game();
    g.name = hostile;
    SourceDialog dialog(reply(hostile, hostile), g, nullptr);
    int seen = 0;
    EXPECT_EQ(plaintext::richLabels(dialog, QStringLiteral("<img"), &seen), QStringList());
    EXPECT_EQ(seen, 3);
}
