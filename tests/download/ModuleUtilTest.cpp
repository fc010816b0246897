#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "base/AppPaths.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"
#include "download/ModuleList.h"
#include "download/ModuleUtil.h"
#include "support/ArchiveFixture.h"
#include "support/DownloadMgrProbe.h"
#include "support/FakeComponentLookup.h"
#include "support/FakeInstaller.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/WineTestEnv.h"

using platform::ComponentLookup;
using testenv::FakeComponentLookup;
using testenv::FakeInstaller;

namespace {

apifox::Module component(std::int64_t id, const std::string& regName, const std::string& exe = "setup.exe") {
    apifox::Module m;
    m.id = id;
    m.name = "component " + std::to_string(id);
    m.reg_name = regName;
    m.exe_name = exe;
    m.url = "http://127.0.0.1/files/module/" + std::to_string(id) + ".zip";
    return m;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l == text) return true;
    return false;
}

// Fakes in place of the system's lookup and installer, an empty component list and a private
// temporary folder for one test; everything put back afterwards.
struct Seams {
    std::shared_ptr<FakeComponentLookup> lookup = std::make_shared<FakeComponentLookup>();
    std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
    ScopedSeam lookupSeam{ModuleUtil::lookupSeam(), lookup};
    ScopedSeam installerSeam{ModuleUtil::installerSeam(), installer};
    ScopedSeam tmpDir{TMP_DIR, testenv::freshDir(QStringLiteral("tmp"))};

    Seams() { moduleList.clear(); }
    ~Seams() { moduleList.clear(); }
};

}  // namespace

TEST(ModuleUtil, MatchesDisplayNamesInTheViewsOfTheSystem) {
    Seams env;
    env.lookup->install(QStringLiteral("Microsoft Visual C++ 2010  x86 Redistributable - 10.0.40219"));
    env.lookup->install(QStringLiteral("Microsoft Visual C++ 2015-2022 Redistributable (x64)"),
                        ComponentLookup::View::Bit64);
    const struct {
        const char* pattern;
        bool installed;
    } cases[] = {
        {"", false},
        {"Visual C\\+\\+ 2010\\s+x86", true},  // a search inside the name, not a whole match
        {"^Visual", false},
        {"Redistributable \\(x64\\)", true},  // found in the 64-bit view
        {"Visual C++ 2010 (", false},         // malformed: never installed, never thrown
        {"DirectX", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleUtil::isInstalledByName(c.pattern), c.installed) << c.pattern;
    }

    // A 32-bit system has no 64-bit view to search.
    env.lookup->set64Bit(false);
    EXPECT_FALSE(ModuleUtil::isInstalledByName("Redistributable \\(x64\\)"));
    EXPECT_TRUE(ModuleUtil::isInstalled(component(1, "2010  x86")));
    apifox::Module noName = component(2, "");
    noName.reg_name.reset();
    EXPECT_FALSE(ModuleUtil::isInstalled(noName));
}

TEST(ModuleUtil, UnopenableUninstallKeyCountsAsNotInstalled) {
    Seams env;
    env.lookup->setDisplayNames(ComponentLookup::View::Bit32, std::nullopt);
    env.lookup->install(QStringLiteral("Runtime B"), ComponentLookup::View::Bit64);
    testenv::LogCapture log;
    EXPECT_FALSE(ModuleUtil::isInstalledByName("Runtime A"));
    EXPECT_TRUE(ModuleUtil::isInstalledByName("Runtime B"));
    // A prefix without the key (none made yet, a 32-bit prefix's missing 64-bit view) is an ordinary
    // state, asked for every component row the settings show: no warning for it.
    EXPECT_TRUE(log.lines("warning").empty());
    EXPECT_TRUE(log.lines("error").empty());
}

