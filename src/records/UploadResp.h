#pragma once
// The reply to one file upload.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace apifox {

struct UploadData {
    std::string fullurl;  // what the upload request collects
    std::string url;
};

struct UploadResp {
    std::int64_t code = 0;
    std::optional<UploadData> data;
    std::string msg;
    std::optional<std::string> time;
};

void from_json(const nlohmann::json& j, UploadData& d);
void from_json(const nlohmann::json& j, UploadResp& r);

}  // namespace apifox
