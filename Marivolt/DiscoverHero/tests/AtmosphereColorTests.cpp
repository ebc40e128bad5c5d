#include "Marivolt/DiscoverHero/Material/DiscoverAtmosphereColor.hpp"
#include "MarivoltKit/Colors/DominantColorExtractor.hpp"

#include "Reference.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace marivolt {
namespace {

using platform::graphics::Image;
using platform::graphics::PixelFormat;
using platform::graphics::Rgba8;
using test::number;
using test::referenceNumbers;

struct Triple {
    double x, y, z;
};

TEST(AtmosphereColor, ConversionsAgreeWithTheReference) {
    REQUIRE_REFERENCE();
    // In gamut, on the transfer function's knee, and outside 0...1 (no clamping on the way in).
    const Triple colours[] = {
        {1, 1, 1},          {0, 0, 0},       {1, 0, 0}, {0.2, 0.6, 0.9}, {0.04045, 0.5, 0.001},
        {0.12, 0.17, 0.23}, {1.2, -0.1, 0.5}};
    for (const Triple& c : colours) {
        const OKLabColor lab = oklab(c.x, c.y, c.z);
        const auto expected = referenceNumbers({"oklab", number(c.x), number(c.y), number(c.z)});
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_NEAR(lab.L, expected[0], 1e-12) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(lab.a, expected[1], 1e-12);
        EXPECT_NEAR(lab.b, expected[2], 1e-12);
        // The kit's colour vocabulary reads the same conversion.
        const auto kit = DominantColorExtractor::DominantColor::oklab(c.x, c.y, c.z);
        EXPECT_EQ(kit.L, lab.L);
        EXPECT_EQ(kit.a, lab.a);
        EXPECT_EQ(kit.b, lab.b);
    }
    // Inside and outside the gamut; outside colours come back clipped channel by channel.
    const Triple labs[] = {{0.5, 0, 0},      {0.7, 0.1, -0.1}, {0.3, 0.4, 0.2},
                           {0.9, -0.3, 0.3}, {1.2, 0, 0},      {0, 0.2, 0}};
    for (const Triple& c : labs) {
        const RgbComponents rgb = srgb(c.x, c.y, c.z);
        const auto expected = referenceNumbers({"srgb", number(c.x), number(c.y), number(c.z)});
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_NEAR(rgb.red, expected[0], 1e-12) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(rgb.green, expected[1], 1e-12);
        EXPECT_NEAR(rgb.blue, expected[2], 1e-12);
        for (double v : {rgb.red, rgb.green, rgb.blue}) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 1);
        }
    }
}

TEST(AtmosphereColor, WhiteIsLightnessOneWithoutHue) {
    const OKLabColor white = oklab(1, 1, 1);
    EXPECT_NEAR(white.L, 1, 1e-7);
    EXPECT_NEAR(white.a, 0, 1e-7);
    EXPECT_NEAR(white.b, 0, 1e-7);
}

TEST(AtmosphereColor, OutOfGamutIsClippedPerChannel) {
    // Strong red-magenta chroma at mid lightness: red above 1 and green below 0 in linear light.
    const RgbComponents clipped = srgb(0.6, 0.4, 0.1);
    EXPECT_EQ(clipped.red, 1);
    EXPECT_EQ(clipped.green, 0);
    EXPECT_GT(clipped.blue, 0);
    EXPECT_LT(clipped.blue, 1);
    EXPECT_EQ(srgb(std::nan(""), 0, 0), (RgbComponents{0, 0, 0}));
}

Image filled(int width, int height, Rgba8 colour) {
    Image image(width, height, PixelFormat::RGBA8);
    image.fill(colour);
    return image;
}

void expectColour(const DiscoverAtmosphereColor& actual, const std::vector<double>& expected,
                  double tolerance, const std::string& label) {
    ASSERT_EQ(expected.size(), 3u) << label;
    EXPECT_NEAR(actual.red, expected[0], tolerance) << label;
    EXPECT_NEAR(actual.green, expected[1], tolerance) << label;
    EXPECT_NEAR(actual.blue, expected[2], tolerance) << label;
}

