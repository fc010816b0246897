#pragma once
// Turns the web service's catalogue records into database records. Any thread (they only read the
// settings). Both fail with BadRecord, leaving `target` as it was, when a numeric text field
// (gameid, emulatorid of a game, system) is no 32-bit decimal number; callers skip such a record.
// toDbGame fails with BadDownloadFolder when the settings' download folder (RomPath) is empty or
// relative, since the game's folder is built from it.

#include "base/Status.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "records/EmulatorBase.h"
#include "records/Game.h"

// Fills the catalogue's part of target; update_time and installed keep their values.
Status toDbGame(const apifox::Game& source, db::Game& target);
// Fills the catalogue's part of target; installed keeps its value, and so do dependencies when the
// catalogue sends none.
Status toDbEmulator(const apifox::EmulatorBase& source, db::Emulator& target);
