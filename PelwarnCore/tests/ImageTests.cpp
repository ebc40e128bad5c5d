// Resizing with pixel probes, placeholders, encoders read back by outside tools (Pillow for PNG
// and JPEG, libheif's heif-info for HEIC), the writers, and the noise textures' channel ratios.

#include "PelwarnCore/Extensions/ImageExtensions.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace pelwarn;
using platform::graphics::Color;
using platform::graphics::Image;
using platform::graphics::PixelFormat;
using platform::graphics::Rgba8;
using platform::graphics::Size;

namespace {

// Any two of these differ by 255 in some channel, far beyond the tolerances below, so a probe
// cannot take one for another.
constexpr Rgba8 kGreen{0, 200, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};

// A picture of `width` x `height` with the given colour in columns [x0, x1) and rows [y0, y1),
// `background` elsewhere.
Image picture(int width, int height, Rgba8 background) {
    // One colour throughout; the tests add their bands with paint().
    Image image(width, height, PixelFormat::RGBA8);
    image.fill(background);
    return image;
}

// The upper bounds are exclusive: 0 to 96 covers columns 0 to 95. Nothing is clipped here, so
// callers keep the rectangle inside the image, and a later call paints over an earlier one.
void paint(Image& image, int x0, int y0, int x1, int y1, Rgba8 colour) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            image.setPixel(x, y, colour);
        }
    }
}

// Close to a colour: each channel within 24 (the filter rings a little near edges).
::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 24) {
    for (int c = 0; c < 4; ++c) {
        // Indexing from r relies on Rgba8 keeping r, g, b and a next to each other in that order.
        // Widening to int lets the difference go negative.
        const int a = (&actual.r)[c], e = (&expected.r)[c];
        if (std::abs(a - e) > tolerance) {
            // Returning a result instead of a bool puts both colours into the failure message.
            return ::testing::AssertionFailure()
                   << "(" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
                   << int(actual.a) << ") is not (" << int(expected.r) << ", " << int(expected.g) << ", "
                   << int(expected.b) << ", " << int(expected.a) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Mostly used to show that a cropped colour is absent, hence the wide tolerance: blue mixed with a
// fifth of red, (51, 0, 204), still counts as blue.
bool containsColour(const Image& image, Rgba8 colour, int tolerance = 60) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const Rgba8 p = image.pixel(x, y);
            if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                std::abs(p.b - colour.b) <= tolerance && std::abs(p.a - colour.a) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

std::string run(const std::string& command) {
    // The command goes through the shell, which is why callers quote their paths. Only standard
    // output is collected and the exit status is not looked at: a missing tool shows up as empty
    // output, and the caller's comparison then fails.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        out += buffer;
    }
    return out;
}

TEST(PelwarnImages, AspectFillCropsTheOverflowEvenly) {
    // 1920 x 1080 to 640 x 400: s = 0.3704, drawn 711.1 x 400 at x = -35.6: 96 source columns
    // fall off each side. Blue marks what must be cropped, red the first columns that stay.
    Image source = picture(1920, 1080, kGreen);
    paint(source, 0, 0, 96, 1080, kBlue);
    paint(source, 1824, 0, 1920, 1080, kBlue);
    paint(source, 96, 0, 126, 1080, kRed);
    paint(source, 1794, 0, 1824, 1080, kRed);
    auto out = resized(source, Size{640, 400}, ResizeMode::aspectFill);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 640);
    EXPECT_EQ(out->height(), 400);
    EXPECT_EQ(out->format(), PixelFormat::RGBA8);
    // One target column is 2.7 source columns, so a crop off by a single pixel would already bring
    // blue into the picture.
    EXPECT_FALSE(containsColour(*out, kBlue));
    // Top, middle and bottom rows, because the full height has to survive the crop. Column 3 lies
    // inside the red band and column 20 beyond it.
    for (int y : {0, 200, 399}) {
        EXPECT_TRUE(near(out->pixel(3, y), kRed)) << y;   // 30 source columns: 11 target columns
        EXPECT_TRUE(near(out->pixel(636, y), kRed)) << y; // the same on the right
        EXPECT_TRUE(near(out->pixel(20, y), kGreen)) << y;
        EXPECT_TRUE(near(out->pixel(320, y), kGreen)) << y;
    }
}

TEST(PelwarnImages, AspectFitLeavesBandsInTheBackgroundColour) {
    // s = 0.3333: drawn 640 x 360 at y = 20; the bands above and below show the background.
    Image source = picture(1920, 1080, kGreen);
    paint(source, 0, 0, 1920, 30, kWhite); // the top 10 target rows of the picture
    auto out = resized(source, Size{640, 400}, ResizeMode::aspectFit, Color::sRGB(1, 0, 0));
    ASSERT_TRUE(out);
    for (int x : {0, 320, 639}) {
        for (int y : {0, 10, 19, 380, 390, 399}) {
            // Tolerance 0: the filter must not bleed into the bands. Rows 19 and 380 are the ones
            // that touch the picture.
            EXPECT_TRUE(near(out->pixel(x, y), kRed, 0)) << x << ", " << y;
        }
        // The white covers target rows 20 to 29, so row 24 is well clear of both of its edges.
        EXPECT_TRUE(near(out->pixel(x, 24), kWhite)) << x;
        EXPECT_TRUE(near(out->pixel(x, 200), kGreen)) << x;
        EXPECT_TRUE(near(out->pixel(x, 377), kGreen)) << x;
    }
    // Without a background the bands are not drawn: transparent.
    auto bare = resized(source, Size{640, 400}, ResizeMode::aspectFit);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->pixel(100, 5).a, 0);
    EXPECT_EQ(bare->pixel(100, 395).a, 0);
    EXPECT_TRUE(near(bare->pixel(100, 200), kGreen));
}

