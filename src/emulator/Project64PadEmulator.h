#pragma once
// Project64's launcher: before the run it names the attached controllers in Project64's INI file.
// Same thread and ownership rules as Emulator.

#include "emulator/Emulator.h"

class Project64PadEmulator : public Emulator {
public:
    using Emulator::Emulator;

    // With one or two controllers listed by Wine's DirectInput, sets "GUID" of
    // "DirectInput-Controller 0" (and 1) to their GUIDs; with any other number, or when they cannot
    // be listed, the file stays as it is. Never stops the launch.
    bool onLaunchBefore(const db::Game& game, const QString& romPath) override;
};
