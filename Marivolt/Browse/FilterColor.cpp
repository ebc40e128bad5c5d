/*
 * Maps the colour filters to their stored names, shown names and swatch components through one
 * table indexed by the enumerator. Lookup by text goes the other way, comparing the raw value of
 * each case in turn, so a colour has to be in both the table and allCases to be found.
 */
#include "Marivolt/Browse/FilterColor.hpp"

#include "Marivolt/Model/ModelStrings.hpp"

#include <array>

namespace marivolt {

namespace {

struct Entry {
    std::string rawValue;
    std::string displayName;
    double red, green, blue;
};

// Rows follow the order of the enumerators: teal has the value 4 and reads the fifth row. The
// components run from 0 to 1, and black and white stop short of both ends, at 0.15 and 0.9.
const std::array<Entry, 11>& entries() {
    static const std::array<Entry, 11> table{{
        {"red", "Red", 0.9, 0.2, 0.2},
        {"orange", "Orange", 1.0, 0.6, 0.0},
        {"yellow", "Yellow", 1.0, 0.9, 0.0},
        {"green", "Green", 0.2, 0.8, 0.3},
        {"teal", "Teal", 0.0, 0.7, 0.7},
        {"blue", "Blue", 0.2, 0.4, 0.9},
        {"purple", "Purple", 0.7, 0.3, 0.9},
        {"pink", "Pink", 1.0, 0.4, 0.7},
        {"brown", "Brown", 0.6, 0.4, 0.2},
        {"black", "Black", 0.15, 0.15, 0.15},
        {"white", "White", 0.9, 0.9, 0.9},
    }};
    return table;
}

} // namespace

std::optional<FilterColor> FilterColor::fromRawValue(std::string_view rawValue) {
    for (const auto color : allCases()) {
        if (color.rawValue() == rawValue)
            return color;
    }
    return std::nullopt;
}

const std::vector<FilterColor>& FilterColor::allCases() {
    static const std::vector<FilterColor> cases{red,    orange, yellow, green, teal, blue,
                                                purple, pink,   brown,  black, white};
    return cases;
}

const std::string& FilterColor::rawValue() const {
    return entries()[value_].rawValue;
}

std::string FilterColor::displayName() const {
    return localizedModelString(entries()[value_].displayName);
}

platform::graphics::Color FilterColor::swatchColor() const {
    const Entry& entry = entries()[value_];
    return platform::graphics::Color::sRGB(entry.red, entry.green, entry.blue, 1.0);
}

} // namespace marivolt
