#include "records/ConfigItem.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, ConfigItem& item) {
    readField(j, "defaultsource", item.defaultsource);
    readField(j, "source", item.source);
    readField(j, "target", item.target);
}

void to_json(nlohmann::json& j, const ConfigItem& item) {
    j = nlohmann::json::object();
    j["defaultsource"] = item.defaultsource ? nlohmann::json(*item.defaultsource) : nlohmann::json(nullptr);
    j["source"] = item.source;
    j["target"] = item.target;
}

}  // namespace apifox
