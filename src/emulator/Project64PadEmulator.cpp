#include "emulator/Project64PadEmulator.h"

#include "emulator/PadDevices.h"
#include "base/IniFile.h"
#include "base/Log.h"

bool Project64PadEmulator::onLaunchBefore(const db::Game&, const QString&) {
    const QString path = PadDevices::wiringFile(*this);
    if (path.isEmpty()) return true;
    PadDevices pads{std::vector<platform::DirectInputPad>{}};
    if (!PadDevices::seenThroughWine(&pads)) return true;
    // Project64 takes one or two pads from here; other counts leave its own choice alone.
    if (pads.count() != 1 && pads.count() != 2) return true;

    IniFile ini;
    if (!ini.load(path)) {
        LOG_WARN("Project64 configuration {} cannot be read", path);
        return true;
    }
    for (int pad = 0; pad < pads.count(); ++pad) {
        ini.setValue(QStringLiteral("DirectInput-Controller %1").arg(pad), QStringLiteral("GUID"),
                     pads.guidString(pad));
    }
    if (!ini.save(path)) LOG_WARN("Project64 configuration {} cannot be written", path);
    return true;
}
