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
inline constexpr std::string_view kTopLevelEntryKeys[] = {kAllSpacesAndDisplays, kSystemDefault};
inline constexpr std::string_view kChoiceKeys[] = {kDesktop, kIdle, kLinked};

inline const PropertyList* value(const Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

inline const Dictionary* asDictionary(const PropertyList* value) {
    return value ? value->dictionary() : nullptr;
}

inline const Dictionary* dictionaryAt(const Dictionary& dictionary, std::string_view key) {
    return asDictionary(value(dictionary, key));
}

// The dictionary under key, or an empty one when it is absent or of another type.
inline Dictionary dictionaryOrEmpty(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionaryAt(dictionary, key);
    return found ? *found : Dictionary{};
}

inline bool isLinked(const Dictionary& entry) {
    auto type = value(entry, kType);
    return type && type->string() && *type->string() == "linked";
}

inline const PropertyList* effectiveDesktop(const Dictionary& entry) {
    return value(entry, isLinked(entry) ? kLinked : kDesktop);
}

inline const PropertyList* effectiveIdle(const Dictionary& entry) {
    return value(entry, isLinked(entry) ? kLinked : kIdle);
}

inline void set(Dictionary& dictionary, std::string_view key, PropertyList value) {
    dictionary.insert_or_assign(std::string(key), std::move(value));
}

inline void erase(Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    if (it != dictionary.end()) {
        dictionary.erase(it);
    }
}

} // namespace marivolt::store_access
