#include "Marivolt/DiscoverHero/Material/DiscoverAtmosphereColor.hpp"

#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/drawing/BitmapContext.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace marivolt {

namespace {

constexpr double kFallbackRed = 0.12;
constexpr double kFallbackGreen = 0.17;
constexpr double kFallbackBlue = 0.23;

// The alpha-weighted mean colour of the reduction, or nothing when every pixel is transparent
// (or the picture has no pixels to draw).
std::optional<RgbComponents> meanColor(const platform::graphics::Image& image) {
    using platform::graphics::Rect;
    if (image.isEmpty()) {
        return std::nullopt;
    }
    constexpr int side = DiscoverAtmosphereColor::sampleSide;
    std::optional<platform::graphics::BitmapContext> context;
    try {
        context.emplace(side, side);
    } catch (const platform::graphics::GraphicsError&) {
        return std::nullopt;
    }
    // Rows count from the top here, so the half that begins at half the height is the lower half
    // of the picture as seen. A picture one pixel tall has no such half and is drawn whole.
    const int half = image.height() / 2;
    const Rect whole(0, 0, side, side);
    if (half > 0) {
        context->draw(image, whole, Rect(0, half, image.width(), half));
    } else {
        context->draw(image, whole);
    }
    const platform::graphics::Image& pixels = context->image();
    std::uint64_t sum[4] = {0, 0, 0, 0};
    for (int y = 0; y < side; ++y) {
        const std::uint8_t* p = pixels.row(y);
        for (int x = 0; x < side; ++x, p += 4) {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            sum[3] += p[3];
        }
    }
    if (sum[3] == 0) {
        return std::nullopt;
    }
    const double alpha = double(sum[3]);
    return RgbComponents{double(sum[0]) / alpha, double(sum[1]) / alpha, double(sum[2]) / alpha};
}

} // namespace

platform::graphics::Color DiscoverAtmosphereColor::color() const {
    return platform::graphics::Color::sRGB(red, green, blue, 1);
}

DiscoverAtmosphereColor DiscoverAtmosphereColor::limited(double red, double green, double blue) {
    const OKLabColor lab = oklab(red, green, blue);
    const double lightness = std::min(lab.L, maximumLightness);
    double a = lab.a, b = lab.b;
    const double chroma = std::hypot(a, b);
    if (chroma > maximumChroma) {
        a *= maximumChroma / chroma;
        b *= maximumChroma / chroma;
    }
    const RgbComponents out = srgb(lightness, a, b);
    return {out.red, out.green, out.blue};
}

DiscoverAtmosphereColor DiscoverAtmosphereColor::fallback() {
    static const DiscoverAtmosphereColor value = limited(kFallbackRed, kFallbackGreen, kFallbackBlue);
    return value;
}

DiscoverAtmosphereColor DiscoverAtmosphereColor::sampled(const platform::graphics::Image& image) {
    const std::optional<RgbComponents> mean = meanColor(image);
    if (!mean) {
        return fallback();
    }
    return limited(mean->red, mean->green, mean->blue);
}

} // namespace marivolt
