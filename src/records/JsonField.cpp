#include "records/JsonField.h"

#include <cmath>
#include <string>

namespace apifox {

template <>
std::int64_t convertField<std::int64_t>(const nlohmann::json& v) {
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // Casting a double outside the int64 range is undefined; 2^63 is exact in a double.
        constexpr double kLimit = 9223372036854775808.0;
        if (!(d >= -kLimit && d < kLimit)) {
            throw nlohmann::json::out_of_range::create(406, "number overflow: " + v.dump(), &v);
        }
        return static_cast<std::int64_t>(d);
    }
    return v.get<std::int64_t>();
}

}  // namespace apifox
