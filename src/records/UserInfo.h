#pragma once
// The user-registration reply, envelope included. `ticket` and `uid` are secrets: never log them.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace apifox {

struct UserInfo {
    std::optional<double> _run_time;
    std::string msg;
    bool prohibited = false;  // must arrive as a JSON boolean
    std::int64_t status = 0;
    std::string ticket;
    std::string uid;
    std::string username;
};

void from_json(const nlohmann::json& j, UserInfo& u);

}  // namespace apifox