TEST(PelwarnImages, StretchTruncationAndRefusedSizes) {
    Image source = picture(200, 100, kGreen);
    paint(source, 0, 0, 100, 100, kBlue);
    // The width shrinks to a quarter and the height doubles. The colour edge moves from column 100
    // to 25, and the probes at 5 and 45 stay away from the filter's ringing there.
    auto stretched = resized(source, Size{50, 200}, ResizeMode::stretch);
    ASSERT_TRUE(stretched);
    EXPECT_TRUE(near(stretched->pixel(5, 100), kBlue));
    EXPECT_TRUE(near(stretched->pixel(45, 100), kGreen));

    auto truncated = resized(source, Size{100.9, 50.2}, ResizeMode::aspectFill);
    ASSERT_TRUE(truncated);
    // Fractions are dropped, not rounded: 100.9 gives 100 columns, not 101.
    EXPECT_EQ(truncated->width(), 100);
    EXPECT_EQ(truncated->height(), 50);

    // 0.9 truncates to no columns at all, a negative side has no meaning, and NaN or infinity has
    // no integer value to convert to. Each gives an empty result.
    for (Size bad : {Size{0.9, 10}, Size{10, -1}, Size{NAN, 10}, Size{INFINITY, 10}}) {
        EXPECT_FALSE(resized(source, bad, ResizeMode::stretch)) << bad.width << " x " << bad.height;
    }
    EXPECT_FALSE(resized(Image(), Size{10, 10}, ResizeMode::stretch));
}

