/*
 * Turns sort options and rectangles into property-list strings holding JSON text and back again,
 * and hands out the one shared preferences object over the standard defaults. Encoder and decoder
 * of a type form a pair, so a change to the stored text in one needs the same change in the other.
 * Decoding yields no value for an entry that isn't a string or has the wrong shape.
 */
#include "Marivolt/Shell/AppPreferences.hpp"

#include "Platform/foundation/Json.hpp"

#include <cmath>
#include <exception>

namespace marivolt {

using platform::foundation::Json;
using platform::foundation::PropertyList;

std::optional<PropertyList> PreferenceCoding<BrowseSortOption>::encode(const BrowseSortOption& option) {
    return PropertyList(platform::foundation::writeJson(option.toJSON()));
}

std::optional<BrowseSortOption> PreferenceCoding<BrowseSortOption>::decode(const PropertyList& stored) {
    const auto* text = stored.string();
    if (!text)
        return std::nullopt;
    // A std::exception from the parser or from fromJSON becomes "no value", so a damaged entry
    // doesn't reach the reader as an exception.
    try {
        return BrowseSortOption::fromJSON(platform::foundation::parseJson(*text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PropertyList>
PreferenceCoding<platform::graphics::Rect>::encode(const platform::graphics::Rect& rect) {
    const double values[] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    // JSON has no number for NaN or infinity, so one such coordinate rejects the whole rectangle.
    for (double value : values) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    const Json json = Json::array(
        {Json::array({rect.origin.x, rect.origin.y}), Json::array({rect.size.width, rect.size.height})});
    return PropertyList(platform::foundation::writeJson(json));
}

std::optional<platform::graphics::Rect>
PreferenceCoding<platform::graphics::Rect>::decode(const PropertyList& stored) {
    const auto* text = stored.string();
    if (!text)
        return std::nullopt;
    const auto json = platform::foundation::tryParseJson(*text);
    // Accepts integers as well as fractions: [10, 20.5] gives 10.0 and 20.5, while [10] or ["10",
    // 20] gives none.
    auto pair = [](const Json& value) -> std::optional<std::pair<double, double>> {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
            return std::nullopt;
        return std::pair{value[0].get<double>(), value[1].get<double>()};
    };
    if (!json || !json->is_array() || json->size() != 2)
        return std::nullopt;
    const auto origin = pair((*json)[0]);
    const auto size = pair((*json)[1]);
    if (!origin || !size)
        return std::nullopt;
    return platform::graphics::Rect(origin->first, origin->second, size->first, size->second);
}

AppPreferences& AppPreferences::shared() {
    // Built at the first call; C++ guarantees a single construction even when threads race here.
    static AppPreferences preferences(UserDefaults::standard());
    return preferences;
}

AppPreferences::AppPreferences(UserDefaults suite) : suite_(std::move(suite)) {}

} // namespace marivolt
