#pragma once
// The carousel reply and its banners. A banner is kept as JSON text by the featured page and read
// back on click, hence the writer.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace apifox {

struct CarouselAd {
    std::optional<std::int64_t> game_id;  // opened when turn_type is 1
    std::string img_url;
    std::int64_t turn_type = 0;  // 1 game details, 2 open turn_url in the browser
    std::optional<std::string> turn_url;
};

struct CarouselResp {
    std::int64_t code = 0;
    std::vector<CarouselAd> data;
};

void from_json(const nlohmann::json& j, CarouselAd& ad);
// Empty optional fields are written as null so they read back empty.
void to_json(nlohmann::json& j, const CarouselAd& ad);
void from_json(const nlohmann::json& j, CarouselResp& r);

}  // namespace apifox
