#include "records/UpdateInfo.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, UpdateInfo& u) {
    readField(j, "description", u.description);
    readField(j, "downloadurl", u.downloadurl);
    readField(j, "pubdate", u.pubdate);
    readField(j, "version", u.version);
}

}  // namespace apifox
