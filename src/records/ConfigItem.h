#pragma once
// One configuration item of an emulator: where a settings file is copied from and to. Stored back
// into the database as JSON, hence the writer.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace apifox {

struct ConfigItem {
    std::optional<std::string> defaultsource;  // fallback when `source` is missing
    std::string source;
    std::string target;
};

void from_json(const nlohmann::json& j, ConfigItem& item);
// Writes all three members; an empty `defaultsource` becomes null so it reads back empty.
void to_json(nlohmann::json& j, const ConfigItem& item);

}  // namespace apifox