TEST(PelwarnImages, PointResizeDrawsTheCentredCrop) {
    // 800 x 800 to 640 x 400: the crop (0, 150, 800, 500).
    Image square = picture(800, 800, kGreen);
    // The target is 1.6 times as wide as high, so the full width of 800 keeps 800 / 1.6 = 500
    // rows, with 150 cut above and below. Blue fills exactly what is cut.
    paint(square, 0, 0, 800, 150, kBlue);
    paint(square, 0, 650, 800, 800, kBlue);
    paint(square, 0, 150, 800, 170, kRed);
    auto out = resized(ScaledImage{square, 1}, Size{640, 400});
    ASSERT_TRUE(out);
    EXPECT_EQ(pixelSize(*out), (Size{640, 400}));
    EXPECT_FALSE(containsColour(out->pixels, kBlue));
    // The 20 red rows shrink by 0.8 to 16, so row 5 shows that the crop starts at row 150 and not
    // later.
    EXPECT_TRUE(near(out->pixels.pixel(320, 5), kRed));
    EXPECT_TRUE(near(out->pixels.pixel(320, 200), kGreen));
    EXPECT_TRUE(near(out->pixels.pixel(320, 395), kGreen));

    // 1000 x 400 to 640 x 400: the crop (180, 0, 640, 400).
    Image wide = picture(1000, 400, kGreen);
    // This source is wider than the target's shape: the full height of 400 keeps 640 columns, with
    // 180 cut on each side.
    paint(wide, 0, 0, 180, 400, kBlue);
    paint(wide, 820, 0, 1000, 400, kBlue);
    paint(wide, 180, 0, 200, 400, kRed);
    out = resized(ScaledImage{wide, 1}, Size{640, 400});
    ASSERT_TRUE(out);
    EXPECT_FALSE(containsColour(out->pixels, kBlue));
    // The crop already has the target's size, so the pixels are taken over one to one and must
    // match exactly. Column 5 is source column 185.
    EXPECT_TRUE(near(out->pixels.pixel(5, 200), kRed, 0));
    EXPECT_TRUE(near(out->pixels.pixel(600, 200), kGreen, 0));

    // Points at two pixels each: the target's points, half as many pixels.
    out = resized(ScaledImage{wide, 0.5}, Size{320, 200});
    ASSERT_TRUE(out);
    // The scale is points per pixel: 320 points at 0.5 need 640 pixels.
    EXPECT_EQ(pixelSize(*out), (Size{640, 400}));
    EXPECT_EQ(out->size(), (Size{320, 200}));

    // An image without pixels is answered with an empty result or a zero size, not with an error.
    EXPECT_FALSE(resized(ScaledImage{}, Size{640, 400}));
    EXPECT_EQ(pixelSize(ScaledImage{}), (Size{0, 0}));
    EXPECT_FALSE(cgImage(ScaledImage{}));
}

TEST(PelwarnImages, SolidAndCirclePlaceholders) {
    auto solid = solidColorImage(Color::sRGB(0, 0, 1, 0.5), Size{3.7, 2.2});
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->width(), 3);
    EXPECT_EQ(solid->height(), 2);
    EXPECT_EQ(solid->format(), PixelFormat::RGBA8Premultiplied);
    // The storage is premultiplied, yet pixel() answers with the straight colour: blue is 255 and
    // not about 128.
    EXPECT_TRUE(near(solid->pixel(2, 1), Rgba8{0, 0, 255, 128}, 1));

    auto circle = circleImage(Color::sRGB(1, 0, 0), Size{10, 10});
    ASSERT_TRUE(circle);
    // Walks all four sides at once. The circle must stay a pixel away from the border so that its
    // soft edge is not cut off.
    for (int i = 0; i < 10; ++i) {
        for (auto [x, y] : {std::pair{i, 0}, std::pair{i, 9}, std::pair{0, i}, std::pair{9, i}}) {
            EXPECT_EQ(circle->pixel(x, y).a, 0) << "border ring at " << x << ", " << y;
        }
    }
    // The centre lies at (5, 5), the corner shared by pixels 4 and 5, so both sides of it are
    // checked.
    EXPECT_EQ(circle->pixel(5, 5), kRed);
    EXPECT_EQ(circle->pixel(4, 4), kRed);
    // The antialiased edge: partly covered pixels just inside the ring.
    const auto edge = circle->pixel(2, 2).a;
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    EXPECT_FALSE(circleImage(Color::black(), Size{0, 10}));
}

