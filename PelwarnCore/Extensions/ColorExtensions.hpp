#pragma once

// Colour work (component readers, a Display P3 hue/saturation/brightness shifter with derived
// hue variations, sRGB greys, saturation and brightness caps), the appearances and the dark
// tests, a layer switch that stops implicit animations, and the window-resize cursors.

#include "Platform/declarative/Environment.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/system/Appearance.hpp"
#include "Platform/ui/Cursor.hpp"
#include "Platform/ui/Layer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelwarn {

using platform::graphics::Color;

// ---- Appearances --------------------------------------------------------------------------

// The appearances a colour can be drawn for, by the other platform's names.
enum class AppearanceName {
    aqua,
    darkAqua,
    vibrantLight,
    vibrantDark,
    accessibilityHighContrastAqua,
    accessibilityHighContrastDarkAqua,
    accessibilityHighContrastVibrantLight,
    accessibilityHighContrastVibrantDark,
};

// "NSAppearanceNameAqua", "NSAppearanceNameDarkAqua", "NSAppearanceNameVibrantDark", ...
std::string_view appearanceNameString(AppearanceName name);

struct Appearance {
    AppearanceName name = AppearanceName::aqua;
    // Whether colours of this appearance take their dark values (every dark variant does).
    bool usesDarkColors() const;
    // Whether it is the increased-contrast variant.
    bool usesIncreasedContrast() const;
    bool operator==(const Appearance&) const = default;
};

// The appearance the settings describe: aqua or dark aqua, their high-contrast variants with
// increased contrast.
Appearance appearanceFor(const platform::system::AppearanceSettings& settings);
// The appearance a declarative subtree draws in (its colour scheme and contrast).
Appearance appearanceFor(const platform::declarative::EnvironmentValues& environment);
Appearance appearanceFor(platform::declarative::ColorScheme scheme,
                         platform::declarative::ColorSchemeContrast contrast);
// The process's appearance now (what the declarative appearance follows).
Appearance currentAppearance();

// Exactly the dark aqua appearance: its vibrant and high-contrast variants do not count.
bool isDark(const Appearance& appearance);
// Whether the process's appearance is dark aqua.
bool isDarkMode();

// ---- Colour components --------------------------------------------------------------------

using Float4 = std::array<float, 4>;

// (red, green, blue, alpha) in linear sRGB; none when the colour cannot be converted.
std::optional<Float4> linearSRGBComponents(const Color& color);
// (hue, saturation, brightness, alpha), each 0...1, in the colour's own space.
Float4 hsbaComponents(const Color& color);
// The colour of the given hue, saturation and brightness in a space.
Color colorWithHSB(double hue, double saturation, double brightness, double alpha,
                   platform::graphics::ColorSpace space);

// The colour in Display P3 with its hue, saturation and brightness shifted by the offsets
// (saturation and brightness unclamped, the alpha kept). A hue below 0 wraps into 0...1 as
// h - trunc(h) + 1; a hue above 1 wraps too (1.3 becomes 0.3).
Color adjusted(const Color& color, double hue, double saturation, double brightness);
// `count` colours (none for 0 or less) of hue offsets k * 0.15 for k from -floor(count / 2)
// upwards, saturation unchanged and brightness +1.
std::vector<Color> hueVariations(const Color& color, std::int64_t count);
// A grey in sRGB.
Color sRGBWhite(double white, double alpha);
// Opaque colours with the saturation at most `maximumSaturation` and the brightness at most
// `maximumBrightness` (or at least `minimumBrightness`), in the colour's own space.
Color capped(const Color& color, double maximumSaturation, double maximumBrightness);
Color cappedMinimumBrightness(const Color& color, double maximumSaturation, double minimumBrightness);

// ---- Layers and cursors -------------------------------------------------------------------

// Replaces the layer's action map with exactly "position", "onOrderIn", "onOrderOut",
// "sublayers", "contents" and "bounds", each meaning no action.
void disableImplicitAnimations(platform::ui::Layer& layer);

platform::ui::Cursor resizeNorthSouthCursor();
platform::ui::Cursor resizeEastWestCursor();
platform::ui::Cursor resizeNorthEastSouthWestCursor();
platform::ui::Cursor resizeNorthWestSouthEastCursor();
// The cursor the platform offers under a private name; none when it offers none.
std::optional<platform::ui::Cursor> privateCursor(std::string_view name);

} // namespace pelwarn
