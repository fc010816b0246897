#include "emulator/FusionPadEmulator.h"

#include "emulator/PadDevices.h"
#include "base/IniFile.h"
#include "base/Log.h"

bool FusionPadEmulator::onLaunchBefore(const db::Game&, const QString&) {
    const QString path = PadDevices::wiringFile(*this);
    if (path.isEmpty()) return true;
    const PadDevices pads;
    std::vector<std::pair<QString, QString>> values;
    if (pads.count() == 1 || pads.count() == 2) {
        values.emplace_back(QStringLiteral("Joystick1Using"), QStringLiteral("2"));
    }
    if (pads.count() == 2) values.emplace_back(QStringLiteral("Joystick2Using"), QStringLiteral("3"));
    // Other counts leave Fusion's own choice alone.
    if (values.empty()) return true;
    if (!setHeadValues(path, values)) LOG_WARN("Fusion configuration {} cannot be updated", path);
    return true;
}

bool FusionPadEmulator::setHeadValues(const QString& path,
                                      const std::vector<std::pair<QString, QString>>& values) {
    IniFile ini;
    if (!ini.load(path)) return false;
    for (const auto& [key, value] : values) {
        if (!ini.setValue(QString(), key, value)) return false;
    }
    return ini.save(path);
}
