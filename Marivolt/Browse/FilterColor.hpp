#pragma once

#include "Platform/graphics/Color.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The browse screen's eleven colour filters; the raw value is the case name and the identity.
class FilterColor {
public:
    enum Value { red, orange, yellow, green, teal, blue, purple, pink, brown, black, white };

    constexpr FilterColor(Value value) : value_(value) {}
    // Exactly one of the lower-case raw values.
    static std::optional<FilterColor> fromRawValue(std::string_view rawValue);
    static const std::vector<FilterColor>& allCases();

    Value value() const { return value_; }
    const std::string& rawValue() const;
    const std::string& id() const { return rawValue(); }
    // The localized name (English keys: "Red", "Orange", ...).
    std::string displayName() const;
    // The chip's colour, opaque; the components are given in sRGB.
    platform::graphics::Color swatchColor() const;

    bool operator==(const FilterColor&) const = default;

private:
    Value value_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::FilterColor> {
    std::size_t operator()(const marivolt::FilterColor& color) const noexcept {
        return std::hash<std::string>()(color.rawValue());
    }
};
