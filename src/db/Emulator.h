#pragma once
// A catalogue emulator with its local install state, one row of the "Emulator" table. A plain value.
// Threads: any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <string>
#include <vector>

namespace db {

struct Emulator {
    int64_t id = 0;
    std::string name;  // also names the emulator's folder
    std::string version;
    std::string download_url;
    std::string update_time;  // the catalogue's text, kept as text
    std::string desc;
    bool installed = false;
    int64_t emu_type = 0;
    int32_t bit = 0;
    std::vector<std::string> executes;
    std::string execute_param;  // launch-parameter template
    int64_t config_type = 0;
    std::string key_configs;  // JSON array of configuration items
    std::string set_configs;  // JSON array of configuration items
    std::vector<std::string> dependencies;
};

}  // namespace db
