#include "records/ContactUs.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, ContactUs& c) {
    readField(j, "email", c.email);
    readField(j, "qq", c.qq);
    readField(j, "qq_group", c.qq_group);
    readField(j, "website", c.website);
}

}  // namespace apifox
