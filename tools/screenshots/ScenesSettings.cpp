// The settings dialog, one picture per page, with a download folder of the run's own so that the
// saves the page buttons make stay inside it.

#include <QPushButton>
#include <QTemporaryDir>

#include "ScreenshotKit.h"
#include "ui/setting/SettingDialog.h"
#include "utils/core/AppConfig.h"

namespace {

using namespace shots;

void settingPages(const QString& suffix) {
    QTemporaryDir games;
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
    AppConfig::instance->update([&before](AppConfig::Values& v) { v = before; });
}

}  // namespace

ZQ_SCENE("settings", [](const QString& suffix, int) { settingPages(suffix); });
