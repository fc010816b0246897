#pragma once
// MAME: handled as FB Alpha, and its console window is minimised after the start.
// Same thread and ownership rules as Emulator.

#include "emulator/FBAlphaEmulator.h"

class MameEmulator : public FBAlphaEmulator {
public:
    using FBAlphaEmulator::FBAlphaEmulator;
    bool onLaunchLater(const ProcessPtr& process, const db::Game& game, const QString& romPath) override;

    static constexpr int kConsoleWatchMs = 5000;
};