TEST(ModuleUtil, DirectX9IsJudgedByItsLibrariesOnly) {
    Seams env;
    const QString wow = testenv::freshDir(QStringLiteral("syswow64"));
    env.lookup->setSysWow64Dir(wow);
    env.lookup->install(QString::fromStdString(ModuleUtil::DIRECTX9_PATTERN));
    EXPECT_FALSE(ModuleUtil::isInstalledByName(ModuleUtil::DIRECTX9_PATTERN));

    for (int n = 24; n <= 43; ++n)
        ASSERT_TRUE(testenv::ArchiveFixture::write(wow + QStringLiteral("/d3dx9_%1.dll").arg(n), "MZ"));
    EXPECT_TRUE(ModuleUtil::isInstalledByName(ModuleUtil::DIRECTX9_PATTERN));
    EXPECT_EQ(env.lookup->registryQueries(), 0);

    QFile::remove(wow + QStringLiteral("/d3dx9_31.dll"));
    EXPECT_FALSE(ModuleUtil::isDirectX9Installed());
}

TEST(ModuleUtil, ReportsTheLastComponentOfEachUnmetGroup) {
    Seams env;
    ASSERT_TRUE(
        DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
    const std::int64_t platform = 125;
    db::Emulator emu;
    emu.id = 7;
    emu.name = "demo";
    emu.emu_type = platform;
    moduleList.append({component(3, "Runtime Three"), component(4, "Runtime Four"),
                       component(5, "Runtime Five"), component(6, "Runtime Six")});

    const auto missing = [&](std::vector<std::string> deps) {
        emu.dependencies = std::move(deps);
        DbUtil::replace(emu);
        std::vector<apifox::Module> out;
        const bool any = ModuleUtil::getMissingModules(platform, out);
        EXPECT_EQ(any, !out.empty());
        EXPECT_EQ(ModuleUtil::isDependencyMissing(platform), any);
        std::vector<std::int64_t> ids;
        for (const auto& m : out) ids.push_back(m.id);
        return ids;
    };

    EXPECT_EQ(missing({"3|5"}), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(missing({"3", "4|6"}), (std::vector<std::int64_t>{3, 6}));
    EXPECT_EQ(missing({"3|9"}), (std::vector<std::int64_t>{})) << "last choice not listed: let be";
    EXPECT_EQ(missing({"x|3"}), (std::vector<std::int64_t>{3}));
    env.lookup->install(QStringLiteral("Runtime Five"));
    EXPECT_EQ(missing({"3|5", "4"}), (std::vector<std::int64_t>{4}));

    std::vector<apifox::Module> out;
    EXPECT_FALSE(ModuleUtil::getMissingModules(138, out)) << "no emulator for the platform";
    EXPECT_FALSE(ModuleUtil::isDependencyMissing(138));
}

TEST(ModuleUtil, FindModuleGivesACopyOfTheListedComponent) {
    Seams env;
    moduleList.append({component(3, "A"), component(4, "B")});
    ASSERT_TRUE(ModuleUtil::findModule(4));
    EXPECT_EQ(ModuleUtil::findModule(4)->reg_name, "B");
    EXPECT_FALSE(ModuleUtil::findModule(5));
}

TEST(ModuleUtil, InstallsThroughTheInstallerAndJudgesByTheLookup) {
    Seams env;
    apifox::Module m = component(3, "Runtime Three");
    m.params = std::vector<std::string>{"/quiet", "/norestart"};
    moduleList.append({m});
    ASSERT_TRUE(testenv::ArchiveFixture::write(TMP_DIR + QStringLiteral("/setup.exe"), "MZ"));
    env.installer->installInto(env.lookup, QStringLiteral("Runtime Three 1.0"));
    testenv::LogCapture log;

    EXPECT_TRUE(ModuleUtil::installModule(m));

    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(moduleList.find(3)->status, 2);
    const auto calls = env.installer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, TMP_DIR + QStringLiteral("/setup.exe"));
    EXPECT_EQ(calls[0].args, (QStringList{"/quiet", "/norestart"}));
    EXPECT_EQ(calls[0].workDir, TMP_DIR);
    EXPECT_EQ(calls[0].startTimeoutMs, 30000);
    EXPECT_EQ(calls[0].finishTimeoutMs, 900000);
    EXPECT_TRUE(contains(log.lines("info"), "install module component 3 success"));

    // Installed now: a second call starts nothing.
    m.status.reset();
    EXPECT_TRUE(ModuleUtil::installModule(m));
    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(env.installer->calls().size(), 1u);
}

TEST(ModuleUtil, FailedInstallsLeaveStatusZero) {
    Seams env;
    ASSERT_TRUE(testenv::ArchiveFixture::write(TMP_DIR + QStringLiteral("/setup.exe"), "MZ"));
    using Outcome = Status::Code;
    const struct {
        const char* what;
        Outcome outcome;
        const char* log;
    } cases[] = {
        {"ran, nothing installed", Outcome::Ok, "warning|install module component 3 fail"},
        {"not started", Outcome::NotStarted, "warning|start {tmp}/setup.exe fail."},
        {"no wine", Outcome::NoWine, "warning|start {tmp}/setup.exe fail."},
        {"timed out", Outcome::TimedOut, "warning|install module component 3 did not finish: timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apifox::Module m = component(3, "Runtime Three");
        moduleList.clear();
        moduleList.append({m});
        env.installer->setOutcome(c.outcome);
        testenv::LogCapture log;

        EXPECT_FALSE(ModuleUtil::installModule(m));

        EXPECT_EQ(m.status, 0);
        EXPECT_EQ(moduleList.find(3)->status, 0);
        QString expected = QString::fromUtf8(c.log);
        expected.replace(QStringLiteral("{tmp}"), TMP_DIR);
        EXPECT_TRUE(contains(log.lines(), expected.toStdString())) << expected.toStdString();
    }
}

TEST(ModuleUtil, RefusesProgramNamesThatLeaveTheTemporaryFolder) {
    Seams env;
    for (const char* exe : {"../setup.exe", "sub/setup.exe", "..\\setup.exe", "C:setup.exe", ""}) {
        SCOPED_TRACE(exe);
        apifox::Module m = component(3, "Runtime Three", exe);
        EXPECT_EQ(ModuleUtil::installModule(m).code(), Status::Code::Refused);
        EXPECT_EQ(m.status, 0);
    }
    apifox::Module missing = component(3, "Runtime Three", "absent.exe");
    EXPECT_EQ(ModuleUtil::installModule(missing).code(), Status::Code::NotFound);
    EXPECT_TRUE(env.installer->calls().empty());
}

TEST(ModuleUtil, WithoutWineNothingIsInstalledAndInstallingFails) {
    Seams env;
    ScopedSeam systemLookup(ModuleUtil::lookupSeam());
    ScopedSeam systemInstaller(ModuleUtil::installerSeam());
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", testenv::freshDir(QStringLiteral("bin")).toUtf8());
    ASSERT_TRUE(testenv::ArchiveFixture::write(TMP_DIR + QStringLiteral("/setup.exe"), "MZ\x90"));
    apifox::Module m = component(3, "Runtime");
    testenv::LogCapture log;

    const bool installed = ModuleUtil::isInstalledByName("Runtime");
    const bool dx9 = ModuleUtil::isDirectX9Installed();
    const bool result = ModuleUtil::installModule(m).ok();
    qputenv("PATH", savedPath);

    EXPECT_FALSE(installed);
    EXPECT_FALSE(dx9);
    EXPECT_FALSE(result);
    EXPECT_EQ(m.status, 0);
    EXPECT_TRUE(contains(log.lines("warning"), "start " + TMP_DIR.toStdString() + "/setup.exe fail."));
}

TEST(ModuleUtil, CreateModuleTaskTakesTheNextIdAndSharesTheListedItem) {
    Seams env;
    DownloadMgr mgr;
    ScopedSeam manager(DownloadMgr::instance, &mgr);
    mgr.seedTaskIds(9);

    const auto first = createModuleTask(component(3, "Runtime Three"));
    EXPECT_EQ(first->id, 10);
    EXPECT_EQ(mgr.lastTaskId(), 10);
    EXPECT_EQ(first->name, QStringLiteral("component 3"));
    EXPECT_EQ(first->status, IDLE);
    EXPECT_TRUE(first->icon.isEmpty());
    ASSERT_EQ(first->items.size(), 1u);
    const auto item = first->items.front();
    EXPECT_EQ(item->id, 10003);
    EXPECT_EQ(item->type, ITEM_MODULE);
    EXPECT_EQ(item->sourceId, 3);
    EXPECT_EQ(item->fileName, QStringLiteral("3.zip"));
    EXPECT_TRUE(item->unzip);
    EXPECT_EQ(item->saveDir, TMP_DIR);

    DownloadMgrProbe::list(mgr, first);
    const auto second = createModuleTask(component(3, "Runtime Three"));
    EXPECT_EQ(second->id, 11);
    ASSERT_EQ(second->items.size(), 1u);
    EXPECT_EQ(second->items.front(), item) << "fetched once for both tasks";
    DownloadMgrProbe::clear(mgr);
}

// Each way an installer can leave its component uninstalled gives the user its cause and what to
// do, in the user's words (the runner's own English stays in the log).
TEST(ModuleUtil, AFailedInstallTellsItsCauseAndWhatToDo) {
    Seams env;
    using Outcome = Status::Code;
    QFile windows(winetest::program(64, QStringLiteral("zqinstall")));
    ASSERT_TRUE(windows.open(QIODevice::ReadOnly));
    const QByteArray pe = windows.readAll();
    const struct {
        const char* what;
        const char* exe;
        QByteArray bytes;  // empty: no file
        Outcome outcome;
        qint64 exitCode;
        int signal;
        Status::Code code;
        const char* reason;
    } cases[] = {
        {"exit code", "setup.exe", pe, Outcome::Ok, 1603, 0, Status::Code::Failed,
         "安装程序结束时报告错误（退出码 1603），组件没有装上；请重试"},
        {"big exit code", "setup.exe", pe, Outcome::Ok, 3221225477, 0, Status::Code::Failed,
         "安装程序结束时报告错误（退出码 3221225477），组件没有装上；请重试"},
        {"signal", "setup.exe", pe, Outcome::Ok, 0, 9, Status::Code::Failed,
         "安装程序被系统终止（信号 9），请重试"},
        {"ran, nothing installed", "setup.exe", pe, Outcome::Ok, 0, 0, Status::Code::Failed,
         "安装程序已结束，但没有找到装好的组件；请重试，或在 Wine 中手动运行该安装程序"},
        {"timed out", "setup.exe", pe, Outcome::TimedOut, -1, 0, Status::Code::TimedOut,
         "安装程序在 15 分钟内没有结束，已被终止；请重试，并留意安装程序是否弹出了等待回答的窗口"},
        {"windows program not started", "setup.exe", pe, Outcome::NotStarted, -1, 0, Status::Code::NotStarted,
         "Wine 没能启动安装程序，请检查 Wine 能否正常运行，然后重试"},
        {"no program at all", "setup.exe", "MZ not really", Outcome::NotStarted, -1, 0,
         Status::Code::NotStarted,
         "安装程序不是 Windows 程序，也不是本系统能运行的程序，文件可能已损坏；请删除此任务后重新下载该组件"},
        {"file missing", "absent.exe", QByteArray(), Outcome::NotStarted, -1, 0, Status::Code::NotFound,
         "找不到安装程序文件，请删除此任务后重新下载该组件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(TMP_DIR + QStringLiteral("/setup.exe"));
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(testenv::ArchiveFixture::write(TMP_DIR + QStringLiteral("/setup.exe"), c.bytes));
        }
        apifox::Module m = component(3, "Runtime Three", c.exe);
        moduleList.clear();
        moduleList.append({m});
        env.installer->setOutcome(c.outcome);
        env.installer->setEnd(c.exitCode, c.signal);
        const Status installed = ModuleUtil::installModule(m);
        EXPECT_EQ(installed.code(), c.code);
        EXPECT_EQ(installed.text().toStdString(), c.reason);
    }
}
