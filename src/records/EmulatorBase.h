#pragma once
// One emulator of the catalogue reply, and the catalogue itself (platform group name -> emulators).
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/ConfigItem.h"

namespace apifox {

struct EmulatorBase {
    std::int64_t configtype = 0;
    std::optional<std::vector<std::string>> dependencies;  // groups of runtime-component ids
    std::string description;
    std::string downloadurl;
    std::int64_t emulatorid = 0;
    std::int64_t emulatortype = 0;  // platform code (EmuType)
    std::vector<std::string> execute;
    std::string executeparam;
    std::vector<ConfigItem> keyconfig;
    std::string name;
    std::vector<ConfigItem> setconfig;
    std::string system;  // bitness as decimal text
    std::string updatetime;
    std::string version;
};

// The catalogue's "data" member: every member is an array of emulators. Read it with
// `data.get<apifox::EmulatorCatalogue>()`; anything but an object of arrays throws.
using EmulatorCatalogue = std::unordered_map<std::string, std::vector<EmulatorBase>>;

void from_json(const nlohmann::json& j, EmulatorBase& e);

}  // namespace apifox
