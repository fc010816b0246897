// The settings dialog, one picture per page, with a download folder and a library of the run's own
// so that the saves the page buttons make stay inside it; and the update dialog offering a version.

#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "ScreenshotKit.h"
#include "db/DbUtil.h"
#include "platform/ComponentLookup.h"
#include "records/UpdateInfo.h"
#include "ui/setting/SettingDialog.h"
#include "ui/setting/UpdateDialog.h"
#include "base/AppConfig.h"
#include "download/ModuleList.h"
#include "download/ModuleUtil.h"

namespace {

using namespace shots;

// The scene's installed programs: one runtime present, the others not.
class SceneLookup : public platform::ComponentLookup {
public:
    std::optional<QStringList> uninstallDisplayNames(View) const override {
        return QStringList{QStringLiteral("Microsoft Visual C++ 2010 x86 Redistributable")};
    }
    bool is64BitSystem() const override { return true; }
    QString sysWow64Dir() const override { return QString(); }
};

void fillLibrary() {
    struct Emu {
        int64_t id;
        const char* name;
        const char* version;
        int64_t type;
        bool installed;
        const char* desc;
    };
    const Emu emus[] = {
        {1250001, "FCEUX", "2.6.6", 125, true,
         "Nintendo Famicom / NES emulator with accurate sound and debugging tools."},
        {1200001, "mGBA", "0.10.2", 120, true,
         "Game Boy Advance emulator: fast, accurate, with save states."},
        {1220001, "Fusion", "3.64", 122, false,
         "Sega Mega Drive / Genesis, Master System and Game Gear emulator."},
        {1270001, "DeSmuME", "0.9.13", 127, false, "Nintendo DS emulator with touch-screen input by mouse."},
        {1300001, "Project64", "3.0.1", 130, true,
         "Nintendo 64 emulator with plug-ins for video, audio and input."},
    };
    for (const Emu& e : emus) {
        db::Emulator row;
        row.id = e.id;
        row.name = e.name;
        row.version = e.version;
        row.emu_type = e.type;
        row.installed = e.installed;
        row.desc = e.desc;
        row.executes = {std::string(e.name) + ".exe"};
        DbUtil::replace(row);
    }
    const struct {
        int64_t id;
        const char* name;
        const char* reg;
        const char* desc;
    } components[] = {
        {1, "VC++ 2010 x86", "Visual C\\+\\+ 2010 x86",
         "Microsoft Visual C++ 2010 runtime, needed by older emulators."},
        {2, "VS2015-2022 x64", "Visual C\\+\\+ 2015-2022 x64",
         "Microsoft Visual C++ 2015-2022 runtime (64-bit)."},
        {3, "DirectX9c x86", "DirectX9c x86", "DirectX 9.0c end-user runtime libraries (d3dx9)."},
    };
    std::vector<apifox::Module> modules;
    for (const auto& c : components) {
        apifox::Module m;
        m.id = c.id;
        m.name = c.name;
        m.reg_name = std::string(c.reg);
        m.desc = c.desc;
        modules.push_back(m);
    }
    moduleList.clear();
    moduleList.append(modules);
}

void settingPages(const QString& suffix) {
    QTemporaryDir games;
    QTemporaryDir library;
    if (!DbUtil::init(nullptr, library.filePath(QStringLiteral("zoqari.db")))) {
        fail(QStringLiteral("settings database"));
        return;
    }
    fillLibrary();
    ModuleUtil::lookupSeam().install(std::make_shared<SceneLookup>());
    const AppConfig::Values before = AppConfig::instance->get();
    AppConfig::instance->update([&games](AppConfig::Values& v) {
        v.RomPath = games.path();
        v.Lang = 1;
        v.NextLang = 1;
        v.Startup = false;
    });
    {
        SettingDialog dialog;
        dialog.show();
        settle(400);
        const struct {
            const char* button;
            const char* name;
        } pages[] = {{"btnRoutine", "settings-general"},
                     {"btnEmu", "settings-emulators"},
                     {"btnModule", "settings-components"},
                     {"btnLicense", "settings-licences"}};
        for (const auto& p : pages) {
            auto* button = dialog.findChild<QPushButton*>(QLatin1String(p.button));
            if (!button) {
                fail(QStringLiteral("settings: no ") + QLatin1String(p.button));
                continue;
            }
            button->click();
            settle(200);
            save(dialog.grab(), QLatin1String(p.name) + QLatin1Char('-') + suffix);
        }
        // Closed without the save a close makes: the run's settings stay as they were.
        dialog.hide();
    }
    moduleList.clear();
    AppConfig::instance->update([&before](AppConfig::Values& v) { v = before; });
}

void updateDialog(const QString& suffix) {
    apifox::UpdateInfo info;
    info.version = "1.0.8";
    info.downloadurl = "https://update.invalid/zoqari-1.0.8.zip";
    info.description =
        "<h3>佐卡模拟器 1.0.8</h3><ul><li>下载中断后从断点继续</li><li>新增游戏手柄测试</li>"
        "<li>设置中可查看模拟器与必备组件</li><li>修复若干已知问题</li></ul>";
    UpdateDialog dialog(info);
    dialog.show();
    settle(300);
    save(dialog.grab(), QStringLiteral("update-") + suffix);
    dialog.hide();
}

}  // namespace

ZQ_SCENE("settings", [](const QString& suffix, int) { settingPages(suffix); });
ZQ_SCENE("update", [](const QString& suffix, int) { updateDialog(suffix); });
