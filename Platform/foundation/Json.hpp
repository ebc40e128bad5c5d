#pragma once

// JSON values, the compact and pretty writers, and typed coding helpers for records.
//
// Conventions: dates are numbers of seconds since 2001-01-01 UTC; UUIDs are upper-case strings
// (read in either case); Data is a base64 string; optional fields are left out when absent; maps
// are objects with string keys; sets are arrays in ascending order; integers and reals are kept
// apart (a real where an integer is expected fails, an integer where a real is expected is
// accepted); non-finite numbers are refused when encoding.
//
// A record type joins the coding by giving itself `Json toJSON() const` and
// `static T fromJSON(const Json&)`, or by specialising `JsonCoder<T>`; map keys of a type of one's
// own go through a `JsonKeyCoder<K>` specialisation.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/UUID.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::foundation {

// `Json`, `JsonError` and the primary `JsonCoder` and `JsonKeyCoder` templates are in JsonFwd.hpp.

struct JsonWriteOptions {
    bool sortedKeys = false;    // object members in ascending byte order of their keys
    bool escapeSlashes = true;  // "/" written as "\/", as the platform's writer does by default
    bool prettyPrinted = false; // two-space indentation, "key" : value
};

// Writes compact JSON (no spaces) unless prettyPrinted. Throws JsonError for a non-finite number
// or a string that is not valid UTF-8.
std::string writeJson(const Json& value, const JsonWriteOptions& options = {});
Data writeJsonData(const Json& value, const JsonWriteOptions& options = {});

// Parses one JSON text (any value at the top level), refusing trailing text, comments and
// nesting deeper than 512 arrays or objects.
Json parseJson(std::string_view text);
inline Json parseJson(const Data& data) {
    return parseJson(data.view());
}
std::optional<Json> tryParseJson(std::string_view text) noexcept;

// The JSON type's name for messages: "object", "array", "string", "integer", "real", "boolean", "null".
std::string jsonTypeName(const Json& value);

// ---- value coders ---------------------------------------------------------------------------

template <class T>
concept JsonRecord = requires(const T& value, const Json& json) {
    { value.toJSON() } -> std::convertible_to<Json>;
    { T::fromJSON(json) } -> std::same_as<T>;
};

template <class T>
concept JsonCodable = requires(const T& value, const Json& json) {
    { JsonCoder<T>::encode(value) } -> std::convertible_to<Json>;
    { JsonCoder<T>::decode(json) } -> std::same_as<T>;
};

template <JsonRecord T> struct JsonCoder<T> {
    static Json encode(const T& value) { return value.toJSON(); }
    static T decode(const Json& json) { return T::fromJSON(json); }
};

template <> struct JsonCoder<Json> {
    static Json encode(const Json& value) { return value; }
    static Json decode(const Json& json) { return json; }
};

template <> struct JsonCoder<bool> {
    static Json encode(bool value) { return value; }
    static bool decode(const Json& json) {
        if (!json.is_boolean())
            throw JsonError("expected a boolean, found " + jsonTypeName(json));
        return json.get<bool>();
    }
};

template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct JsonCoder<T> {
    static Json encode(T value) { return value; }
    static T decode(const Json& json) {
        if (json.is_number_unsigned()) {
            const auto v = json.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                throw JsonError("integer " + std::to_string(v) + " is out of range");
            return static_cast<T>(v);
        }
        if (json.is_number_integer()) {
            const auto v = json.get<std::int64_t>();
            if (!std::in_range<T>(v))
                throw JsonError("integer " + std::to_string(v) + " is out of range");
            return static_cast<T>(v);
        }
        throw JsonError("expected an integer, found " + jsonTypeName(json));
    }
};

template <std::floating_point T> struct JsonCoder<T> {
    static Json encode(T value) {
        if (!std::isfinite(value))
            throw JsonError("a non-finite number cannot be written as JSON");
        return static_cast<double>(value);
    }
    static T decode(const Json& json) {
        if (!json.is_number())
            throw JsonError("expected a number, found " + jsonTypeName(json));
        return static_cast<T>(json.get<double>());
    }
};

template <> struct JsonCoder<std::string> {
    static Json encode(const std::string& value) { return value; }
    static std::string decode(const Json& json) {
        if (!json.is_string())
            throw JsonError("expected a string, found " + jsonTypeName(json));
        return json.get<std::string>();
    }
};

template <> struct JsonCoder<Date> {
    static Json encode(Date value) {
        return JsonCoder<double>::encode(value.timeIntervalSinceReferenceDate());
    }
    static Date decode(const Json& json) { return Date(JsonCoder<double>::decode(json)); }
};

template <> struct JsonCoder<UUID> {
    static Json encode(const UUID& value) { return value.uuidString(); }
    static UUID decode(const Json& json) {
        const auto text = JsonCoder<std::string>::decode(json);
        if (auto id = UUID::fromString(text))
            return *id;
        throw JsonError("\"" + text + "\" is not a UUID");
    }
};

