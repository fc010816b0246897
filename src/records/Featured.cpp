#include "records/Featured.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, Ad& ad) {
    readField(j, "action", ad.action);
    readField(j, "ad_id", ad.ad_id);
    readField(j, "attach_id", ad.attach_id);
    readField(j, "desc", ad.desc);
    readField(j, "device", ad.device);
    readField(j, "group_id", ad.group_id);
    readField(j, "icon", ad.icon);
    readField(j, "id", ad.id);
    readField(j, "needlogin", ad.needlogin);
    readField(j, "order_num", ad.order_num);
    readField(j, "target", ad.target);
    readField(j, "title", ad.title);
    readField(j, "version", ad.version);
}

void from_json(const nlohmann::json& j, SpecialList& s) {
    readField(j, "banner", s.banner);
    readField(j, "commentcount", s.commentcount);
    readField(j, "count", s.count);
    readField(j, "desc", s.desc);
    readField(j, "icon", s.icon);
    readField(j, "id", s.id);
    readField(j, "name", s.name);
}

void from_json(const nlohmann::json& j, Featured& f) {
    readField(j, "ads_index_gamedetail", f.ads_index_gamedetail);
    readField(j, "ads_index_left", f.ads_index_left);
    readField(j, "game_list_action", f.game_list_action);
    readField(j, "game_list_fight", f.game_list_fight);
    readField(j, "game_list_hot", f.game_list_hot);
    readField(j, "game_list_new", f.game_list_new);
    readField(j, "game_list_racing", f.game_list_racing);
    readField(j, "game_list_recommend", f.game_list_recommend);
    readField(j, "game_list_shoot", f.game_list_shoot);
    readField(j, "game_list_totalhot", f.game_list_totalhot);
    readField(j, "game_top", f.game_top);
    readField(j, "special_list", f.special_list);
}

}  // namespace apifox
