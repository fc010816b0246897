#include "records/ModuleResp.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, Module& m) {
    readField(j, "desc", m.desc);
    readField(j, "exe_name", m.exe_name);
    readField(j, "id", m.id);
    readField(j, "name", m.name);
    readField(j, "params", m.params);
    readField(j, "reg_name", m.reg_name);
    readField(j, "status", m.status);
    readField(j, "url", m.url);
}

void from_json(const nlohmann::json& j, ModuleResp& r) {
    readField(j, "code", r.code);
    readField(j, "data", r.data);
}

}  // namespace apifox
