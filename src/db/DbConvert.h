#pragma once
// Turns the web service's catalogue records into database records. Any thread (they only read the
// settings). Both raise std::invalid_argument / std::out_of_range when a numeric text field
// (gameid, emulatorid of a game, system) is no 32-bit decimal number; callers skip such a record.
// toDbGame also raises std::invalid_argument when the settings' download folder (RomPath) is empty
// or relative, since the game's folder is built from it.

#include "db/Emulator.h"
#include "db/Game.h"
#include "records/EmulatorBase.h"
#include "records/Game.h"

// Fills the catalogue's part of target; update_time and installed keep their values.
void toDbGame(const apifox::Game& source, db::Game& target);
// Fills the catalogue's part of target; installed keeps its value, and so do dependencies when the
// catalogue sends none.
void toDbEmulator(const apifox::EmulatorBase& source, db::Emulator& target);
