#pragma once
// The launcher of the PC platform: a PC game runs by itself and has no emulator settings to copy.
// Same thread and ownership rules as Emulator.

#include "emulator/Emulator.h"

class PcEmulator : public Emulator {
public:
    using Emulator::Emulator;
    bool onCopyConfig(const QString& romPath, bool back, int controlMode) override;
};
