/*
 * Checks that resizing keeps brightness, colour and position, and that colours survive transfer
 * curves, space conversion and hex text. The resize cases use pictures whose result can be worked
 * out by hand, so no reference files are needed. The colour cases compare with known values and
 * also run conversions both ways.
 */
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/Resize.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::graphics;

TEST(ResizeTests, FiltersWithoutShiftingOrBleeding) {
    // A fine checkerboard averages to mid grey when reduced; a flat image stays flat at any size.
    Image checker(64, 64, PixelFormat::RGBA8);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t v = (x + y) % 2 ? 255 : 0;
            checker.setPixel(x, y, {v, v, v, 255});
        }
    }
    Image small = resized(checker, 8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // An output pixel covers an 8 x 8 block, half 0 and half 255, which averages to 127.5.
            EXPECT_NEAR(small.pixel(x, y).r, 128, 2) << x << "," << y;
        }
    }
    Image flat(10, 7, PixelFormat::BGRA8Premultiplied);
    flat.fill({40, 120, 200, 255});
    for (auto [w, h] : {std::pair{3, 2}, {25, 40}, {1, 1}}) {
        Image out = resized(flat, w, h);
        EXPECT_EQ(out.format(), PixelFormat::BGRA8Premultiplied);
        // At the corner the filter reaches past the edge, so weights that no longer sum to one
        // would change the colour here.
        EXPECT_EQ(out.pixel(w - 1, h - 1), (Rgba8{40, 120, 200, 255}));
    }
    // Left half transparent green, right half opaque red: no green may show on the right side.
    Image halves(40, 10, PixelFormat::RGBA8);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 40; ++x) {
            halves.setPixel(x, y, x < 20 ? Rgba8{0, 255, 0, 0} : Rgba8{255, 0, 0, 255});
        }
    }
    Image reduced = resized(halves, 10, 5);
    for (int x = 5; x < 10; ++x) {
        Rgba8 p = reduced.pixel(x, 2);
        // Column 5 starts at source column 20, right at the border, where the filter also takes in
        // green pixels. Weighted by their zero alpha, they must add nothing.
        EXPECT_EQ(p.g, 0) << x;
        EXPECT_GT(p.r, 250) << x;
    }
    // A ramp keeps its position: the middle of the result holds the middle value.
    Image ramp(256, 1, PixelFormat::RGBA8);
    for (int x = 0; x < 256; ++x) {
        ramp.setPixel(x, 0, {std::uint8_t(x), 0, 0, 255});
    }
    Image quarter = resized(ramp, 64, 1);
    // Output pixel 32 covers source pixels 128 to 131, whose mean is 129.5.
    EXPECT_NEAR(quarter.pixel(32, 0).r, 129.5, 1.5);
    EXPECT_THROW(resized(ramp, 0, 1), GraphicsError);
    EXPECT_THROW(resized(Image(), 4, 4), GraphicsError);
}

TEST(ColorTests, TransferCurvesAndSpaces) {
    // 0.04045 is where the curve passes from its straight part to the power part. Negative values
    // mirror the positive ones.
    const std::pair<double, double> curve[] = {
        {0, 0}, {0.04045, 0.0031308}, {0.5, 0.21404}, {1, 1}, {-0.5, -0.21404}};
    for (auto [encoded, linear] : curve) {
        EXPECT_NEAR(srgbToLinear(encoded), linear, 1e-5) << encoded;
        EXPECT_NEAR(linearToSrgb(linear), encoded, 1e-5) << linear;
    }
    Color orange = Color::sRGB(1, 0.5, 0, 0.25);
    Color p3 = orange.converted(ColorSpace::displayP3);
    // Derived from the chromaticities of both spaces' primaries and their D65 white.
    EXPECT_NEAR(p3.red, 0.93596, 1e-4);
    EXPECT_NEAR(p3.green, 0.52724, 1e-4);
    EXPECT_NEAR(p3.blue, 0.19830, 1e-4);
    // Alpha is no colour channel and must pass through untouched.
    EXPECT_EQ(p3.alpha, 0.25);
    Color back = p3.converted(ColorSpace::linearSRGB).converted(ColorSpace::sRGB);
    EXPECT_NEAR(back.red, 1, 1e-7);
    EXPECT_NEAR(back.green, 0.5, 1e-7);
    EXPECT_NEAR(back.blue, 0, 1e-7);
}

TEST(ColorTests, HexText) {
    EXPECT_EQ(Color::fromHex("#FF8000"), Color::sRGB(1, 128 / 255.0, 0));
    // The hash is optional, case doesn't matter, and a fourth pair of digits is alpha.
    EXPECT_EQ(Color::fromHex("00ff0080"), Color::sRGB(0, 1, 0, 128 / 255.0));
    // "12 456" has a valid length, so only the check of its digits can refuse it.
    for (const char* bad : {"", "#", "#12345", "#GG0000", "#1234567", "12 456"}) {
        EXPECT_FALSE(Color::fromHex(bad)) << bad;
    }
    // 0.5 * 255 = 127.5 rounds up to 128, which is 80 in hex.
    EXPECT_EQ(Color::sRGB(1, 0.5, 0).hexString(), "#FF8000");
    // Values outside 0 to 1 are clamped, and NaN is written as 00.
    EXPECT_EQ(Color::sRGB(2, -1, NAN).hexString(), "#FF0000");
}
