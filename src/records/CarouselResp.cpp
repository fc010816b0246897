#include "records/CarouselResp.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, CarouselAd& ad) {
    readField(j, "game_id", ad.game_id);
    readField(j, "img_url", ad.img_url);
    readField(j, "turn_type", ad.turn_type);
    readField(j, "turn_url", ad.turn_url);
}

void to_json(nlohmann::json& j, const CarouselAd& ad) {
    j = nlohmann::json::object();
    j["game_id"] = ad.game_id ? nlohmann::json(*ad.game_id) : nlohmann::json(nullptr);
    j["img_url"] = ad.img_url;
    j["turn_type"] = ad.turn_type;
    j["turn_url"] = ad.turn_url ? nlohmann::json(*ad.turn_url) : nlohmann::json(nullptr);
}

void from_json(const nlohmann::json& j, CarouselResp& r) {
    readField(j, "code", r.code);
    readField(j, "data", r.data);
}

}  // namespace apifox
