#pragma once
// The launcher of an emulator that is told about the attached gamepads through its own files before
// the run; until that wiring exists it behaves as the plain launcher. Same thread and ownership
// rules as Emulator.

#include "emulator/Emulator.h"

class FusionPadEmulator : public Emulator {
public:
    using Emulator::Emulator;
};
