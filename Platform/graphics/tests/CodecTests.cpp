/*
 * Encodes generated pictures, decodes them again and checks that pixels, sizes and errors come out
 * as expected. quadrants draws the source picture and meanAbsoluteError compares it with the
 * decoded one, against a bound that depends on how lossy the format is. The rest checks EXIF turns
 * on a picture built by hand, the size limit on decoding, refusal of bad bytes, and the thumbnail
 * inside a HEIC.
 */
#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace platform::graphics;

namespace {

// A smooth picture with a distinct colour in each quadrant, so turns and mirrors show.
Image quadrants(int w, int h, bool translucent = false) {
    Image image(w, h, PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Integer halves give the extra column and row of an odd picture to the right and
            // bottom: 33 x 17 splits at x = 16 and y = 8.
            bool right = x >= w / 2, bottom = y >= h / 2;
            Rgba8 p{std::uint8_t(right ? 220 : 30), std::uint8_t(bottom ? 200 : 40),
                    std::uint8_t(right == bottom ? 180 : 20), 255};
            if (translucent) {
                // Alpha climbs from 40 at the left edge to 233 at x = 32 of 33. It never reaches
                // 0, where premultiplying would lose the colour for good.
                p.a = std::uint8_t(40 + (x * 200) / w);
            }
            image.setPixel(x, y, p);
        }
    }
    return image;
}

// Averages the absolute difference over all pixels and the four channels, in levels of 0 to 255;
// one channel off by 4 everywhere gives 1.
double meanAbsoluteError(const Image& a, const Image& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    if (a.width() != b.width() || a.height() != b.height()) {
        // Far above what the callers allow, so their check fails too, and the loop below never
        // reads outside the smaller image.
        return 1e9;
    }
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
        }
    }
    return total / (4.0 * a.width() * a.height());
}

} // namespace

TEST(CodecTests, EncodedImagesDecodeBack) {
    struct Case {
        std::string name;
        std::function<std::vector<std::uint8_t>(const Image&)> encode;
        bool keepsAlpha;
        // Largest mean error allowed; 0 asks for identical pixels when the picture is opaque.
        double tolerance;
    };
    const Case cases[] = {
        {"png", [](const Image& i) { return encodePNG(i); }, true, 0},
        {"webp lossless", [](const Image& i) { return encodeWebP(i, 1, true); }, true, 0},
        {"webp", [](const Image& i) { return encodeWebP(i, 0.9); }, true, 4},
        {"jpeg", [](const Image& i) { return encodeJPEG(i, 0.95); }, false, 3},
        {"heic", [](const Image& i) { return encodeHEIC(i, 0.9); }, true, 4},
    };
    for (const Case& c : cases) {
        // Every storage order and alpha form: each encoder reads them in place or converts.
        for (PixelFormat format : {PixelFormat::RGBA8, PixelFormat::RGBA8Premultiplied, PixelFormat::BGRA8,
                                   PixelFormat::BGRA8Premultiplied})
            for (bool translucent : {false, true}) {
                SCOPED_TRACE(c.name + (translucent ? " translucent" : " opaque") + " format " +
                             std::to_string(int(format)));
                Image original = quadrants(33, 17, translucent); // odd sides on purpose
                Image decoded = decodeImage(c.encode(original.converted(format)));
                Image expected = original;
                if (translucent && !c.keepsAlpha) { // composited onto black
                    expected = Image(original.width(), original.height(), PixelFormat::RGBA8);
                    for (int y = 0; y < original.height(); ++y) {
                        for (int x = 0; x < original.width(); ++x) {
                            Rgba8 p = original.pixel(x, y);
                            auto over = [&](std::uint8_t v) {
                                // Red 220 at alpha 40 becomes 8800 / 255 = 34.51, stored as 35.
                                return std::uint8_t(std::lround(v * p.a / 255.0));
                            };
                            expected.setPixel(x, y, {over(p.r), over(p.g), over(p.b), 255});
                        }
                    }
                }
                // Premultiplied bytes lose precision at low alpha: 30 at alpha 40 rounds to 5,
                // which divides back to about 32. The extra level leaves room for that.
                EXPECT_LE(meanAbsoluteError(decoded, expected), c.tolerance + (translucent ? 1 : 0));
            }
    }
}

