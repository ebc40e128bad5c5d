#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <memory>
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
//
// A container made with `shared` keeps its members in one immutable object that every copy of it
// shares (a copy costs one reference count, and two copies compare equal at once). Changing one
// through the non-const accessors first gives that value a copy of its own, so sharing never shows
// except in `sharedIdentity`, which writers use to recognise a container they met before.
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

    // A container whose members every copy shares.
    static PropertyList shared(Dictionary value) {
        PropertyList list;
        list.value_ = std::make_shared<const Dictionary>(std::move(value));
        return list;
    }
    static PropertyList shared(Array value) {
        PropertyList list;
        list.value_ = std::make_shared<const Array>(std::move(value));
        return list;
    }
    // The members' object of a shared container (the same for every copy of it, and for no other
    // container while one of them lives), or nullptr.
    const void* sharedIdentity() const {
        if (const auto* d = std::get_if<SharedDictionary>(&value_))
            return d->get();
        if (const auto* a = std::get_if<SharedArray>(&value_))
            return a->get();
        return nullptr;
    }

    Type type() const {
        const std::size_t index = value_.index();
        if (index == sharedDictionaryIndex)
            return Type::Dictionary;
        if (index == sharedArrayIndex)
            return Type::Array;
        return static_cast<Type>(index);
    }
    static const char* typeName(Type type);

    // The value as that type, or nullptr / nullopt when it is another type. The non-const forms
    // of a shared container first give this value its own copy of the members.
    const Dictionary* dictionary() const {
        if (const auto* d = std::get_if<SharedDictionary>(&value_))
            return d->get();
        return std::get_if<Dictionary>(&value_);
    }
    Dictionary* dictionary() {
        if (const auto* d = std::get_if<SharedDictionary>(&value_))
            value_ = Dictionary(**d);
        return std::get_if<Dictionary>(&value_);
    }
    const Array* array() const {
        if (const auto* a = std::get_if<SharedArray>(&value_))
            return a->get();
        return std::get_if<Array>(&value_);
    }
    Array* array() {
        if (const auto* a = std::get_if<SharedArray>(&value_))
            value_ = Array(**a);
        return std::get_if<Array>(&value_);
    }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    std::optional<std::int64_t> integer() const { return get<std::int64_t>(); }
    std::optional<double> real() const { return get<double>(); }
    std::optional<bool> boolean() const { return get<bool>(); }
    const foundation::Data* data() const { return std::get_if<foundation::Data>(&value_); }
    std::optional<foundation::Date> date() const { return get<foundation::Date>(); }

    // A dictionary member, or nullptr (also when this is not a dictionary).
    const PropertyList* find(std::string_view key) const;

    bool operator==(const PropertyList& other) const;

private:
    using SharedDictionary = std::shared_ptr<const Dictionary>;
    using SharedArray = std::shared_ptr<const Array>;
    static constexpr std::size_t sharedDictionaryIndex = 8;
    static constexpr std::size_t sharedArrayIndex = 9;

    template <class T> std::optional<T> get() const {
        if (auto p = std::get_if<T>(&value_))
            return *p;
        return std::nullopt;
    }
    // The order of the first alternatives follows Type; the shared containers come last.
    std::variant<Dictionary, Array, std::string, std::int64_t, double, bool, foundation::Data,
                 foundation::Date, SharedDictionary, SharedArray>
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