class PelwarnImageFiles : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory folder;
    ScaledImage sample() {
        Image image = picture(64, 48, Rgba8{10, 120, 230, 255});
        // The colours meet at column 32, a multiple of 16, so no JPEG block holds both and the
        // compression does not blend them.
        paint(image, 0, 0, 32, 48, Rgba8{240, 200, 20, 255});
        return ScaledImage{image, 1};
    }
    // Prints format, size, mode and the RGB values at (8, 24) and (56, 24), one probe well inside
    // each half. The script stands in single quotes for the shell, so it may use only double
    // quotes itself.
    std::string pillow(const std::filesystem::path& file) {
        return run("/usr/bin/python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
                   "print(i.format, i.size[0], i.size[1], i.mode, *i.convert(\"RGB\").getpixel((8, 24)), "
                   "*i.convert(\"RGB\").getpixel((56, 24)))' '" +
                   file.string() + "'");
    }
};

TEST_F(PelwarnImageFiles, PngAndJpegReadBackByPillow) {
    const auto png = folder.path() / "out.png";
    writePNG(sample(), png);
    // PNG is lossless, so the values are exact. The mode is RGB: the opaque sample is written
    // without an alpha channel.
    EXPECT_EQ(pillow(png), "PNG 64 48 RGB 240 200 20 10 120 230\n");

    const auto jpeg = folder.path() / "out.jpg";
    writeJPEG(sample(), jpeg, 0.95f);
    std::istringstream fields(pillow(jpeg));
    std::string format, mode;
    // Starting from zero means that an empty answer from the tool fails the checks below instead
    // of comparing leftover values.
    int w = 0, h = 0, left[3] = {}, right[3] = {};
    fields >> format >> w >> h >> mode >> left[0] >> left[1] >> left[2] >> right[0] >> right[1] >> right[2];
    EXPECT_EQ(format, "JPEG");
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    const int expectedLeft[3] = {240, 200, 20}, expectedRight[3] = {10, 120, 230};
    for (int c = 0; c < 3; ++c) {
        // JPEG is lossy, so even a flat area may come back a few steps off.
        EXPECT_NEAR(left[c], expectedLeft[c], 8);
        EXPECT_NEAR(right[c], expectedRight[c], 8);
    }
    // A lower factor gives a smaller file; no factor is the encoder's default.
    EXPECT_LT(jpegData(sample(), 0.1f)->size(), jpegData(sample(), 1.0f)->size());
    EXPECT_TRUE(jpegData(sample()));
}

TEST_F(PelwarnImageFiles, HeicThumbnailOnlyWhenAsked) {
    Image big = picture(640, 400, Rgba8{10, 120, 230, 255});
    const ScaledImage image{big, 1};
    const auto with = folder.path() / "with.heic", without = folder.path() / "without.heic";
    // The two files differ only in the flag, so a difference in the listing comes from it.
    for (auto [file, thumbnail] : {std::pair{with, true}, std::pair{without, false}}) {
        auto bytes = heicData(image, 0.9, thumbnail);
        ASSERT_TRUE(bytes);
        platform::foundation::writeFileAtomically(file, platform::foundation::Data(*bytes));
    }
    const auto withInfo = run("heif-info '" + with.string() + "'");
    const auto withoutInfo = run("heif-info '" + without.string() + "'");
    ASSERT_NE(withInfo.find("image: 640x400"), std::string::npos)
        << "heif-info (package libheif-examples) gave: " << withInfo;
    EXPECT_NE(withInfo.find("thumbnail:"), std::string::npos) << withInfo;
    // Must hold before the next check: with no output from the tool, "no thumbnail" would be true
    // without anything having been read.
    ASSERT_NE(withoutInfo.find("image: 640x400"), std::string::npos) << withoutInfo;
    EXPECT_EQ(withoutInfo.find("thumbnail"), std::string::npos) << withoutInfo;
    // An image without pixels has nothing to encode.
    EXPECT_FALSE(heicData(ScaledImage{}, 0.9, true));
}

