#pragma once
// A game of the user's library, one row of the "Game" table. A plain value.
// Threads: any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <string>
#include <vector>

namespace db {

struct Game {
    int64_t id = 0;  // a store game keeps the store's id; imported local games stay below 1000000
    std::string name;
    std::string size;
    std::string icon;
    std::string save_menu;               // folder holding the game's files
    std::vector<std::string> filenames;  // names inside save_menu; a PC game's play address instead
    int32_t emu_type = 0;
    int32_t type = 0;         // 1 store game, 2 imported local game
    int64_t update_time = 0;  // seconds since 1970 when the game entered the library
    bool installed = false;
    int32_t lang = 0;  // interface language in force when the record was made from the catalogue

    // The catalogue's package file name; only carried from the store record, never stored.
    std::string filename;
};

}  // namespace db
