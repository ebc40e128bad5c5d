/*
 * Reads and writes the basic values from which the configuration records are built, over JSON
 * directly or through Value, which views either JSON or a property list. The strict readers throw
 * an error that names the key, while the lenient ones give nullopt or an empty collection. Both
 * families follow the same rules, so a change to a reader over JSON needs the same change in its
 * Value counterpart. Writers of floating-point numbers refuse values that are not finite.
 */
#include "Marivolt/Model/ModelCoding.hpp"

#include "Platform/foundation/Json.hpp"

#include <cmath>

namespace marivolt::coding {

void fail(const std::string& message) {
    throw DecodingError(message);
}

const Json* find(const Json& object, std::string_view key) {
    // Anything but an object answers as if the key were absent, so callers may look up a key
    // before checking the shape.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    // Null counts as absent here, which makes require() reject {"key": null} just as it rejects
    // {}.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json& require(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    if (!value)
        fail("No value associated with key \"" + std::string(key) + "\".");
    // fail() does not return, so the pointer is not null here.
    return *value;
}

void requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        fail("Expected to decode " + std::string(what) + " from an object.");
}

namespace {
// Being noreturn, it lets decodeInteger end on this call without a return statement.
[[noreturn]] void mismatch(std::string_view key, std::string_view type) {
    fail("Expected " + std::string(type) + " value for key \"" + std::string(key) + "\".");
}
} // namespace

std::string decodeString(const Json& value, std::string_view key) {
    if (!value.is_string())
        mismatch(key, "a string");
    return value.get<std::string>();
}

std::int64_t decodeInteger(const Json& value, std::string_view key) {
    if (auto integer = integerValue(&value))
        return *integer;
    mismatch(key, "an integer");
}

double decodeNumber(const Json& value, std::string_view key) {
    if (!value.is_number())
        mismatch(key, "a number");
    return value.get<double>();
}

bool decodeBool(const Json& value, std::string_view key) {
    if (!value.is_boolean())
        mismatch(key, "a boolean");
    return value.get<bool>();
}

UUID decodeUUID(const Json& value, std::string_view key) {
    if (!value.is_string())
        mismatch(key, "a UUID string");
    // A string that does not parse gets its own message, separate from the one for a value of
    // another type.
    auto id = UUID::fromString(value.get_ref<const std::string&>());
    if (!id)
        fail("Attempted to decode UUID from invalid UUID string for key \"" + std::string(key) + "\".");
    return *id;
}

Date decodeDate(const Json& value, std::string_view key) {
    // The number is a count of seconds from the start of 2001 UTC, so 86400 reads as 2 January
    // 2001.
    return Date(decodeNumber(value, key));
}