TEST_F(PelwarnImageFiles, UnencodableImagesLeaveTheFileUntouched) {
    const auto file = folder.path() / "kept.png";
    // The earlier contents reveal a writer that opens, and so empties, the file before it knows
    // whether there is anything to encode.
    std::ofstream(file) << "earlier contents";
    // Nothing to encode is passed over silently, unlike the failed write further down, which
    // throws.
    EXPECT_NO_THROW(writePNG(ScaledImage{}, file));
    EXPECT_NO_THROW(writeJPEG(ScaledImage{}, file, 0.5f));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "earlier contents");
    // A write that fails is reported.
    EXPECT_THROW(writePNG(sample(), folder.path() / "no-such-folder" / "x.png"), std::system_error);
    // A written file replaces the old one whole.
    writePNG(sample(), file);
    EXPECT_EQ(pillow(file).substr(0, 3), "PNG");
}

TEST(PelwarnImages, NoiseTexturesKeepTheirChannelRatios) {
    auto grain = noiseTexture(128);
    ASSERT_TRUE(grain);
    EXPECT_EQ(grain->pixels.width(), 128);
    EXPECT_EQ(grain->pixels.height(), 128);
    double colour = 0, alpha = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const Rgba8 p = grain->pixels.pixel(x, y);
            // The grain is grey: one random value g per pixel drives all three channels and the
            // alpha.
            ASSERT_EQ(p.r, p.g);
            ASSERT_EQ(p.g, p.b);
            // The largest values at g = 1: 0.1 * 255 = 25.5, rounded up to 26, and 0.6 * 255 =
            // 153.
            ASSERT_LE(p.r, 26);
            ASSERT_LE(p.a, 153);
            colour += p.r;
            alpha += p.a;
        }
    }
    // Each channel 0.1 g and alpha 0.6 g: a sixth, and a mean alpha near 0.3.
    EXPECT_NEAR(colour / alpha, 1.0 / 6, 0.01);
    // With g spread evenly over 0...1, the mean of 16384 pixels strays by only about 0.0014, so
    // 0.02 leaves ample room for chance.
    EXPECT_NEAR(alpha / (128 * 128) / 255, 0.3, 0.02);

    auto mono = monochromeNoise(128);
    ASSERT_TRUE(mono);
    double sums[4] = {};
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const Rgba8 p = mono->pixels.pixel(x, y);
            sums[0] += p.r;
            sums[1] += p.g;
            sums[2] += p.b;
            sums[3] += p.a;
        }
    }
    // Luminance times (0.6, 0.45, 0.3); the random alpha averages a half.
    EXPECT_NEAR(sums[1] / sums[0], 0.45 / 0.6, 0.01);
    // Dividing two sums cancels the luminance they share, so what is left is the ratio of the
    // tints, whatever the random values were.
    EXPECT_NEAR(sums[2] / sums[0], 0.3 / 0.6, 0.01);
    // The luminance averages a half as well, which gives red a mean of 0.3.
    EXPECT_NEAR(sums[0] / (128 * 128) / 255, 0.6 * 0.5, 0.02);
    EXPECT_NEAR(sums[3] / (128 * 128) / 255, 0.5, 0.02);

    // Seedable: the same seed gives the same texture, another seed another one.
    EXPECT_EQ(noiseTexture(16, 7)->pixels, noiseTexture(16, 7)->pixels);
    // A generator that ignored its seed would pass the line above but not this one.
    EXPECT_FALSE(noiseTexture(16, 7)->pixels == noiseTexture(16, 8)->pixels);
    // Half a pixel truncates to none, and a negative size is refused in the same way.
    EXPECT_FALSE(noiseTexture(0.5));
    EXPECT_FALSE(monochromeNoise(-3));
}

} // namespace
