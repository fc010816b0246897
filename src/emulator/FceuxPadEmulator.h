#pragma once
// FCEUX's launcher: before the run it binds the buttons of each attached pad, in FCEUX's
// configuration file, to that controller. Same thread and ownership rules as Emulator.

#include "emulator/Emulator.h"

class FceuxPadEmulator : public Emulator {
public:
    using Emulator::Emulator;

    // Rewrites the configuration file with the GUIDs of the controllers Wine's DirectInput lists in
    // GamePadConfig (the first four pads; the block holds no more); with none listed, or when they
    // cannot be listed, the file stays as it is. Never stops the launch.
    bool onLaunchBefore(const db::Game& game, const QString& romPath) override;
};
