#pragma once
// The runtime-component list reply and its components.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace apifox {

// The one meaning of Module::status, shared by the installer (ModuleUtil::installModule, run by the
// download worker) and the component rows of the settings dialog. The installer's numbers are kept:
// a row once read 1 as "installed" and anything above as "in progress", which shows a component
// the installer had just installed as still downloading; both now read these values.
enum ModuleStatus : std::int64_t {
    MODULE_NOT_INSTALLED = 0,  // not found installed (also after a failed or stopped installer)
    MODULE_INSTALLING = 1,     // its installer runs
    MODULE_INSTALLED = 2,      // found installed
};

struct Module {
    std::string desc;
    std::optional<std::string> exe_name;
    std::int64_t id = 0;
    std::string name;
    std::optional<std::vector<std::string>> params;
    std::optional<std::string> reg_name;  // matched against installed programs' display names
    std::optional<std::int64_t> status;   // a ModuleStatus, set by the component code
    std::string url;
};

struct ModuleResp {
    std::int64_t code = 0;
    std::optional<std::vector<Module>> data;  // absent or null: no components
};

void from_json(const nlohmann::json& j, Module& m);
void from_json(const nlohmann::json& j, ModuleResp& r);

}  // namespace apifox