template <> struct JsonCoder<Data> {
    static Json encode(const Data& value) { return value.base64EncodedString(); }
    static Data decode(const Json& json) {
        const auto text = JsonCoder<std::string>::decode(json);
        if (auto data = Data::fromBase64(text))
            return *data;
        throw JsonError("the string is not valid base64");
    }
};

// Inside arrays an absent optional is null; as an object member use json::setOptional, which
// leaves the member out.
template <class T> struct JsonCoder<std::optional<T>> {
    static Json encode(const std::optional<T>& value) {
        return value ? JsonCoder<T>::encode(*value) : Json(nullptr);
    }
    static std::optional<T> decode(const Json& json) {
        if (json.is_null())
            return std::nullopt;
        return JsonCoder<T>::decode(json);
    }
};

template <class T> struct JsonCoder<std::vector<T>> {
    static Json encode(const std::vector<T>& values) {
        Json out = Json::array();
        for (const auto& v : values)
            out.push_back(JsonCoder<T>::encode(v));
        return out;
    }
    static std::vector<T> decode(const Json& json) {
        if (!json.is_array())
            throw JsonError("expected an array, found " + jsonTypeName(json));
        std::vector<T> out;
        out.reserve(json.size());
        std::size_t index = 0;
        for (const auto& element : json) {
            try {
                out.push_back(JsonCoder<T>::decode(element));
            } catch (const JsonError& e) {
                throw JsonError("[" + std::to_string(index) + "]: " + e.what());
            }
            ++index;
        }
        return out;
    }
};

// Sets are arrays in ascending order (for UUIDs that is the order of their upper-case strings).
template <class T, class Compare> struct JsonCoder<std::set<T, Compare>> {
    static Json encode(const std::set<T, Compare>& values) {
        Json out = Json::array();
        for (const auto& v : values)
            out.push_back(JsonCoder<T>::encode(v));
        return out;
    }
    static std::set<T, Compare> decode(const Json& json) {
        std::set<T, Compare> out;
        for (auto& v : JsonCoder<std::vector<T>>::decode(json))
            out.insert(std::move(v));
        return out;
    }
};

// ---- map keys -------------------------------------------------------------------------------

template <> struct JsonKeyCoder<std::string> {
    static std::string encode(const std::string& key) { return key; }
    static std::optional<std::string> decode(const std::string& text) { return text; }
};

template <> struct JsonKeyCoder<UUID> {
    static std::string encode(const UUID& key) { return key.uuidString(); }
    static std::optional<UUID> decode(const std::string& text) { return UUID::fromString(text); }
};

template <class K>
requires(std::integral<K> && !std::same_as<K, bool>) struct JsonKeyCoder<K> {
    static std::string encode(K key) { return std::to_string(key); }
    static std::optional<K> decode(const std::string& text);
};

namespace detail {
std::optional<std::int64_t> parseDecimalKey(const std::string& text);
std::optional<std::uint64_t> parseUnsignedDecimalKey(const std::string& text);
} // namespace detail

template <class K>
requires(std::integral<K> &&
         !std::same_as<K, bool>) std::optional<K> JsonKeyCoder<K>::decode(const std::string& text) {
    if constexpr (std::is_unsigned_v<K>) {
        auto v = detail::parseUnsignedDecimalKey(text);
        if (!v || !std::in_range<K>(*v))
            return std::nullopt;
        return static_cast<K>(*v);
    } else {
        auto v = detail::parseDecimalKey(text);
        if (!v || !std::in_range<K>(*v))
            return std::nullopt;
        return static_cast<K>(*v);
    }
}

// How a map decoder treats entries it cannot read.
enum class MapDecoding {
    Strict,        // any bad key or value fails the whole map
    DropBadKeys,   // entries whose key does not parse are dropped; a bad value still fails
    DropBadEntries // entries whose key or value does not parse are dropped one by one
};

template <class K, class V, class Compare> struct JsonCoder<std::map<K, V, Compare>> {
    static Json encode(const std::map<K, V, Compare>& values) {
        Json out = Json::object();
        for (const auto& [k, v] : values)
            out[JsonKeyCoder<K>::encode(k)] = JsonCoder<V>::encode(v);
        return out;
    }
    static std::map<K, V, Compare> decode(const Json& json, MapDecoding policy = MapDecoding::Strict) {
        if (!json.is_object())
            throw JsonError("expected an object, found " + jsonTypeName(json));
        std::map<K, V, Compare> out;
        for (auto it = json.begin(); it != json.end(); ++it) {
            auto key = JsonKeyCoder<K>::decode(it.key());
            if (!key) {
                if (policy == MapDecoding::Strict)
                    throw JsonError("\"" + it.key() + "\" is not a valid key");
                continue;
            }
            try {
                out.insert_or_assign(std::move(*key), JsonCoder<V>::decode(it.value()));
            } catch (const JsonError& e) {
                if (policy == MapDecoding::DropBadEntries)
                    continue;
                throw JsonError("\"" + it.key() + "\": " + e.what());
            }
        }
        return out;
    }
};

