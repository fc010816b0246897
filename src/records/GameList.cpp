#include "records/GameList.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, GroupItem& item) {
    readField(j, "count", item.count);
    readField(j, "id", item.id);
    readField(j, "name", item.name);
}

void from_json(const nlohmann::json& j, GameList& list) {
    readField(j, "categorygroup", list.categorygroup);
    readField(j, "count", list.count);
    readField(j, "emulatorgroup", list.emulatorgroup);
    readField(j, "gamelist", list.gamelist);
    readField(j, "languagegroup", list.languagegroup);
    readField(j, "msg", list.msg);
    readField(j, "status", list.status);
}

}  // namespace apifox
