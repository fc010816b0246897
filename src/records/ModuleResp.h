#pragma once
// The runtime-component list reply and its components.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace apifox {

struct Module {
    std::string desc;
    std::optional<std::string> exe_name;
    std::int64_t id = 0;
    std::string name;
    std::optional<std::vector<std::string>> params;
    std::optional<std::string> reg_name;  // matched against installed programs' display names
    std::optional<std::int64_t> status;   // set by the component code; 2 = found installed
    std::string url;
};

struct ModuleResp {
    std::int64_t code = 0;
    std::optional<std::vector<Module>> data;  // absent or null: no components
};

void from_json(const nlohmann::json& j, Module& m);
void from_json(const nlohmann::json& j, ModuleResp& r);

}  // namespace apifox
