#include "records/UploadResp.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, UploadData& d) {
    readField(j, "fullurl", d.fullurl);
    readField(j, "url", d.url);
}

void from_json(const nlohmann::json& j, UploadResp& r) {
    readField(j, "code", r.code);
    readField(j, "data", r.data);
    readField(j, "msg", r.msg);
    readField(j, "time", r.time);
}

}  // namespace apifox
