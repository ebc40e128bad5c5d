#pragma once

// The stored form of a record kept as JSON text, apart from PreferenceKey.hpp because it needs the
// JSON library: a header that gives a record this form declares its PreferenceCoding and defines
// the members in a source file through this template.

#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/foundation/Json.hpp"

#include <exception>
#include <optional>

namespace marivolt {

// A record kept as the JSON text of its toJSON() (compact, keys in the record's order).
template <class T> struct JsonTextPreferenceCoding {
    static std::optional<platform::foundation::PropertyList> encode(const T& value) {
        try {
            return platform::foundation::PropertyList(platform::foundation::writeJson(value.toJSON()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    static std::optional<T> decode(const platform::foundation::PropertyList& stored) {
        const auto* text = stored.string();
        if (!text)
            return std::nullopt;
        try {
            return T::fromJSON(platform::foundation::parseJson(*text));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace marivolt