TEST(CodecTests, OrientationTurnsPixelsUpright) {
    // Stored 3 wide, 2 high; each entry is the stored pixel that lands at upright (x, y),
    // row by row, as the EXIF orientations define.
    struct Case {
        int orientation;
        int width, height;
        std::vector<int> sourceIndex; // index y * 3 + x into the stored picture
    };
    // In orientation 6 the upright top left comes from stored index 3, the bottom left pixel: a
    // quarter turn clockwise. Orientations 5 to 8 swap the sides.
    const Case cases[] = {
        {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
        {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
        {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
    };
    Image stored(3, 2, PixelFormat::BGRA8Premultiplied);
    for (int i = 0; i < 6; ++i) {
        // Red tells the pixels apart, 0 to 200 in steps of 40; with alpha 255, premultiplying
        // leaves it unchanged.
        stored.setPixel(i % 3, i / 3, {std::uint8_t(i * 40), 0, 0, 255});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        Image upright = applyingOrientation(stored, c.orientation);
        ASSERT_EQ(upright.width(), c.width);
        ASSERT_EQ(upright.height(), c.height);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(upright.pixel(i % c.width, i / c.width).r, c.sourceIndex[std::size_t(i)] * 40)
                << "at " << i;
        }
    }
}

TEST(CodecTests, MaxPixelSizeBoundsTheLongerSide) {
    std::vector<std::uint8_t> png = encodePNG(quadrants(400, 100));
    // The longer side shrinks from 400 to 100 and the other by the same factor, 100 to 25. The
    // limit of 1000 further down must not enlarge anything.
    Image small = decodeImage(png, {.applyOrientation = true, .maxPixelSize = 100});
    EXPECT_EQ(small.width(), 100);
    EXPECT_EQ(small.height(), 25);
    Image same = decodeImage(png, {.applyOrientation = true, .maxPixelSize = 1000});
    EXPECT_EQ(same.width(), 400);
}

TEST(CodecTests, BadInputIsRefusedWithItsReason) {
    std::vector<std::uint8_t> png = encodePNG(quadrants(16, 16));
    std::vector<std::uint8_t> damaged = png;
    // Leaves the signature and IHDR (the first 33 bytes) and the closing 12-byte IEND intact, so
    // the bytes still look like a PNG and the failure has to come from the data between.
    for (std::size_t i = 40; i < damaged.size() - 12; ++i) {
        damaged[i] ^= 0x5A;
    }
    std::vector<std::uint8_t> gif = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                     0x2C, 0,   0,   0,   0,   1,   0, 1, 0, 0, 2, 0, 0x3B};
    std::vector<std::uint8_t> heic = encodeHEIC(quadrants(16, 16));
    heic.resize(heic.size() / 2);

    const std::pair<std::string, std::vector<std::uint8_t>> corrupt[] = {{"png", damaged}, {"heic", heic}};
    for (const auto& [name, bytes] : corrupt) {
        SCOPED_TRACE(name);
        try {
            decodeImage(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const GraphicsError& e) {
            // The exact code is left open, except that broken bytes must not be reported as a
            // wrong argument.
            EXPECT_NE(e.code(), GraphicsError::Code::invalidArgument) << e.what();
        }
    }
    try {
        decodeImage(gif);
        ADD_FAILURE() << "decoded a GIF";
    } catch (const GraphicsError& e) {
        EXPECT_EQ(e.code(), GraphicsError::Code::unsupportedFormat);
    }
    // This variant reports failure through its result; an exception here would fail the test.
    EXPECT_FALSE(tryDecodeImage(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_THROW(encodePNG(Image()), GraphicsError);
    EXPECT_THROW(encodeHEIC(Image(0, 5, PixelFormat::RGBA8)), GraphicsError);
}

TEST(CodecTests, HeicThumbnailIsEmbeddedOnRequest) {
    Image big = quadrants(640, 400);
    std::vector<std::uint8_t> plain = encodeHEIC(big, 0.5, false);
    std::vector<std::uint8_t> withThumb = encodeHEIC(big, 0.5, true);
    EXPECT_GT(withThumb.size(), plain.size());
    ImageSource source(withThumb);
    ASSERT_TRUE(source.isValid());
    EXPECT_EQ(source.count(), 1u); // the thumbnail is not a top-level image
    EXPECT_EQ(source.properties()->pixelWidth, 640);
    // Decoding must pick the full picture: a thumbnail of another size would make the error 1e9.
    EXPECT_LE(meanAbsoluteError(decodeImage(withThumb), big), 6);
}
