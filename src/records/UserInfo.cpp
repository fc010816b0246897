#include "records/UserInfo.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, UserInfo& u) {
    readField(j, "_run_time", u._run_time);
    readField(j, "msg", u.msg);
    readField(j, "prohibited", u.prohibited);
    readField(j, "status", u.status);
    readField(j, "ticket", u.ticket);
    readField(j, "uid", u.uid);
    readField(j, "username", u.username);
}

}  // namespace apifox
