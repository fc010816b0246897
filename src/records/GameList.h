#pragma once
// The category replies (filter query and game pages), envelope included.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records/Game.h"

namespace apifox {

// One entry of a filter group.
struct GroupItem {
    std::string count;
    std::string id;  // the value the category query sends back
    std::string name;
};

struct GameList {
    std::vector<GroupItem> categorygroup;
    std::optional<std::string> count;
    std::vector<GroupItem> emulatorgroup;
    std::vector<Game> gamelist;
    std::vector<GroupItem> languagegroup;
    std::string msg;
    std::int64_t status = 0;
};

void from_json(const nlohmann::json& j, GroupItem& item);
void from_json(const nlohmann::json& j, GameList& list);

}  // namespace apifox
