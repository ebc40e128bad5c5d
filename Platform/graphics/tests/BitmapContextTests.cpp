/*
 * Draws small known pictures into a BitmapContext and checks the resulting bytes. The quadrant
 * picture goes in under four pixel formats, while results are read back as raw R, G, B, A bytes,
 * so a wrong channel order or row order shows up as a wrong colour. Later checks reuse one
 * context, since draws accumulate and a draw that should add nothing must leave the earlier pixel
 * intact.
 */
#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/drawing/BitmapContext.hpp"

#include <gtest/gtest.h>

namespace platform::graphics {
namespace {

// A 4 x 4 picture of four 2 x 2 quadrants: red, green (top), blue, white (bottom).
Image quadrants(PixelFormat format) {
    Image image(4, 4, format);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool right = x >= 2, bottom = y >= 2;
            image.setPixel(x, y,
                           !bottom ? (right ? Rgba8{0, 255, 0, 255} : Rgba8{255, 0, 0, 255})
                                   : (right ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 255, 255}));
        }
    }
    return image;
}

// Bytes R, G, B, A of one pixel of the context.
std::array<int, 4> at(const BitmapContext& context, int x, int y) {
    // No bounds check here: x and y must lie inside the context.
    const std::uint8_t* p = context.image().row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(BitmapContext, ReductionsAverageEverySourcePixelInEveryFormat) {
    for (PixelFormat format : {PixelFormat::RGBA8, PixelFormat::RGBA8Premultiplied, PixelFormat::BGRA8,
                               PixelFormat::BGRA8Premultiplied}) {
        BitmapContext halves(2, 2);
        // Halving maps each 2 x 2 quadrant onto one pixel, so no colours mix and the bytes can be
        // compared exactly.
        halves.draw(quadrants(format), Rect(0, 0, 2, 2));
        EXPECT_EQ(halves.image().format(), PixelFormat::RGBA8Premultiplied);
        EXPECT_EQ(at(halves, 0, 0), (std::array{255, 0, 0, 255})) << toString(format);
        EXPECT_EQ(at(halves, 1, 0), (std::array{0, 255, 0, 255})) << toString(format);
        EXPECT_EQ(at(halves, 0, 1), (std::array{0, 0, 255, 255})) << toString(format);
        EXPECT_EQ(at(halves, 1, 1), (std::array{255, 255, 255, 255})) << toString(format);

        BitmapContext one(1, 1);
        one.draw(quadrants(format), Rect(0, 0, 1, 1));
        const auto mean = at(one, 0, 0);
        // The true mean is 127.5, so the tolerance accepts either neighbouring byte.
        EXPECT_NEAR(mean[0], 128, 1) << toString(format); // (255 + 0 + 0 + 255) / 4
        EXPECT_NEAR(mean[1], 128, 1);
        EXPECT_NEAR(mean[2], 128, 1);
        EXPECT_EQ(mean[3], 255);
    }
}

TEST(BitmapContext, PartsAndTransparency) {
    // The lower half alone (top-left coordinates), enlarged to 3 x 3.
    BitmapContext lower(3, 3);
    // Source rows 2 and 3 hold only blue and white; counting rows from the bottom would give red
    // and green.
    lower.draw(quadrants(PixelFormat::RGBA8), Rect(0, 0, 3, 3), Rect(0, 2, 4, 2));
    EXPECT_EQ(at(lower, 0, 0), (std::array{0, 0, 255, 255}));
    EXPECT_EQ(at(lower, 2, 2), (std::array{255, 255, 255, 255}));

    // Straight alpha is premultiplied; transparent pixels add nothing over what is there.
    Image half(2, 2, PixelFormat::RGBA8);
    half.fill({200, 100, 0, 128});
    BitmapContext context(1, 1);
    context.draw(half, Rect(0, 0, 1, 1));
    const auto p = at(context, 0, 0);
    // 200 * 128 / 255 is about 100.4, and 100 * 128 / 255 about 50.2.
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_NEAR(p[1], 50, 1);
    EXPECT_EQ(p[3], 128);
    // Never filled: the check relies on a new image starting transparent.
    Image clear(2, 2, PixelFormat::RGBA8);
    context.draw(clear, Rect(0, 0, 1, 1));
    EXPECT_EQ(at(context, 0, 0), p);

    // Parts outside the picture and empty pictures draw nothing.
    context.draw(half, Rect(0, 0, 1, 1), Rect(10, 10, 4, 4));
    context.draw(Image(), Rect(0, 0, 1, 1));
    EXPECT_EQ(at(context, 0, 0), p);

    // One bad side is enough to throw, whether zero or negative.
    EXPECT_THROW(BitmapContext(0, 4), GraphicsError);
    EXPECT_THROW(BitmapContext(4, -1), GraphicsError);
}

} // namespace
} // namespace platform::graphics
