/*
 * Null-tolerant lookups over property-list dictionaries, with the key and value strings that go
 * with them. The readers build on value, which finds a key and hands back a pointer into the
 * caller's dictionary; the typed readers narrow that pointer or give null. An entry's type then
 * decides whether its desktop and idle values come from one linked value or from two separate
 * ones. Writes go through set and erase, which change the dictionary in place.
 */
#pragma once

#include "Platform/foundation/PropertyList.hpp"

#include <string_view>

// Tolerant accessors shared by the store functions: a missing key and a value of another type
// both read as null.
namespace marivolt::store_access {

using platform::foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

inline constexpr std::string_view kAllSpacesAndDisplays = "AllSpacesAndDisplays";
inline constexpr std::string_view kSystemDefault = "SystemDefault";
inline constexpr std::string_view kDisplays = "Displays";
inline constexpr std::string_view kSpaces = "Spaces";
inline constexpr std::string_view kDefault = "Default";
inline constexpr std::string_view kType = "Type";
inline constexpr std::string_view kLinked = "Linked";
inline constexpr std::string_view kDesktop = "Desktop";
inline constexpr std::string_view kIdle = "Idle";
inline constexpr std::string_view kContent = "Content";
inline constexpr std::string_view kChoices = "Choices";
inline constexpr std::string_view kProvider = "Provider";
inline constexpr std::string_view kFiles = "Files";
inline constexpr std::string_view kConfiguration = "Configuration";
inline constexpr std::string_view kEncodedOptionValues = "EncodedOptionValues";
inline constexpr std::string_view kShuffle = "Shuffle";
inline constexpr std::string_view kLastSet = "LastSet";
inline constexpr std::string_view kLastUse = "LastUse";
inline constexpr std::string_view kAssetID = "assetID";
inline constexpr std::string_view kValues = "values";
// The literal string the store holds where it has no value.
inline constexpr std::string_view kNull = "$null";
inline constexpr std::string_view kIndividual = "individual";
inline constexpr std::string_view kLinkedType = "linked";
inline constexpr std::string_view kDesktopType = "desktop";
inline constexpr std::string_view kAerialsProvider = "com.apple.wallpaper.choice.aerials";
inline constexpr std::string_view kDefaultProvider = "default";
inline constexpr std::string_view kTopLevelEntryKeys[] = {kAllSpacesAndDisplays, kSystemDefault};
inline constexpr std::string_view kChoiceKeys[] = {kDesktop, kIdle, kLinked};

// The result points at the stored value, so it must not outlive the dictionary or the removal of
// that key.
inline const PropertyList* value(const Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// Takes null so that it can be chained straight onto value without a check in between.
inline const Dictionary* asDictionary(const PropertyList* value) {
    return value ? value->dictionary() : nullptr;
}

inline const Dictionary* dictionaryAt(const Dictionary& dictionary, std::string_view key) {
    return asDictionary(value(dictionary, key));
}

inline const std::string* stringAt(const Dictionary& dictionary, std::string_view key) {
    auto found = value(dictionary, key);
    return found ? found->string() : nullptr;
}

inline const PropertyList::Array* arrayAt(const Dictionary& dictionary, std::string_view key) {
    auto found = value(dictionary, key);
    return found ? found->array() : nullptr;
}

// The dictionary under key, or an empty one when it is absent or of another type.
inline Dictionary dictionaryOrEmpty(const Dictionary& dictionary, std::string_view key) {
    // The result is a copy: an edit reaches the parent only once it is stored back with set.
    auto found = dictionaryAt(dictionary, key);
    return found ? *found : Dictionary{};
}

// The comparison is exact, and a missing type or one that is not a string counts as not linked.
inline bool isLinked(const Dictionary& entry) {
    auto type = value(entry, kType);
    return type && type->string() && *type->string() == "linked";
}

// A linked entry that lacks its Linked value gives null; its Desktop value is not tried instead.
inline const PropertyList* effectiveDesktop(const Dictionary& entry) {
    return value(entry, isLinked(entry) ? kLinked : kDesktop);
}

// For a linked entry this is the same pointer that effectiveDesktop returns.
inline const PropertyList* effectiveIdle(const Dictionary& entry) {
    return value(entry, isLinked(entry) ? kLinked : kIdle);
}

// Overwrites whatever the key held, even a value of another type.
inline void set(Dictionary& dictionary, std::string_view key, PropertyList value) {
    dictionary.insert_or_assign(std::string(key), std::move(value));
}

inline void erase(Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    // An absent key is left alone, since erasing the end iterator is undefined.
    if (it != dictionary.end()) {
        dictionary.erase(it);
    }
}

} // namespace marivolt::store_access
