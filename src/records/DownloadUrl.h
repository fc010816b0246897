#pragma once
// The download-address reply, envelope included.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace apifox {

// Where the download was found, shown by the download-source dialog.
struct SourceData {
    std::string address;
    std::string share_name;
};

struct DownloadUrl {
    std::optional<std::vector<std::string>> filelist;  // first choice
    std::vector<std::string> filelist2;                // second choice
    std::optional<std::string> filemd5;
    std::optional<std::string> fileurl;
    std::string fileurl2;
    std::string msg;
    SourceData source_data;
    std::int64_t status = 0;
    std::string volume;  // decimal text; not "0" means several volumes
    std::optional<std::string> volumeurl;
};

void from_json(const nlohmann::json& j, SourceData& s);
void from_json(const nlohmann::json& j, DownloadUrl& d);

}  // namespace apifox
