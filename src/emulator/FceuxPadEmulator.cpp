#include "emulator/FceuxPadEmulator.h"

#include <algorithm>

#include "emulator/FceuxConfigCodec.h"
#include "emulator/PadDevices.h"
#include "base/Log.h"

bool FceuxPadEmulator::onLaunchBefore(const db::Game&, const QString&) {
    const QString path = PadDevices::wiringFile(*this);
    if (path.isEmpty()) return true;
    // The GUIDs FCEUX binds by are those of DirectInput in the prefix; with none known, rewriting
    // every record would unbind the user's pads.
    PadDevices pads{std::vector<platform::DirectInputPad>{}};
    if (!PadDevices::seenThroughWine(&pads)) return true;

    // A fresh set of values per launch: a key missing from this file gets its initial value, never
    // one left over from another configuration loaded earlier.
    FceuxConfigCodec codec;
    FceuxConfigCodec::ConfigMap map;
    codec.loadFceuxConfig(map, path);

    const int wired = std::min(pads.count(), FceuxConfigCodec::kPads);
    if (pads.count() > wired) {
        LOG_INFO("{} pads attached, FCEUX takes the first {}", pads.count(), wired);
    }
    for (int pad = 0; pad < wired; ++pad) codec.setPadDeviceGuid(pad, pads.guidBytes(pad));
    if (codec.saveFceuxConfig(map, path)) {
        LOG_DEBUG("FCEUX configuration {} written with {} pads", path, wired);
    }
    return true;
}
