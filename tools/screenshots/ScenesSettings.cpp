// The settings dialog over the main window, one picture per page, with a library of the scene's own;
// and the update dialog offering a version.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <memory>
#include <optional>

#include "ScreenshotKit.h"
#include "base/AppConfig.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "download/ModuleList.h"
#include "download/ModuleUtil.h"
#include "platform/ComponentLookup.h"
#include "records/UpdateInfo.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "ui/setting/UpdateDialog.h"
#include "widgets/Toast.h"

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

// The catalogue sends its descriptions in the interface's language.
void fillLibrary(bool english) {
    struct Emu {
        int64_t id;
        const char* name;
        const char* version;
        int64_t type;
        bool installed;
        const char* desc;
        const char* descCn;
    };
    const Emu emus[] = {
        {1250001, "FCEUX", "2.6.6", 125, true,
         "Nintendo Famicom / NES emulator with accurate sound and debugging tools.",
         "任天堂 FC / NES 模拟器，声音还原准确，附带调试工具。"},
        {1200001, "mGBA", "0.10.2", 120, true, "Game Boy Advance emulator: fast, accurate, with save states.",
         "Game Boy Advance 模拟器，运行快、还原准确，支持即时存档。"},
        {1220001, "Fusion", "3.64", 122, false,
         "Sega Mega Drive / Genesis, Master System and Game Gear emulator.",
         "世嘉 Mega Drive / Genesis、Master System 与 Game Gear 模拟器。"},
        {1270001, "DeSmuME", "0.9.13", 127, false, "Nintendo DS emulator with touch-screen input by mouse.",
         "任天堂 DS 模拟器，用鼠标操作触摸屏。"},
        {1300001, "Project64", "3.0.1", 130, true,
         "Nintendo 64 emulator with plug-ins for video, audio and input.",
         "任天堂 64 模拟器，画面、声音与输入由插件提供。"},
    };
    for (const Emu& e : emus) {
        db::Emulator row;
        row.id = e.id;
        row.name = e.name;
        row.version = e.version;
        row.emu_type = e.type;
        row.installed = e.installed;
        row.desc = english ? e.desc : e.descCn;
        row.executes = {std::string(e.name) + ".exe"};
        DbUtil::replace(row);
    }
    const struct {
        int64_t id;
        const char* name;
        const char* reg;
        const char* desc;
        const char* descCn;
    } components[] = {
        {1, "VC++ 2010 x86", "Visual C\\+\\+ 2010 x86",
         "Microsoft Visual C++ 2010 runtime, needed by older emulators.",
         "Microsoft Visual C++ 2010 运行库，较早的模拟器需要它。"},
        {2, "VS2015-2022 x64", "Visual C\\+\\+ 2015-2022 x64",
         "Microsoft Visual C++ 2015-2022 runtime (64-bit).",
         "Microsoft Visual C++ 2015-2022 运行库（64 位）。"},
        {3, "DirectX9c x86", "DirectX9c x86", "DirectX 9.0c end-user runtime libraries (d3dx9).",
         "DirectX 9.0c 最终用户运行库（d3dx9）。"},
    };
    std::vector<apifox::Module> modules;
    for (const auto& c : components) {
        apifox::Module m;
        m.id = c.id;
        m.name = c.name;
        m.reg_name = std::string(c.reg);
        m.desc = english ? c.desc : c.descCn;
        modules.push_back(m);
    }
    moduleList.clear();
    moduleList.append(modules);
}

