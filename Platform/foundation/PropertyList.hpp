#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::foundation {

class PropertyListError : public std::runtime_error {
public:
    explicit PropertyListError(const std::string& message) : std::runtime_error(message) {}
};

enum class PropertyListFormat { Binary, XML };

// One property-list value: dictionary, array, string, integer, real, boolean, data or date.
// Equality is deep; dictionaries compare without regard to key order, and an integer never
// equals a real or a boolean.
class PropertyList {
public:
    using Dictionary = std::map<std::string, PropertyList, std::less<>>;
    using Array = std::vector<PropertyList>;
    enum class Type { Dictionary, Array, String, Integer, Real, Boolean, Data, Date };

    // An empty dictionary.
    PropertyList() : value_(Dictionary{}) {}
    PropertyList(Dictionary value) : value_(std::move(value)) {}
    PropertyList(Array value) : value_(std::move(value)) {}
    PropertyList(std::string value) : value_(std::move(value)) {}
    PropertyList(const char* value) : value_(std::string(value)) {}
    PropertyList(bool value) : value_(value) {}
    PropertyList(double value) : value_(value) {}
    PropertyList(foundation::Data value) : value_(std::move(value)) {}
    PropertyList(foundation::Date value) : value_(value) {}
    // Every integer type but bool is an integer (int64 range).
    template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>) PropertyList(T value)
        : value_(static_cast<std::int64_t>(value)) {}

    Type type() const { return static_cast<Type>(value_.index()); }
    static const char* typeName(Type type);

    // The value as that type, or nullptr / nullopt when it is another type.
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    Array* array() { return std::get_if<Array>(&value_); }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    std::optional<std::int64_t> integer() const { return get<std::int64_t>(); }
    std::optional<double> real() const { return get<double>(); }
    std::optional<bool> boolean() const { return get<bool>(); }
    const foundation::Data* data() const { return std::get_if<foundation::Data>(&value_); }
    std::optional<foundation::Date> date() const { return get<foundation::Date>(); }

    // A dictionary member, or nullptr (also when this is not a dictionary).
    const PropertyList* find(std::string_view key) const;

    bool operator==(const PropertyList&) const = default;

private:
    template <class T> std::optional<T> get() const {
        if (auto p = std::get_if<T>(&value_))
            return *p;
        return std::nullopt;
    }
    // The order of the alternatives follows Type.
    std::variant<Dictionary, Array, std::string, std::int64_t, double, bool, foundation::Data,
                 foundation::Date>
        value_;
};

// Reading detects the format (binary "bplist00" or XML). Malformed input, nesting deeper than
// 512 levels, and UID values throw PropertyListError.
PropertyList readPropertyList(const Data& bytes, PropertyListFormat* detected = nullptr);

// What a binary property list may expand to once read. The default value limit (every key and
// value counts, shared ones as often as they are referred to) is several times what the system's
// largest lists hold: the wallpaper store index of six displays and a hundred spaces is 33,000
// values in 195 KB, and an IPC frame (128 KiB) cannot reach 131,072 without sharing containers.
// A hostile list of shared references thus costs at most tens of megabytes and milliseconds.
struct BinaryPropertyListLimits {
    int maximumDepth = 512;
    std::uint64_t maximumValues = 250'000;
    std::uint64_t maximumObjects = UINT64_MAX;
};

// The check readPropertyList makes before the library reads a binary list, for readers that hand
// the bytes to the library themselves: the trailer, the offsets and references must be in range,
// there may be no cycle, the nesting and the tree that shared references expand to must stay
// within the limits, and no string may hold NUL. Throws PropertyListError.
void checkBinaryPropertyList(std::span<const std::uint8_t> bytes, const BinaryPropertyListLimits& limits);

// Writing throws PropertyListError for what the formats cannot hold: text that is not UTF-8 or
// holds NUL (and, in XML, other control characters than tab, line feed and carriage return),
// dates outside 1933-2069 (the range the underlying library can write) and non-finite reals in XML.
// XML dates carry whole seconds; binary dates keep microseconds.
Data writePropertyList(const PropertyList& value, PropertyListFormat format);

// JSON bridge. Booleans, integers and reals stay apart both ways. Dates become numbers of
// seconds since 2001 and data becomes base64 strings (so they come back as reals and strings).
// JSON null has no property-list form and throws PropertyListError, as do non-finite reals.
Json propertyListToJson(const PropertyList& value);
PropertyList jsonToPropertyList(const Json& value);

} // namespace platform::foundation
