#pragma once

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// A stored value as the readers see it: a JSON value, or a property list read as its JSON form
// (dictionaries as objects, arrays, strings, integers, reals and booleans; the stores only hand
// over lists that have a JSON form) without building that form first. A default Value is absent.
// It refers to the value it was made from, which must outlive it.
class Value {
public:
    using PropertyList = platform::foundation::PropertyList;

    Value() = default;
    Value(const Json& json) : json_(&json) {}
    Value(const PropertyList& list) : list_(&list) {}

    explicit operator bool() const { return json_ || list_; }
    // The property list this view reads, nullptr for a JSON value.
    const PropertyList* propertyList() const { return list_; }
    bool isNull() const;
    bool isObject() const;
    bool isArray() const;
    bool isString() const;
    bool isBoolean() const;
    bool isNumber() const;

    // Only when the value is of that kind.
    const std::string& string() const;
    bool boolean() const;
    double number() const;
    // A whole number in the signed 64-bit range (a real never is one).
    std::optional<std::int64_t> integer() const;

    // The member `key` of an object (absent when this is no object or has no such member).
    Value member(std::string_view key) const;
    bool contains(std::string_view key) const { return static_cast<bool>(member(key)); }
    // The number of members or elements.
    std::size_t size() const;

    // The members of an object / the elements of an array, in order (nothing for another kind).
    template <class F> void forEachMember(F&& f) const {
        visitMembers(const_cast<void*>(static_cast<const void*>(&f)), [](void* context, const std::string& key, Value member) {
            (*static_cast<std::remove_reference_t<F>*>(context))(key, member);
        });
    }
    template <class F> void forEachElement(F&& f) const {
        visitElements(const_cast<void*>(static_cast<const void*>(&f)), [](void* context, Value element) {
            (*static_cast<std::remove_reference_t<F>*>(context))(element);
        });
    }

private:
    // The walks behind forEachMember and forEachElement, out of line so that readers need not
    // compile the JSON library.
    void visitMembers(void* context, void (*visit)(void*, const std::string&, Value)) const;
    void visitElements(void* context, void (*visit)(void*, Value)) const;

    const Json* json_ = nullptr;
    const PropertyList* list_ = nullptr;
};

// The readers below over a Value: the same rules as over JSON.
Value find(Value object, std::string_view key);
Value require(Value object, std::string_view key);
void requireObject(Value value, std::string_view what);
std::string decodeString(Value value, std::string_view key);
std::int64_t decodeInteger(Value value, std::string_view key);
double decodeNumber(Value value, std::string_view key);
bool decodeBool(Value value, std::string_view key);
UUID decodeUUID(Value value, std::string_view key);
Date decodeDate(Value value, std::string_view key);
std::optional<std::int64_t> integerValue(Value value);
std::optional<bool> boolValue(Value value);
std::optional<std::string> stringValue(Value value);
std::optional<UUID> uuidValue(Value value);
std::set<UUID> decodeUUIDSet(Value value);
std::map<UUID, UUID> decodeUUIDMap(Value value);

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
// The same checks for the property-list form.
platform::foundation::PropertyList numberPropertyList(double value, std::string_view key);
platform::foundation::PropertyList uuidSetPropertyList(const std::set<UUID>& ids);
platform::foundation::PropertyList uuidMapPropertyList(const std::map<UUID, UUID>& map);
Json encodeUUID(const UUID& id);
Json encodeDate(const Date& date);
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
