#pragma once
// Fusion's launcher: before the run it tells Fusion, in its INI file, which joystick slots the
// attached controllers use. Same thread and ownership rules as Emulator.

#include <QString>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"

class FusionPadEmulator : public Emulator {
public:
    using Emulator::Emulator;

    // With one controller attached, sets "Joystick1Using" to "2"; with two, also "Joystick2Using" to
    // "3"; with any other number the file stays as it is. Never stops the launch.
    bool onLaunchBefore(const db::Game& game, const QString& romPath) override;

private:
    // Sets keys of the INI file's head, the keys before its first section header (what the
    // private-profile functions reach with an empty section name), creating the file when missing.
    // Every other byte stays. False when the file cannot be read or written.
    static bool setHeadValues(const QString& path, const std::vector<std::pair<QString, QString>>& values);
};
