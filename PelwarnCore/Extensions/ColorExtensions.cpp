/*
 * Turns settings or a declarative environment into a named appearance, and reads, builds and
 * shifts colours by hue, saturation and brightness. A shift converts to Display P3, splits the
 * colour with hsbaComponents, moves the parts and rebuilds it with colorWithHSB; the caps use the
 * same pair without converting. A failed conversion shows up as non-finite components, which the
 * converting functions test for before going on. The layer and cursor helpers stand apart from
 * this.
 */
#include "PelwarnCore/Extensions/ColorExtensions.hpp"

#include "Platform/declarative/Appearance.hpp"

#include <algorithm>
#include <cmath>

namespace pelwarn {

using platform::graphics::ColorSpace;

std::string_view appearanceNameString(AppearanceName name) {
    switch (name) {
    case AppearanceName::aqua:
        return "NSAppearanceNameAqua";
    case AppearanceName::darkAqua:
        return "NSAppearanceNameDarkAqua";
    case AppearanceName::vibrantLight:
        return "NSAppearanceNameVibrantLight";
    case AppearanceName::vibrantDark:
        return "NSAppearanceNameVibrantDark";
    case AppearanceName::accessibilityHighContrastAqua:
        return "NSAppearanceNameAccessibilityHighContrastAqua";
    case AppearanceName::accessibilityHighContrastDarkAqua:
        return "NSAppearanceNameAccessibilityHighContrastDarkAqua";
    case AppearanceName::accessibilityHighContrastVibrantLight:
        return "NSAppearanceNameAccessibilityHighContrastVibrantLight";
    case AppearanceName::accessibilityHighContrastVibrantDark:
        return "NSAppearanceNameAccessibilityHighContrastVibrantDark";
    }
    return "NSAppearanceNameAqua";
}

bool Appearance::usesDarkColors() const {
    switch (name) {
    case AppearanceName::darkAqua:
    case AppearanceName::vibrantDark:
    case AppearanceName::accessibilityHighContrastDarkAqua:
    case AppearanceName::accessibilityHighContrastVibrantDark:
        return true;
    default:
        return false;
    }
}

bool Appearance::usesIncreasedContrast() const {
    switch (name) {
    case AppearanceName::accessibilityHighContrastAqua:
    case AppearanceName::accessibilityHighContrastDarkAqua:
    case AppearanceName::accessibilityHighContrastVibrantLight:
    case AppearanceName::accessibilityHighContrastVibrantDark:
        return true;
    default:
        return false;
    }
}

namespace {

// The appearanceFor overloads all end here, so they agree on the mapping. It gives one of four
// names, never a vibrant one.
Appearance appearanceOf(bool dark, bool increasedContrast) {
    if (increasedContrast) {
        return {dark ? AppearanceName::accessibilityHighContrastDarkAqua
                     : AppearanceName::accessibilityHighContrastAqua};
    }
    return {dark ? AppearanceName::darkAqua : AppearanceName::aqua};
}

} // namespace

Appearance appearanceFor(const platform::system::AppearanceSettings& settings) {
    return appearanceOf(settings.dark, settings.increaseContrast);
}

Appearance appearanceFor(const platform::declarative::EnvironmentValues& environment) {
    using namespace platform::declarative;
    return appearanceOf(colorScheme(environment) == ColorScheme::dark,
                        colorSchemeContrast(environment) == ColorSchemeContrast::increased);
}

Appearance appearanceFor(platform::declarative::ColorScheme scheme,
                         platform::declarative::ColorSchemeContrast contrast) {
    using namespace platform::declarative;
    return appearanceOf(scheme == ColorScheme::dark, contrast == ColorSchemeContrast::increased);
}

Appearance currentAppearance() {
    return appearanceFor(platform::declarative::SystemAppearance::current());
}

// Narrower than usesDarkColors: the high-contrast dark aqua that appearanceOf gives for dark
// settings with increased contrast is false here and true there.
bool isDark(const Appearance& appearance) {
    return appearance.name == AppearanceName::darkAqua;
}

bool isDarkMode() {
    return isDark(currentAppearance());
}

std::optional<Float4> linearSRGBComponents(const Color& color) {
    const Color c = color.converted(ColorSpace::linearSRGB);
    if (!std::isfinite(c.red) || !std::isfinite(c.green) || !std::isfinite(c.blue) ||
        !std::isfinite(c.alpha)) {
        return std::nullopt;
    }
    return Float4{float(c.red), float(c.green), float(c.blue), float(c.alpha)};
}

// The hue is counted in sixths of the circle from the largest channel. For (0.2, 0.4, 0.8) that is
// blue, with a spread of 0.6: hue (4 - 0.2 / 0.6) / 6, about 0.61, saturation 0.6 / 0.8 = 0.75,
// brightness 0.8.
Float4 hsbaComponents(const Color& color) {
    const double r = color.red, g = color.green, b = color.blue;
    const double maximum = std::max({r, g, b}), minimum = std::min({r, g, b});
    const double delta = maximum - minimum;
    double hue = 0;
    // A grey has no spread to divide by and keeps hue 0.
    if (delta > 0) {
        if (maximum == r) {
            hue = (g - b) / delta;
        } else if (maximum == g) {
            hue = 2 + (b - r) / delta;
        } else {
            hue = 4 + (r - g) / delta;
        }
        hue /= 6;
        // Only the red case goes negative, when blue exceeds green: (1, 0, 0.5) gives -0.5 / 6,
        // which becomes about 0.92.
        if (hue < 0) {
            hue += 1;
        }
    }
    const double saturation = maximum > 0 ? delta / maximum : 0;
    return {float(hue), float(saturation), float(maximum), float(color.alpha)};
}

// The inverse of hsbaComponents. In each of six sectors one channel is v, one is p, and the third
// moves between them as q (falling) or t (rising). Hue 0.5 with saturation and brightness 1 falls
// in sector 3 with f = 0, so p is 0, q is 1 and the colour is (0, 1, 1).
Color colorWithHSB(double hue, double saturation, double brightness, double alpha, ColorSpace space) {
    double h = hue - std::floor(hue);
    if (hue == 1) {
        h = 0;
    }
    const double v = brightness, s = saturation;
    const double sector = h * 6;
    // A hue just below 0 can round to h = 1 and so to sector 6. The limit keeps it in the last
    // sector, where f = 1 makes q equal to p, the same colour as hue 0.
    const int i = std::min(5, int(std::floor(sector)));
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (i) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
    return Color{r, g, b, alpha, space};
}

Color adjusted(const Color& color, double hueOffset, double saturationOffset, double brightnessOffset) {
    const Color p3 = color.converted(ColorSpace::displayP3);
    if (!std::isfinite(p3.red) || !std::isfinite(p3.green) || !std::isfinite(p3.blue)) {
        return Color::black();
    }
    // The components as read back, narrowed as the readers narrow them.
    const Float4 hsba = hsbaComponents(p3);
    double h = double(hsba[0]) + hueOffset;
    // A hue of -0.3 becomes 0.7, and so does -1.3. A whole number such as -1 becomes 1, which
    // colorWithHSB treats as 0.
    if (h < 0) {
        h = h - std::trunc(h) + 1;
    } else if (h > 1) {
        h = h - std::trunc(h);
    }
    // With no clamp, saturation 0.9 and an offset of 0.2 give 1.1, and at brightness 1 the rebuilt
    // colour has a channel of about -0.1.
    const double s = double(hsba[1]) + saturationOffset;
    const double b = double(hsba[2]) + brightnessOffset;
    return colorWithHSB(h, s, b, p3.alpha, ColorSpace::displayP3);
}

std::vector<Color> hueVariations(const Color& color, std::int64_t count) {
    std::vector<Color> variations;
    if (count <= 0) {
        return variations;
    }
    const Color p3 = color.converted(ColorSpace::displayP3);
    // Tested here because adjusted would turn each entry black; the caller gets `count` copies of
    // its own colour instead.
    if (!std::isfinite(p3.red) || !std::isfinite(p3.green) || !std::isfinite(p3.blue)) {
        return std::vector<Color>(std::size_t(count), color);
    }
    // For 5 colours half is 2 and k runs from -2 to 2, hue offsets -0.3 to 0.3; for 4 it runs from
    // -2 to 1. The loop makes `count` entries whatever half is.
    const auto half = std::int64_t(std::floor(float(count) / 2.0f));
    variations.reserve(std::size_t(count));
    for (std::int64_t k = -half; k < count - half; ++k) {
        variations.push_back(adjusted(p3, double(k) * 0.15, 0, 1.0));
    }
    return variations;
}

Color sRGBWhite(double white, double alpha) {
    return Color::sRGB(white, white, white, alpha);
}

// The parts are read and rebuilt in the same space, so no conversion can fail. The fixed 1 is the
// alpha; the source's own, in hsba[3], is dropped.
Color capped(const Color& color, double maximumSaturation, double maximumBrightness) {
    const Float4 hsba = hsbaComponents(color);
    return colorWithHSB(hsba[0], std::min(double(hsba[1]), maximumSaturation),
                        std::min(double(hsba[2]), maximumBrightness), 1, color.colorSpace);
}

// Black reads as hue 0 and saturation 0, so raising it gives a grey: a minimum of 0.3 makes each
// channel 0.3.
Color cappedMinimumBrightness(const Color& color, double maximumSaturation, double minimumBrightness) {
    const Float4 hsba = hsbaComponents(color);
    return colorWithHSB(hsba[0], std::min(double(hsba[1]), maximumSaturation),
                        std::max(double(hsba[2]), minimumBrightness), 1, color.colorSpace);
}

void disableImplicitAnimations(platform::ui::Layer& layer) {
    layer.setActions({{"position", nullptr},
                      {"onOrderIn", nullptr},
                      {"onOrderOut", nullptr},
                      {"sublayers", nullptr},
                      {"contents", nullptr},
                      {"bounds", nullptr}});
}

namespace {

// Falls back to the closed hand, so the resize functions return a cursor even when the platform
// has none by that name; privateCursor leaves that case to its caller.
platform::ui::Cursor resizeCursor(std::string_view name) {
    return platform::ui::Cursor::privateCursor(name).value_or(platform::ui::Cursor::closedHand());
}

} // namespace

platform::ui::Cursor resizeNorthSouthCursor() {
    return resizeCursor("_windowResizeNorthSouthCursor");
}
platform::ui::Cursor resizeEastWestCursor() {
    return resizeCursor("_windowResizeEastWestCursor");
}
platform::ui::Cursor resizeNorthEastSouthWestCursor() {
    return resizeCursor("_windowResizeNorthEastSouthWestCursor");
}
platform::ui::Cursor resizeNorthWestSouthEastCursor() {
    return resizeCursor("_windowResizeNorthWestSouthEastCursor");
}

std::optional<platform::ui::Cursor> privateCursor(std::string_view name) {
    return platform::ui::Cursor::privateCursor(name);
}

} // namespace pelwarn
