#pragma once

// The system's named colours, one value for the light and one for the dark appearance (and a
// stronger one of each where the user asked for increased contrast). Text and control colours
// of the screens resolve through this table, so one place decides the look of both schemes.

#include "Platform/graphics/Color.hpp"

#include <optional>
#include <string_view>

namespace platform::ui {

enum class SystemColor {
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    controlAccent,
    controlText,
    disabledControlText,
    windowBackground,
    underPageBackground,
    controlBackground,
    textBackground,
    alternatingContentBackground0,
    alternatingContentBackground1,
    selectedContentBackground,
    unemphasizedSelectedContentBackground,
    selectedText,
    separator,
    gridLine,
    shadow,
    systemRed,
    systemOrange,
    systemYellow,
    systemGreen,
    systemMint,
    systemTeal,
    systemCyan,
    systemBlue,
    systemIndigo,
    systemPurple,
    systemPink,
    systemBrown,
    systemGray,
    headerText,
    keyboardFocusIndicator,
    quinaryLabel,
};

struct SystemColorValue {
    graphics::Color light;
    graphics::Color dark;
};

/// The light and dark values of a named colour.
SystemColorValue systemColorValue(SystemColor color, bool increasedContrast = false);
/// The value for one appearance.
graphics::Color systemColor(SystemColor color, bool dark, bool increasedContrast = false);
/// The colour's name as the other platform spells it ("labelColor", "systemRedColor", ...).
std::string_view systemColorName(SystemColor color);
std::optional<SystemColor> systemColorNamed(std::string_view name);
/// Every named colour, in declaration order.
const SystemColor* allSystemColors(std::size_t& count);

} // namespace platform::ui
