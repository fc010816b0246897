#pragma once
// The version-check reply of the update host.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace apifox {

struct UpdateInfo {
    std::string description;  // release notes, rich text
    std::string downloadurl;
    std::optional<std::string> pubdate;
    std::string version;  // "x.y.z"
};

void from_json(const nlohmann::json& j, UpdateInfo& u);

}  // namespace apifox
