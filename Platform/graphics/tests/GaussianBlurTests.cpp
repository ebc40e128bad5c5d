#include "Platform/graphics/GaussianBlur.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::graphics {
namespace {

// A picture with detail everywhere: stripes and a gradient, half transparent on the left.
Image detailed(int w, int h) {
    Image image(w, h, PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           Rgba8{std::uint8_t((x / 3) % 2 ? 240 : 20), std::uint8_t(y * 255 / (h - 1)),
                                 std::uint8_t((x * 7 + y * 3) % 256), std::uint8_t(x < w / 2 ? 128 : 255)});
    return image;
}

int largestDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max(
                {worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        }
    return worst;
}

// The band's running sums start elsewhere than the whole picture's, so the two may differ by
// the rounding of a grey level, never more.
TEST(GaussianBlur, ABandIsThoseRowsOfTheWholeBlur) {
    const Image image = detailed(64, 300);
    for (double sigma : {0.8, 5.0, 20.0}) {
        const Image whole = gaussianBlurred(image, sigma);
        for (int first : {0, 37, 250}) {
            const Image band = gaussianBlurredRows(image, sigma, first, 50);
            ASSERT_EQ(band.height(), 50);
            EXPECT_LE(largestDifference(band, whole.cropped(Rect{0, double(first), 64, 50})), 1)
                << "sigma " << sigma << " from " << first;
        }
    }
    EXPECT_EQ(gaussianBlurredRows(image, 5, 280, 50).height(), 20) << "rows past the bottom are left out";
}

// Edges repeat outward: a flat picture stays flat to its borders, and a blur of sigma s spreads
// a step as a Gaussian of that standard deviation does (the erf profile).
TEST(GaussianBlur, EdgesRepeatAndTheSpreadIsSigma) {
    Image flat(40, 30, PixelFormat::RGBA8);
    flat.fill(Rgba8{90, 160, 30, 255});
    EXPECT_EQ(gaussianBlurred(flat, 12), flat);

    Image step(400, 4, PixelFormat::RGBA8);
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 4; ++y)
            step.setPixel(x, y, x < 200 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255});
    const double sigma = 10;
    const Image blurred = gaussianBlurred(step, sigma);
    for (int x : {170, 185, 195, 200, 210, 225}) {
        const double expected = 255 * 0.5 * (1 + std::erf((x + 0.5 - 200) / (sigma * std::sqrt(2.0))));
        EXPECT_NEAR(blurred.pixel(x, 2).r, expected, 4) << "at " << x;
    }
    EXPECT_EQ(gaussianBlurred(step, 0), step);
    EXPECT_EQ(gaussianBlurReach(0), 0);
}

} // namespace
} // namespace platform::graphics