TEST(AtmosphereColor, CanvasColours) {
    REQUIRE_REFERENCE();
    const auto fallback = referenceNumbers({"limit", "0.12", "0.17", "0.23"});
    expectColour(DiscoverAtmosphereColor::fallback(), fallback, 1e-12, "fallback");
    expectColour(DiscoverAtmosphereColor::fallback(), {0.12, 0.17, 0.23}, 1e-6, "fallback unchanged");

    // White: a neutral grey of lightness 0.3. Red: lightness 0.3, chroma 0.125, green and blue
    // clipped to 0.
    expectColour(DiscoverAtmosphereColor::sampled(filled(30, 20, {255, 255, 255, 255})),
                 referenceNumbers({"limit", "1", "1", "1"}), 1e-9, "white");
    expectColour(DiscoverAtmosphereColor::sampled(filled(30, 20, {255, 255, 255, 255})),
                 {0.179, 0.179, 0.179}, 1e-3, "white");
    expectColour(DiscoverAtmosphereColor::sampled(filled(30, 20, {255, 0, 0, 255})), {0.366, 0, 0}, 1e-3,
                 "red");

    // Transparent: the fallback. Premultiplied and straight storage read alike.
    expectColour(DiscoverAtmosphereColor::sampled(filled(16, 16, {200, 10, 10, 0})), fallback, 1e-12,
                 "transparent");
    Image premultiplied(16, 16, PixelFormat::BGRA8Premultiplied);
    premultiplied.fill({0, 0, 255, 128});
    expectColour(DiscoverAtmosphereColor::sampled(premultiplied), referenceNumbers({"limit", "0", "0", "1"}),
                 1e-2, "half-transparent blue keeps its colour");
    // No pixels at all: the fallback.
    expectColour(DiscoverAtmosphereColor::sampled(Image()), fallback, 1e-12, "empty");
}

TEST(AtmosphereColor, OnlyTheLowerHalfAsSeenCounts) {
    // Top rows bright, bottom rows black: black. Swapped: the bright colour.
    Image brightTop(20, 10, PixelFormat::RGBA8);
    Image brightBottom(20, 10, PixelFormat::RGBA8);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            brightTop.setPixel(x, y, y < 5 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255});
            brightBottom.setPixel(x, y, y < 5 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255});
        }
    }
    expectColour(DiscoverAtmosphereColor::sampled(brightTop), {0, 0, 0}, 1e-12, "bright top");
    expectColour(DiscoverAtmosphereColor::sampled(brightBottom), {0.179, 0.179, 0.179}, 1e-3,
                 "bright bottom");

    // An odd height: the half begins at row height / 2 (3 of 7) and is that many rows tall, so the
    // last row is left out.
    Image odd(4, 7, PixelFormat::RGBA8);
    odd.fill({0, 0, 0, 255});
    for (int x = 0; x < 4; ++x) {
        odd.setPixel(x, 6, {255, 255, 255, 255});
    }
    expectColour(DiscoverAtmosphereColor::sampled(odd), {0, 0, 0}, 1e-12, "last row of an odd height");

    // One pixel tall: no half, the whole row is sampled.
    expectColour(DiscoverAtmosphereColor::sampled(filled(8, 1, {255, 0, 0, 255})), {0.366, 0, 0}, 1e-3,
                 "one pixel tall");
}

TEST(AtmosphereColor, FlatImagesGiveTheirColourLimited) {
    REQUIRE_REFERENCE();
    // Saturated and bright colours are held to lightness 0.3 and chroma 0.125 before the clipping
    // back into sRGB; a dark grey passes unchanged.
    const Rgba8 colours[] = {
        {255, 255, 0, 255}, {0, 255, 255, 255}, {30, 200, 90, 255}, {255, 0, 255, 255}, {12, 12, 12, 255}};
    for (Rgba8 c : colours) {
        const std::string label = std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
        expectColour(
            DiscoverAtmosphereColor::sampled(filled(10, 10, c)),
            referenceNumbers({"limit", number(c.r / 255.0), number(c.g / 255.0), number(c.b / 255.0)}), 1e-9,
            label);
    }
}

} // namespace
} // namespace marivolt
