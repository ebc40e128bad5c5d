#pragma once

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Small helpers shared by the JSON readers and writers of the configuration records. The records
// are stored as JSON objects; these helpers give the reading rules one spelling: a key that is
// absent and a key that holds null read alike, integers are kept apart from reals, UUIDs are read
// in either case and written in upper case, dates are seconds since 2001-01-01 UTC.
namespace marivolt::coding {

using Json = platform::foundation::Json;
using UUID = platform::foundation::UUID;
using Date = platform::foundation::Date;

// Every read of a value that does not have the shape its record needs, and every write of a
// value that cannot be written (a floating-point number that is not finite), throws the
// platform's JSON error, so a store catches one type for all records.
using DecodingError = platform::foundation::JsonError;
using EncodingError = platform::foundation::JsonError;

[[noreturn]] void fail(const std::string& message);

// The value under `key`, or nullptr when the key is absent or holds null.
const Json* find(const Json& object, std::string_view key);
// The value under `key`; absent or null fails the read.
const Json& require(const Json& object, std::string_view key);

void requireObject(const Json& value, std::string_view what);
std::string decodeString(const Json& value, std::string_view key);
std::int64_t decodeInteger(const Json& value, std::string_view key);
double decodeNumber(const Json& value, std::string_view key);
bool decodeBool(const Json& value, std::string_view key);
UUID decodeUUID(const Json& value, std::string_view key);
Date decodeDate(const Json& value, std::string_view key);

// Lenient reads: nullopt for a value of the wrong shape.
std::optional<std::int64_t> integerValue(const Json* value);
std::optional<bool> boolValue(const Json* value);
std::optional<std::string> stringValue(const Json* value);
std::optional<UUID> uuidValue(const Json* value);

// Writers.
Json encodeNumber(double value, std::string_view key);
inline Json encodeUUID(const UUID& id) {
    return id.uuidString();
}
inline Json encodeDate(const Date& date) {
    return date.timeIntervalSinceReferenceDate();
}
// A set of identifiers as an array of their strings in ascending order.
Json encodeUUIDSet(const std::set<UUID>& ids);
// Identifiers from an array of texts: an array holding anything but texts gives an empty set;
// texts that are not identifiers are left out.
std::set<UUID> decodeUUIDSet(const Json* value);
// A map of identifiers to identifiers from an object of texts: an object holding anything but
// texts gives an empty map; entries whose key or value is not an identifier are left out.
std::map<UUID, UUID> decodeUUIDMap(const Json* value);
Json encodeUUIDMap(const std::map<UUID, UUID>& map);

} // namespace marivolt::coding
