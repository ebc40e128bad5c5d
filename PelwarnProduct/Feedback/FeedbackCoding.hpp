#pragma once

// Reading and writing the feedback backend's JSON: required members present, not null and of
// their JSON type; optional members missing or null giving nothing, absent ones left out when
// written; unknown members ignored. Failures are DecodingError with the member's path.

#include "PelwarnFoundation/Coders/CodableDictionary.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn::feedback_json {

using platform::foundation::Json;

const Json& object(const Json& json, const std::string& what);
const Json& required(const Json& object, const char* key);
/// Null or missing: nothing.
const Json* optional(const Json& object, const char* key);

std::string string(const Json& value, const char* key);
std::int64_t integer(const Json& value, const char* key);
bool boolean(const Json& value, const char* key);
std::vector<std::string> strings(const Json& value, const char* key);

inline std::string requiredString(const Json& o, const char* key) {
    return string(required(o, key), key);
}
inline std::optional<std::string> optionalString(const Json& o, const char* key) {
    auto* v = optional(o, key);
    return v ? std::optional(string(*v, key)) : std::nullopt;
}
inline std::int64_t requiredInteger(const Json& o, const char* key) {
    return integer(required(o, key), key);
}
inline std::optional<std::int64_t> optionalInteger(const Json& o, const char* key) {
    auto* v = optional(o, key);
    return v ? std::optional(integer(*v, key)) : std::nullopt;
}
inline std::optional<std::vector<std::string>> optionalStrings(const Json& o, const char* key) {
    auto* v = optional(o, key);
    return v ? std::optional(strings(*v, key)) : std::nullopt;
}

/// A list of records read by `read`; the list itself must be an array.
template <class T>
std::vector<T> list(const Json& value, const char* key, const std::function<T(const Json&)>& read) {
    if (!value.is_array())
        throw DecodingError(DecodingError::Kind::typeMismatch, {key},
                            std::string("Expected an array for ") + key);
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value)
        out.push_back(read(element));
    return out;
}

/// The replies' date rule: an ISO 8601 internet date-time with or without a fraction of a second;
/// anything else fails with "Cannot decode date: " and the text.
platform::foundation::Date decodeFeedbackDate(const Json& value, const char* key);
/// Dates written into the manager's own state: ISO 8601 with milliseconds.
Json encodeFeedbackDate(platform::foundation::Date date);

inline void put(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value)
        object[key] = *value;
}
inline void put(Json& object, const char* key, const std::optional<std::int64_t>& value) {
    if (value)
        object[key] = *value;
}

// The same rules over a node of a JsonDocument: large replies are decoded from the document's
// flat table of nodes, without building a `Json` for each value first.
using platform::foundation::JsonNode;

const JsonNode& object(const JsonNode& json, const std::string& what);
const JsonNode& required(const JsonNode& object, const char* key);
const JsonNode* optional(const JsonNode& object, const char* key);

std::string string(const JsonNode& value, const char* key);
std::int64_t integer(const JsonNode& value, const char* key);
bool boolean(const JsonNode& value, const char* key);
std::vector<std::string> strings(const JsonNode& value, const char* key);
platform::foundation::Date decodeFeedbackDate(const JsonNode& value, const char* key);

inline std::string requiredString(const JsonNode& o, const char* key) {
    return string(required(o, key), key);
}
inline std::optional<std::string> optionalString(const JsonNode& o, const char* key) {
    auto* v = optional(o, key);
    return v ? std::optional(string(*v, key)) : std::nullopt;
}
inline std::int64_t requiredInteger(const JsonNode& o, const char* key) {
    return integer(required(o, key), key);
}
inline std::optional<std::int64_t> optionalInteger(const JsonNode& o, const char* key) {
    auto* v = optional(o, key);
    return v ? std::optional(integer(*v, key)) : std::nullopt;
}
inline std::optional<std::vector<std::string>> optionalStrings(const JsonNode& o, const char* key) {
    auto* v = optional(o, key);
    return v ? std::optional(strings(*v, key)) : std::nullopt;
}

template <class T, class Read> std::vector<T> list(const JsonNode& value, const char* key, Read read) {
    if (!value.is_array())
        throw DecodingError(DecodingError::Kind::typeMismatch, {key},
                            std::string("Expected an array for ") + key);
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value)
        out.push_back(read(element));
    return out;
}

/// Mixes a value's hash into a running seed (every field in order).
template <class T> void hashInto(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>()(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}
template <class T> void hashInto(std::size_t& seed, const std::optional<T>& value) {
    hashInto(seed, value.has_value());
    if (value)
        hashInto(seed, *value);
}

} // namespace pelwarn::feedback_json