void settingPages(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    // A library of the scene's own, so the rows are the scene's.
    if (!useLibrary(QStringLiteral("settings-") + suffix)) return;
    fillLibrary(suffix.contains(QLatin1String("-en")));
    ModuleUtil::lookupSeam().install(std::make_shared<SceneLookup>());
    const AppConfig::Values before = AppConfig::instance->get();
    AppConfig::instance->update([](AppConfig::Values& v) { v.Startup = false; });
    const struct {
        const char* button;
        const char* name;
    } pages[] = {{"btnRoutine", "settings-general"},
                 {"btnEmu", "settings-emulators"},
                 {"btnModule", "settings-components"},
                 {"btnLicense", "settings-licences"}};
    // As the user panel opens it, over the main window; closed without the save a close makes, so
    // the run's settings stay as they were.
    bool opened = false;
    auto previous = ModalRunner::seam().exchange(ModalRunner::Runner([&](QDialog& dialog) {
        opened = true;
        dialog.show();
        settle(400);
        for (const auto& p : pages) {
            auto* button = dialog.findChild<QPushButton*>(QLatin1String(p.button));
            if (!button) {
                fail(QStringLiteral("settings: no ") + QLatin1String(p.button));
                continue;
            }
            button->click();
            settle(200);
            save(grabOver(window, &dialog), QLatin1String(p.name) + QLatin1Char('-') + suffix);
        }
        // The question a change of language asks, over the settings (answered "cancel").
        if (auto* general = dialog.findChild<QPushButton*>(QStringLiteral("btnRoutine"))) general->click();
        settle(200);
        // A toast about the dialog (a download folder refused): inside it, clear of its title strip
        // and its buttons.
        QPointer<Toast> toast = Toast::error(
            &dialog, QCoreApplication::translate("SettingDialog", "下载路径无权限写入，请选择其它路径"), -1);
        settle(Toast::kSlideMs + 400);
        save(grabOver(window, &dialog), QStringLiteral("settings-toast-") + suffix);
        // Gone before the next picture.
        delete toast;
        auto* other = dialog.findChild<QRadioButton*>(
            suffix.contains(QStringLiteral("-en")) ? QStringLiteral("rbCN") : QStringLiteral("rbEN"));
        if (!other) {
            fail(QStringLiteral("settings: no language choice"));
        } else {
            bool asked = false;
            auto* poll = new QTimer(&dialog);
            QObject::connect(poll, &QTimer::timeout, [poll, window, &dialog, &suffix, &asked] {
                auto* box = qobject_cast<MessageBox2*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || box == &dialog) return;
                poll->stop();
                settle(400);
                save(grabOver(window, box), QStringLiteral("settings-restart-") + suffix);
                asked = true;
                box->reject();
            });
            poll->start(20);
            other->click();
            delete poll;
            if (!asked) fail(QStringLiteral("settings: no restart question"));
        }
        dialog.hide();
        return int(QDialog::Rejected);
    }));
    window->userPanel()->on_btnSetting_clicked();
    ModalRunner::seam().exchange(previous);
    if (!opened) fail(QStringLiteral("settings: no dialog opened"));
    moduleList.clear();
    AppConfig::instance->update([&before](AppConfig::Values& v) { v = before; });
    useLibrary();
}

void updateDialog(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    apifox::UpdateInfo info;
    info.version = "1.0.8";
    info.downloadurl = "https://update.invalid/zoqari-1.0.8.zip";
    // The release notes in the interface's language.
    info.description =
        suffix.contains(QLatin1String("-en-"))
            ? "<h3>Zoqari 1.0.8</h3><ul><li>Interrupted downloads now pick up where they left off</li>"
              "<li>New: test your gamepad from the user panel</li>"
              "<li>See your emulators and their components in Settings</li>"
              "<li>Bug fixes and stability improvements</li></ul>"
            : "<h3>佐卡模拟器 1.0.8</h3><ul><li>下载中断后可从断点继续</li>"
              "<li>新增游戏手柄测试，在用户面板中打开</li>"
              "<li>设置中可查看模拟器及其所需组件</li><li>修复已知问题，提升稳定性</li></ul>";
    // As the check at start-up offers it: over the main window.
    grabModal(QStringLiteral("update-") + suffix, [&info, window] {
        UpdateDialog dialog(info, window);
        ModalRunner::exec(dialog);
    });
}

}  // namespace

ZQ_SCENE("settings", [](const QString& suffix, int) { settingPages(suffix); });
ZQ_SCENE("update", [](const QString& suffix, int) { updateDialog(suffix); });
