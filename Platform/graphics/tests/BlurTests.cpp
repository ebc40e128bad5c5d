// Blurring and saturating premultiplied bitmaps: a point spreads into a symmetric Gaussian that
// keeps its total inside the image and fades towards transparent past the edges; saturation
// turns a colour grey about its luminance or strengthens it; other formats are refused.

#include "Platform/graphics/Blur.hpp"
#include "Platform/graphics/GraphicsError.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::graphics;

namespace {

Image filled(int width, int height, Rgba8 colour) {
    Image image(width, height, PixelFormat::RGBA8Premultiplied);
    image.fill(colour);
    return image;
}

double alphaSum(const Image& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += image.row(y)[4 * x + 3];
    return sum;
}

} // namespace

TEST(GaussianBlur, SpreadsAPointSymmetricallyAndKeepsItsWeight) {
    Image image = filled(61, 61, {0, 0, 0, 0});
    image.setPixel(30, 30, {255, 255, 255, 255});
    for (int i = 0; i < 8; ++i) // a bright square, so the rounding of each pass stays small
        for (int j = 0; j < 8; ++j)
            image.setPixel(27 + i, 27 + j, {255, 255, 255, 255});
    const double before = alphaSum(image);
    gaussianBlur(image, 4);
    EXPECT_NEAR(alphaSum(image), before, before * 0.03);
    const auto centre = image.row(30)[4 * 30 + 3];
    EXPECT_LT(centre, 255);
    for (int d : {3, 6, 9}) {
        // Symmetric about the square's centre (30.5 after the 8-pixel square from 27).
        EXPECT_NEAR(image.row(30)[4 * (30 - d) + 3], image.row(30)[4 * (31 + d) + 3], 2) << d;
        EXPECT_NEAR(image.row(30 - d)[4 * 30 + 3], image.row(31 + d)[4 * 30 + 3], 2) << d;
    }
    EXPECT_EQ(image.row(30)[4 * 2 + 3], 0); // far outside three sigmas
}

TEST(GaussianBlur, EdgesFadeTowardsTransparent) {
    Image image = filled(40, 40, {200, 100, 50, 255});
    gaussianBlur(image, 5);
    EXPECT_EQ(image.row(20)[4 * 20 + 3], 255);
    EXPECT_LT(image.row(20)[3], 180); // the left edge mixed with the transparent outside
    EXPECT_LT(image.row(0)[4 * 20 + 3], 180);
    // Premultiplied: colour never exceeds alpha.
    for (int x = 0; x < 40; ++x)
        EXPECT_LE(image.row(0)[4 * x], image.row(0)[4 * x + 3]);
}

TEST(GaussianBlur, SmallSigmasChangeNothingAndStraightAlphaIsRefused) {
    Image image = filled(9, 9, {0, 0, 0, 0});
    image.setPixel(4, 4, {255, 0, 0, 255});
    const Image before = image;
    gaussianBlur(image, 0.3);
    EXPECT_EQ(image, before);
    Image straight(4, 4, PixelFormat::RGBA8);
    EXPECT_THROW(gaussianBlur(straight, 3), GraphicsError);
    EXPECT_THROW(saturate(straight, 2), GraphicsError);
}

TEST(Saturate, AboutTheLuminance) {
    Image image = filled(1, 1, {200, 100, 50, 255});
    saturate(image, 0);
    const auto grey = image.pixel(0, 0);
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(grey.g, grey.b);
    EXPECT_NEAR(grey.r, 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 1);
    Image vivid = filled(1, 1, {200, 100, 50, 255});
    saturate(vivid, 1.5);
    EXPECT_GT(vivid.pixel(0, 0).r, 200);
    EXPECT_LT(vivid.pixel(0, 0).b, 50);
    Image bgra(1, 1, PixelFormat::BGRA8Premultiplied);
    bgra.fill({200, 100, 50, 255});
    saturate(bgra, 0);
    EXPECT_NEAR(bgra.pixel(0, 0).r, grey.r, 1); // the same luminance in the other channel order
}