std::optional<std::int64_t> integerValue(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_number_integer()) {
        // The library also reports unsigned numbers as integers. One above INT64_MAX, such as
        // 9223372036854775808, would turn negative in the conversion below, so it is refused. A
        // real such as 2.0 does not get this far.
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value->get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<bool> boolValue(const Json* value) {
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> stringValue(const Json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<UUID> uuidValue(const Json* value) {
    auto text = stringValue(value);
    if (!text)
        return std::nullopt;
    // Text that is not an identifier gives nullopt too, so the caller cannot tell it from a
    // missing value.
    return UUID::fromString(*text);
}

Json encodeUUID(const UUID& id) {
    return id.uuidString();
}

Json encodeDate(const Date& date) {
    return date.timeIntervalSinceReferenceDate();
}

Json encodeNumber(double value, std::string_view key) {
    // JSON has no spelling for NaN or infinity, and the library would write null, which the
    // readers here treat as an absent key. Throwing stops the value from being lost silently.
    if (!std::isfinite(value))
        throw EncodingError("Unable to encode the non-finite number under key \"" + std::string(key) + "\".");
    return value;
}

platform::foundation::PropertyList numberPropertyList(double value, std::string_view key) {
    if (!std::isfinite(value))
        throw EncodingError("Unable to encode the non-finite number under key \"" + std::string(key) + "\".");
    return value;
}

platform::foundation::PropertyList uuidSetPropertyList(const std::set<UUID>& ids) {
    platform::foundation::PropertyList::Array array;
    array.reserve(ids.size());
    for (const auto& id : ids)
        array.emplace_back(id.uuidString());
    return array;
}

platform::foundation::PropertyList uuidMapPropertyList(const std::map<UUID, UUID>& map) {
    platform::foundation::PropertyList::Dictionary dictionary;
    // Distinct identifiers have distinct strings, so emplace drops no entry.
    for (const auto& [from, to] : map)
        dictionary.emplace(from.uuidString(), to.uuidString());
    return dictionary;
}

Json encodeUUIDSet(const std::set<UUID>& ids) {
    // The set is ordered by bytes, which is the order of the upper-case strings.
    Json array = Json::array();
    // Starting from an explicit array makes an empty set come out as [] and not as null.
    for (const auto& id : ids)
        array.push_back(id.uuidString());
    return array;
}

std::set<UUID> decodeUUIDSet(const Json* value) {
    std::set<UUID> result;
    if (!value || !value->is_array())
        return result;
    // The whole array is checked before anything is converted: one number among the texts empties
    // the result, whereas a text that is no identifier is merely skipped below. The check also
    // means get_ref, which throws on a value that is not a string, meets only strings.
    for (const auto& element : *value)
        if (!element.is_string())
            return {};
    for (const auto& element : *value)
        if (auto id = UUID::fromString(element.get_ref<const std::string&>()))
            result.insert(*id);
    return result;
}

std::map<UUID, UUID> decodeUUIDMap(const Json* value) {
    std::map<UUID, UUID> result;
    if (!value || !value->is_object())
        return result;
    for (const auto& [key, element] : value->items())
        if (!element.is_string())
            return {};
    for (const auto& [key, element] : value->items()) {
        auto from = UUID::fromString(key);
        auto to = UUID::fromString(element.get_ref<const std::string&>());
        // When two keys spell the same identifier, for instance in different letter case, emplace
        // keeps the entry met first.
        if (from && to)
            result.emplace(*from, *to);
    }
    return result;
}

bool Value::isNull() const {
    // Only the JSON form can be null here; an absent Value and a property list both answer false.
    return json_ && json_->is_null();
}
bool Value::isObject() const {
    // With neither pointer set, the right-hand side is false, so an absent Value is of no kind.
    // The other kind checks work the same way, which lets readers test a missing member without a
    // separate check.
    return json_ ? json_->is_object() : list_ && list_->dictionary();
}
bool Value::isArray() const {
    return json_ ? json_->is_array() : list_ && list_->array();
}
bool Value::isString() const {
    return json_ ? json_->is_string() : list_ && list_->string();
}
bool Value::isBoolean() const {
    return json_ ? json_->is_boolean() : list_ && list_->type() == PropertyList::Type::Boolean;
}
bool Value::isNumber() const {
    return json_ ? json_->is_number()
                 : list_ && (list_->type() == PropertyList::Type::Integer ||
                             list_->type() == PropertyList::Type::Real);
}

const std::string& Value::string() const {
    // The caller must have seen isString() return true. For a property list the pointer is
    // dereferenced without a check, and an absent Value has no list at all. boolean() and number()
    // rest on their own kind checks in the same way.
    return json_ ? json_->get_ref<const std::string&>() : *list_->string();
}
bool Value::boolean() const {
    return json_ ? json_->get<bool>() : *list_->boolean();
}
double Value::number() const {
    if (json_)
        return json_->get<double>();
    // Integers and reals are separate types in a property list, so the integer is tried first and
    // real() is read only when there is none. Whole numbers beyond 2^53 may be rounded when they
    // become a double.
    if (auto integer = list_->integer())
        return static_cast<double>(*integer);
    return *list_->real();
}

// The callable travels as an untyped pointer with a plain function that casts it back, so it has
// to live only for the duration of this call. Each visited Value points into the stored data and
// must not outlive it.
void Value::visitMembers(void* context, void (*visit)(void*, const std::string&, Value)) const {
    if (json_) {
        if (json_->is_object())
            for (auto it = json_->begin(); it != json_->end(); ++it)
                visit(context, it.key(), Value(it.value()));
    } else if (list_) {
        if (const auto* dictionary = list_->dictionary())
            for (const auto& [key, member] : *dictionary)
                visit(context, key, Value(member));
    }
}

void Value::visitElements(void* context, void (*visit)(void*, Value)) const {
    if (json_) {
        if (json_->is_array())
            for (const auto& element : *json_)
                visit(context, Value(element));
    } else if (list_) {
        if (const auto* array = list_->array())
            for (const auto& element : *array)
                visit(context, Value(element));
    }
}

std::optional<std::int64_t> Value::integer() const {
    // The JSON branch goes through integerValue so that both forms keep to the signed 64-bit
    // range.
    if (json_)
        return integerValue(json_);
    if (list_)
        return list_->integer();
    return std::nullopt;
}

Value Value::member(std::string_view key) const {
    if (json_) {
        if (!json_->is_object())
            return {};
        auto it = json_->find(key);
        // A member holding null is returned as a present Value, so contains() is true for it. The
        // free function find() is the one that turns null into absent.
        return it == json_->end() ? Value() : Value(*it);
    }
    if (list_) {
        if (const auto* member = list_->find(key))
            return Value(*member);
    }
    return {};
}

std::size_t Value::size() const {
    if (json_)
        return json_->size();
    if (list_) {
        if (const auto* dictionary = list_->dictionary())
            return dictionary->size();
        if (const auto* array = list_->array())
            return array->size();
    }
    return 0;
}

Value find(Value object, std::string_view key) {
    Value value = object.member(key);
    // From here on, absent and null look the same to the caller, as in the JSON overload.
    return value.isNull() ? Value() : value;
}

Value require(Value object, std::string_view key) {
    Value value = find(object, key);
    if (!value)
        fail("No value associated with key \"" + std::string(key) + "\".");
    return value;
}

void requireObject(Value value, std::string_view what) {
    if (!value.isObject())
        fail("Expected to decode " + std::string(what) + " from an object.");
}

std::string decodeString(Value value, std::string_view key) {
    // An absent Value fails this check as well, so a missing value is reported as a type mismatch
    // unless require() was called first.
    if (!value.isString())
        mismatch(key, "a string");
    return value.string();
}

std::int64_t decodeInteger(Value value, std::string_view key) {
    // A real is refused even when it is whole, so 3.0 does not pass as 3.
    if (auto integer = value.integer())
        return *integer;
    mismatch(key, "an integer");
}

double decodeNumber(Value value, std::string_view key) {
    if (!value.isNumber())
        mismatch(key, "a number");
    return value.number();
}

bool decodeBool(Value value, std::string_view key) {
    if (!value.isBoolean())
        mismatch(key, "a boolean");
    return value.boolean();
}

UUID decodeUUID(Value value, std::string_view key) {
    if (!value.isString())
        mismatch(key, "a UUID string");
    auto id = UUID::fromString(value.string());
    if (!id)
        fail("Attempted to decode UUID from invalid UUID string for key \"" + std::string(key) + "\".");
    return *id;
}

Date decodeDate(Value value, std::string_view key) {
    return Date(decodeNumber(value, key));
}

std::optional<std::int64_t> integerValue(Value value) {
    // Nullopt covers an absent value, another type and an integer out of range alike.
    return value ? value.integer() : std::nullopt;
}

std::optional<bool> boolValue(Value value) {
    if (!value.isBoolean())
        return std::nullopt;
    return value.boolean();
}

std::optional<std::string> stringValue(Value value) {
    if (!value.isString())
        return std::nullopt;
    return value.string();
}

std::optional<UUID> uuidValue(Value value) {
    if (!value.isString())
        return std::nullopt;
    return UUID::fromString(value.string());
}

std::set<UUID> decodeUUIDSet(Value value) {
    std::set<UUID> result;
    if (!value.isArray())
        return result;
    bool allTexts = true;
    // The walk cannot be stopped from inside the callable, so the flag carries the verdict: once
    // false it stays false, and the remaining elements are visited without effect.
    value.forEachElement([&](Value element) { allTexts = allTexts && element.isString(); });
    if (!allTexts)
        return result;
    value.forEachElement([&](Value element) {
        // Calling string() unchecked relies on the pass above having found nothing but strings.
        if (auto id = UUID::fromString(element.string()))
            result.insert(*id);
    });
    return result;
}

std::map<UUID, UUID> decodeUUIDMap(Value value) {
    std::map<UUID, UUID> result;
    if (!value.isObject())
        return result;
    bool allTexts = true;
    value.forEachMember(
        [&](const std::string&, Value element) { allTexts = allTexts && element.isString(); });
    // One value that is not a string discards the whole map, while a malformed identifier costs
    // only its own entry.
    if (!allTexts)
        return result;
    value.forEachMember([&](const std::string& key, Value element) {
        auto from = UUID::fromString(key);
        auto to = UUID::fromString(element.string());
        // Both sides must parse; for keys that name the same identifier the first entry stays.
        if (from && to)
            result.emplace(*from, *to);
    });
    return result;
}

Json encodeUUIDMap(const std::map<UUID, UUID>& map) {
    // An empty map is written as {} and not as null, so a reader still finds an object.
    Json object = Json::object();
    for (const auto& [from, to] : map)
        object[from.uuidString()] = to.uuidString();
    return object;
}

} // namespace marivolt::coding
