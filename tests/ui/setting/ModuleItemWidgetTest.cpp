// The runtime-component rows of the settings dialog: their statuses (the one status meaning the
// installer writes), the restart question, and the download their button starts.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <memory>

#include "dialogs/MessageBox2.h"
#include "support/ScopedSeam.h"
#include "ui/UiResources.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/ModuleItemWidget.h"
#include "download/DownloadMgr.h"

namespace {

apifox::Module component(const std::string& name, std::optional<std::int64_t> status) {
    apifox::Module m;
    m.id = 3;
    m.name = name;
    m.desc = "runtime";
    m.url = "http://127.0.0.1:1/files/m1/modules/vc.zip";
    m.exe_name = "vc.exe";
    m.status = status;
    return m;
}

QString label(const QWidget& row, const char* name) {
    return row.findChild<QLabel*>(QLatin1String(name))->text();
}

}  // namespace

// Each status as the installer writes it, and a component the service sent without one.
TEST(ModuleItemWidget, ShowsTheInstallersStatuses) {
    UiResources::init();
    const struct {
        std::optional<std::int64_t> status;
        const char* label;
        const char* button;
        bool enabled;
    } cases[] = {
        {std::nullopt, "未安装", "下载", true},
        {apifox::MODULE_NOT_INSTALLED, "未安装", "下载", true},
        {apifox::MODULE_INSTALLING, "下载中", "安装中", true},
        {apifox::MODULE_INSTALLED, "已安装", "下载", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ModuleItemWidget row(nullptr, component("VC++ 2010 x86", c.status));
        EXPECT_EQ(label(row, "lblName"), QStringLiteral("VC++ 2010 x86"));
        EXPECT_EQ(label(row, "lblDesc"), QStringLiteral("runtime"));
        EXPECT_EQ(label(row, "lblStatus"), QString::fromUtf8(c.label));
        EXPECT_EQ(row.installButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(row.installButton()->isEnabled(), c.enabled);
        EXPECT_EQ(row.installButton()->sourceId(), 3);
        EXPECT_EQ(row.installButton()->itemType(), ITEM_MODULE);
        EXPECT_EQ(row.installButton()->offerText(ProgressButton::Offer::Fetch), QStringLiteral("下载"));
        EXPECT_EQ(row.installButton()->offerText(ProgressButton::Offer::Start), QStringLiteral("修复"));
    }
    // The dialog's word that the task finished.
    ModuleItemWidget row(nullptr, component("VC++ 2010 x86", apifox::MODULE_NOT_INSTALLED));
    QObject::connect(&row, &ModuleItemWidget::installFinished, &row, &ModuleItemWidget::onInstallFinished);
    emit row.installFinished();
    EXPECT_EQ(label(row, "lblStatus"), QStringLiteral("已安装"));
    EXPECT_FALSE(row.installButton()->isEnabled());
}

// Only the runtime whose installer restarts the system asks first; Cancel starts nothing, Ok queues
// the component's task.
TEST(ModuleItemWidget, AsksBeforeAnInstallerThatRestartsTheSystem) {
    UiResources::init();
    const struct {
        const char* name;
        bool asks;
    } names[] = {
        {"VS2015-2022 x64", true},  {"VS2015-2022", true}, {"vs2015-2022 x64", false},
        {"VS2015-2019 x64", false}, {"VS2015-202", false}, {"DirectX9c x86", false},
    };
    for (const auto& n : names) EXPECT_EQ(ModuleItemWidget::restartsSystem(n.name), n.asks) << n.name;

    DownloadMgr manager;
    manager.threadStarted = true;  // queued only
    ScopedSeam managerSeam(DownloadMgr::instance, &manager);
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    int asked = 0;
    ScopedSeam responder(MessageBox2::responderSeam(),
                         MessageBox2::Responder([&](const MessageBox2::Request& r) {
                             ++asked;
                             EXPECT_EQ(r.text, QStringLiteral("安装时，将会重启系统，确认安装？"));
                             return answer;
                         }));
    ModuleItemWidget row(nullptr, component("VS2015-2022 x64", apifox::MODULE_NOT_INSTALLED));
    row.installButton()->click();
    // The question comes once the click has been handled.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(manager.snapshots().empty());
    answer = QMessageBox::Ok;
    row.installButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 2);
    const auto listed = manager.snapshots();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().itemType, ITEM_MODULE);
    EXPECT_EQ(row.installButton()->taskId(), int64_t(listed.front().id));
    EXPECT_EQ(row.installButton()->text(), QStringLiteral("就绪"));
    manager.stop = true;
}
