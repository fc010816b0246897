#include "records/JsonField.h"

#include <cmath>
#include <cstdint>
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
    // An unsigned JSON integer above the int64 range would wrap to a negative number.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw nlohmann::json::out_of_range::create(406, "number overflow: " + v.dump(), &v);
    return v.get<std::int64_t>();
}

template <>
std::int32_t convertField<std::int32_t>(const nlohmann::json& v) {
    const std::int64_t wide = convertField<std::int64_t>(v);
    if (wide < INT32_MIN || wide > INT32_MAX)
        throw nlohmann::json::out_of_range::create(406, "number overflow: " + v.dump(), &v);
    return static_cast<std::int32_t>(wide);
}

}  // namespace apifox
