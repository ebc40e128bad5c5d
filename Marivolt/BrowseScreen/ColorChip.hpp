#pragma once

// One colour choice of the browse filter popover: a 12-point swatch of the colour and its name in
// the same capsule as a text chip. Its help text is "Filter by <name> tones", the name lower-cased
// for the current locale.

#include "Marivolt/Browse/FilterColor.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <string>

namespace marivolt {

struct ColorChip : platform::declarative::View<ColorChip> {
    FilterColor color;
    bool isSelected = false;
    std::function<void()> action;

    ColorChip(FilterColor color, bool isSelected, std::function<void()> action)
        : color(color), isSelected(isSelected), action(std::move(action)) {}

    // The help text, localized.
    static std::string helpText(FilterColor color);
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
