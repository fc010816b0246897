#pragma once
// The contact reply.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace apifox {

struct ContactUs {
    std::string email;
    std::string qq;
    std::string qq_group;
    std::string website;
};

void from_json(const nlohmann::json& j, ContactUs& c);

}  // namespace apifox
