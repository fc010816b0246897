#include "records/EmulatorBase.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, EmulatorBase& e) {
    readField(j, "configtype", e.configtype);
    readField(j, "dependencies", e.dependencies);
    readField(j, "description", e.description);
    readField(j, "downloadurl", e.downloadurl);
    readField(j, "emulatorid", e.emulatorid);
    readField(j, "emulatortype", e.emulatortype);
    readField(j, "execute", e.execute);
    readField(j, "executeparam", e.executeparam);
    readField(j, "keyconfig", e.keyconfig);
    readField(j, "name", e.name);
    readField(j, "setconfig", e.setconfig);
    readField(j, "system", e.system);
    readField(j, "updatetime", e.updatetime);
    readField(j, "version", e.version);
}

}  // namespace apifox