template <class K, class V, class Hash> struct JsonCoder<std::unordered_map<K, V, Hash>> {
    static Json encode(const std::unordered_map<K, V, Hash>& values) {
        // Written in key order so that equal maps give equal texts.
        std::map<std::string, const V*> sorted;
        for (const auto& [k, v] : values)
            sorted.emplace(JsonKeyCoder<K>::encode(k), &v);
        Json out = Json::object();
        for (const auto& [k, v] : sorted)
            out[k] = JsonCoder<V>::encode(*v);
        return out;
    }
    static std::unordered_map<K, V, Hash> decode(const Json& json, MapDecoding policy = MapDecoding::Strict) {
        auto ordered = JsonCoder<std::map<K, V>>::decode(json, policy);
        return std::unordered_map<K, V, Hash>(std::make_move_iterator(ordered.begin()),
                                              std::make_move_iterator(ordered.end()));
    }
};

// ---- helpers for record code ----------------------------------------------------------------

namespace json {

template <JsonCodable T> Json encode(const T& value) {
    return JsonCoder<T>::encode(value);
}

template <JsonCodable T> T decode(const Json& value) {
    return JsonCoder<T>::decode(value);
}

// The decoded value, or nullopt when it does not decode.
template <JsonCodable T> std::optional<T> tryDecode(const Json& value) noexcept {
    try {
        return JsonCoder<T>::decode(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A map whose bad entries are treated as `policy` says.
template <class M> M decodeMap(const Json& value, MapDecoding policy) {
    return JsonCoder<M>::decode(value, policy);
}

// An array whose elements that do not decode are dropped (the array itself must be one).
template <JsonCodable T> std::vector<T> decodeArrayDroppingBadElements(const Json& value) {
    if (!value.is_array())
        throw JsonError("expected an array, found " + jsonTypeName(value));
    std::vector<T> out;
    for (const auto& element : value)
        if (auto decoded = tryDecode<T>(element))
            out.push_back(std::move(*decoded));
    return out;
}

// The member `key` of an object, or nullptr when `object` is not an object or has no such member.
const Json* find(const Json& object, std::string_view key) noexcept;

// The object itself; throws JsonError when it is not an object.
const Json& requireObject(const Json& value);

// A required member: throws JsonError (naming the key) when absent, null or of the wrong type.
template <JsonCodable T> T require(const Json& object, std::string_view key) {
    const Json& obj = requireObject(object);
    const Json* member = find(obj, key);
    if (!member || member->is_null())
        throw JsonError("missing value for key \"" + std::string(key) + "\"");
    try {
        return JsonCoder<T>::decode(*member);
    } catch (const JsonError& e) {
        throw JsonError("\"" + std::string(key) + "\": " + e.what());
    }
}

// An optional member: nullopt when absent or null; throws JsonError when present but of the
// wrong type.
template <JsonCodable T> std::optional<T> optional(const Json& object, std::string_view key) {
    const Json& obj = requireObject(object);
    const Json* member = find(obj, key);
    if (!member || member->is_null())
        return std::nullopt;
    try {
        return JsonCoder<T>::decode(*member);
    } catch (const JsonError& e) {
        throw JsonError("\"" + std::string(key) + "\": " + e.what());
    }
}

// A tolerant member: nullopt when absent, null or undecodable. Never throws.
template <JsonCodable T> std::optional<T> lenient(const Json& object, std::string_view key) noexcept {
    const Json* member = find(object, key);
    if (!member || member->is_null())
        return std::nullopt;
    return tryDecode<T>(*member);
}

// A tolerant member with a default: `fallback` when absent, null or undecodable. Never throws
// (unless copying the fallback does).
template <JsonCodable T> T valueOr(const Json& object, std::string_view key, T fallback) {
    if (auto v = lenient<T>(object, key))
        return std::move(*v);
    return fallback;
}

// Sets a member (turning a null `object` into an empty object first).
template <JsonCodable T> void set(Json& object, std::string_view key, const T& value) {
    if (object.is_null())
        object = Json::object();
    object[std::string(key)] = JsonCoder<T>::encode(value);
}

// Sets a member when the value is present; an absent value removes the member.
template <JsonCodable T> void setOptional(Json& object, std::string_view key, const std::optional<T>& value) {
    if (object.is_null())
        object = Json::object();
    if (value)
        object[std::string(key)] = JsonCoder<T>::encode(*value);
    else if (object.is_object())
        object.erase(std::string(key));
}

} // namespace json

} // namespace platform::foundation
