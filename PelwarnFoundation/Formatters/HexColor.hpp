#pragma once

#include "Platform/graphics/Color.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelwarn {

// Six upper-case hexadecimal digits RRGGBB of the first three components (alpha ignored): each
// component is clamped to 0...1, multiplied by 255 in single precision and rounded half away from
// zero. Fewer than three components give nothing.
std::optional<std::string> hexColorString(std::span<const float> components);

// Colour operations (on the graphics stand-in's colour type).
struct ColorHex {
    // A copy converted to linear sRGB.
    static std::optional<platform::graphics::Color> linearSRGBColor(const platform::graphics::Color& color);
    // Red, green, blue and alpha of the linear sRGB copy.
    static std::optional<std::array<float, 4>> linearComponents(const platform::graphics::Color& color);
    // The colour's own components (no conversion) as RRGGBB.
    static std::optional<std::string> hexString(const platform::graphics::Color& color);
    // Upper-cases the text and keeps only hexadecimal digits; nothing left gives nothing. Eight
    // digits are RRGGBBAA; otherwise fewer than six are repeated to fill six, the first six are
    // kept and "FF" is appended: "ABC" is ABCABCFF, "F" is FFFFFFFF. Each byte over 255 gives a
    // component of an sRGB colour.
    static std::optional<platform::graphics::Color> fromHex(std::string_view text);
};

} // namespace pelwarn
