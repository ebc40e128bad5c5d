#pragma once

// The colour mathematics of the Discover atmosphere: the shared sRGB / OKLab conversions of the
// kit under the names the atmosphere code uses, and the one dark, muted canvas colour derived from
// an artwork. Pure functions, safe on any thread.

#include "MarivoltKit/Colors/OKLab.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Image.hpp"

namespace marivolt {

struct DiscoverAtmosphereColor {
    double red = 0; // gamma-encoded sRGB, 0...1
    double green = 0;
    double blue = 0;

    bool operator==(const DiscoverAtmosphereColor&) const = default;

    // The display colour: sRGB with these components, opacity 1.
    platform::graphics::Color color() const;

    // The colour that stands in when an image gives none: (0.12, 0.17, 0.23) through the same
    // lightness and chroma limits as a sampled colour (it comes out unchanged up to rounding).
    static DiscoverAtmosphereColor fallback();

    // The canvas colour of an artwork: the lower half of the picture as seen (rows height / 2
    // onward; the whole picture when that half is empty) reduced to 40 x 40 premultiplied pixels,
    // the alpha-weighted mean of their colour (the fallback's source colour when every pixel is
    // transparent), limited to OKLab lightness 0.3 and chroma 0.125. Never fails.
    static DiscoverAtmosphereColor sampled(const platform::graphics::Image& image);

    // Applies the lightness and chroma limits to a gamma-encoded sRGB colour.
    static DiscoverAtmosphereColor limited(double red, double green, double blue);

    static constexpr double maximumLightness = 0.3;
    static constexpr double maximumChroma = 0.125;
    static constexpr int sampleSide = 40;
};

} // namespace marivolt
