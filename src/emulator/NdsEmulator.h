#pragma once
// DeSmuME: its start-up dialog is dismissed with Escape. Same thread and ownership rules as Emulator.

#include "emulator/Emulator.h"

class NdsEmulator : public Emulator {
public:
    using Emulator::Emulator;
    bool onLaunchLater(const ProcessPtr& process, const db::Game& game, const QString& romPath) override;
};
