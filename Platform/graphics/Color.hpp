#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::graphics {

enum class ColorSpace {
    sRGB,       // gamma-encoded sRGB, the default
    linearSRGB, // sRGB primaries, linear light
    displayP3,  // Display P3 primaries with the sRGB transfer curve
};

// The sRGB transfer curve and its inverse, for one component (values outside 0...1 keep their
// sign and follow the extended curve).
double srgbToLinear(double component);
double linearToSrgb(double component);

// A colour: three components in `colorSpace` (nominally 0...1) and an alpha 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    ColorSpace colorSpace = ColorSpace::sRGB;

    bool operator==(const Color&) const = default;

    static constexpr Color sRGB(double r, double g, double b, double a = 1) {
        return {r, g, b, a, ColorSpace::sRGB};
    }
    static constexpr Color white() { return sRGB(1, 1, 1); }
    static constexpr Color black() { return sRGB(0, 0, 0); }
    static constexpr Color clear() { return sRGB(0, 0, 0, 0); }

    // The same colour expressed in another space (components may leave 0...1 for colours that
    // the target space cannot show).
    Color converted(ColorSpace target) const;

    // "#RRGGBB" or "#RRGGBBAA" (the "#" optional, either case) as an sRGB colour; none otherwise.
    static std::optional<Color> fromHex(std::string_view text);
    // "#RRGGBB" of the sRGB form, each component clamped to 0...1 and rounded.
    std::string hexString() const;
};

} // namespace platform::graphics
