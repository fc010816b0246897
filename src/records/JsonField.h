#pragma once
// The reading rules every apifox record shares. A required field is taken with `at`, so a missing
// key, a null or a value of the wrong type throws nlohmann::json's exception and fails the whole
// reply; an optional field tolerates absence and null only. Callers that read a reply catch
// nlohmann::json::exception and report a parse failure. Any thread; no state.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace apifox {

// Converts one member by the library's own rules.
template <typename T>
T convertField(const nlohmann::json& v) {
    return v.template get<T>();
}

// Integers follow the library too (a floating number is truncated toward zero, a boolean or text
// fails), except that a floating number outside the 64-bit range fails instead of being cast.
template <>
std::int64_t convertField<std::int64_t>(const nlohmann::json& v);

// The same rules for a 32-bit integer (the envelope's "status" and "code"): a value outside the
// 32-bit range fails instead of being cut to its low bits.
template <>
std::int32_t convertField<std::int32_t>(const nlohmann::json& v);

// An optional field: empty when `value` is no object, lacks `key`, or holds null there; a present
// member of the wrong type still throws.
template <typename T>
std::optional<T> getOptionalField(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return std::nullopt;
    return convertField<T>(*it);
}

// A required field: throws out_of_range 403 for a missing key, type_error 304 when `value` is no
// object and type_error 302 for a member of the wrong type (null included).
template <typename T>
void readField(const nlohmann::json& value, const char* key, T& out) {
    out = convertField<T>(value.at(key));
}

template <typename T>
void readField(const nlohmann::json& value, const char* key, std::optional<T>& out) {
    out = getOptionalField<T>(value, key);
}

}  // namespace apifox
