// The launcher class of an emulator row (Emulator::create, createByType, factorySeam): the one
// place that knows every family's class, so the classes depend on Emulator and never the reverse.

#include "db/DbUtil.h"
#include "emulator/Emulator.h"
#include "emulator/FBAlphaEmulator.h"
#include "emulator/FceuxPadEmulator.h"
#include "emulator/FusionPadEmulator.h"
#include "emulator/MameEmulator.h"
#include "emulator/NdsEmulator.h"
#include "emulator/PcEmulator.h"
#include "emulator/Project64PadEmulator.h"
#include "records/EmuType.h"

std::shared_ptr<Emulator> Emulator::create(const db::Emulator& row) {
    if (row.emu_type == EmuType::PC) return std::make_shared<PcEmulator>(row);
    switch (row.id) {
        case 1220001:
            return std::make_shared<FusionPadEmulator>(row);
        case 1230001:
        case 1460001:
            return std::make_shared<MameEmulator>(row);
        case 1250001:
            return std::make_shared<FceuxPadEmulator>(row);
        case 1260001:
            return std::make_shared<FBAlphaEmulator>(row);
        case 1300001:
            return std::make_shared<Project64PadEmulator>(row);
        default:
            break;
    }
    if (row.emu_type == EmuType::NDS) return std::make_shared<NdsEmulator>(row);
    return std::make_shared<Emulator>(row);
}

std::shared_ptr<Emulator> Emulator::createByType(int emuType) {
    db::Emulator row;
    if (!DbUtil::getEmulatorByType(emuType, row)) return nullptr;
    const Factory factory = factorySeam().get();
    return factory ? factory(row) : create(row);
}

Seam<Emulator::Factory>& Emulator::factorySeam() {
    static auto* slot = new Seam<Factory>();
    return *slot;
}
