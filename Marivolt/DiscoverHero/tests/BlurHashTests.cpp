/*
 * Checks the BlurHash encoder and decoder, first byte by byte against a reference implementation,
 * then at their limits, and last through the whole picture pipeline. Generated pictures are
 * encoded and the text compared with the reference's; hashes are decoded and compared with a
 * tolerance of one step a channel. `output` runs the chain on an image: it reduces, encodes and
 * decodes it to 32 x 32 RGBA bytes, derives a pale `light` variant and a canvas colour, and asks a
 * cancellation callback along the way. The refusal tests rely on `components` throwing where
 * `decode` returns an empty result for the same string.
 */
#include "Marivolt/DiscoverHero/Material/DiscoverBlurHash.hpp"

#include "Reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace marivolt {
namespace {

using platform::graphics::Image;
using platform::graphics::PixelFormat;
using platform::graphics::Rgba8;
using test::runReference;
using test::TemporaryBytes;

struct Picture {
    std::string name;
    int width, height;
    std::vector<std::uint8_t> rgba;
};

// Small generated pictures: smooth gradients, a hard-edged pattern and noise.
std::vector<Picture> pictures() {
    std::vector<Picture> out;
    // Rows go top to bottom and pixels left to right, four bytes a pixel, so `rgba` ends up with
    // `w * h * 4` bytes, the length `encode` insists on.
    auto make = [&](std::string name, int w, int h, auto colour) {
        Picture p{std::move(name), w, h, {}};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Rgba8 c = colour(x, y);
                p.rgba.insert(p.rgba.end(), {c.r, c.g, c.b, c.a});
            }
        }
        out.push_back(std::move(p));
    };
    // The divisor 7 is the last column, so red runs the full range: 0 at x = 0 and 255 at x = 7,
    // while blue falls from 255 to 0.
    make("gradient", 8, 6, [](int x, int y) {
        return Rgba8{std::uint8_t(255 * x / 7), std::uint8_t(40 + 30 * y), std::uint8_t(255 - 255 * x / 7),
                     255};
    });
    // Integer division makes blocks 4 wide and 3 high whose colours alternate: x = 3, y = 0 gives
    // 0 (blue), x = 4, y = 0 gives 1 (orange), x = 4, y = 3 gives 2 and blue again.
    make("stripes", 16, 12, [](int x, int y) {
        return (x / 4 + y / 3) % 2 ? Rgba8{230, 120, 20, 255} : Rgba8{20, 60, 160, 255};
    });
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise on
    // every run. It is captured by reference, so the sequence carries on from pixel to pixel.
    unsigned seed = 12345;
    make("noise", 5, 9, [&seed](int, int) {
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return std::uint8_t(seed >> 16);
        };
        // Separate declarators are evaluated in order, so the three draws reach red, green and
        // blue in a fixed sequence.
        const std::uint8_t r = next(), g = next(), b = next();
        return Rgba8{r, g, b, 255};
    });
    make("scene", 64, 36, [](int x, int y) {
        const double dx = x - 40.0, dy = y - 12.0;
        const double glow = std::exp(-(dx * dx + dy * dy) / 200);
        return Rgba8{std::uint8_t(20 + 220 * glow), std::uint8_t(30 + 150 * glow),
                     std::uint8_t(90 + 60 * (y / 36.0)), 255};
    });
    return out;
}

TEST(BlurHash, EncodingMatchesThePublishedEncoder) {
    REQUIRE_REFERENCE();
    for (const Picture& p : pictures()) {
        TemporaryBytes file(p.rgba);
        // 1 x 1 has no varying components at all, 9 x 9 is the largest grid accepted, and 2 x 7
        // would show a swap of across and down.
        for (auto [cx, cy] : {std::pair{4, 3}, std::pair{1, 1}, std::pair{9, 9}, std::pair{2, 7}}) {
            const auto hash = DiscoverBlurHash::encode(p.rgba, p.width, p.height, cx, cy);
            ASSERT_TRUE(hash) << p.name;
            // One size digit, one maximum digit, four for the average colour and two for each
            // further component: 6 + 2 * (n - 1) = 4 + 2n. So 4 x 3 gives 28 characters and 1 x 1
            // gives 6.
            EXPECT_EQ(hash->size(), std::size_t(4 + 2 * cx * cy));
            EXPECT_EQ(*hash, runReference({"encode", file.path(), std::to_string(p.width),
                                           std::to_string(p.height), std::to_string(cx), std::to_string(cy)}))
                << p.name << " " << cx << " x " << cy;
        }
    }
}

TEST(BlurHash, DecodingMatchesThePublishedDecoder) {
    REQUIRE_REFERENCE();
    std::vector<std::string> hashes = {"LEHV6nWB2yk8pyo0adR*.7kCMdnj", "00Tz]~"};
    for (const Picture& p : pictures()) {
        hashes.push_back(*DiscoverBlurHash::encode(p.rgba, p.width, p.height, 4, 3));
    }
    // A DC value above 2^24: red is not masked, so it goes beyond 1 and is clamped.
    hashes.push_back("0~~~~~");
    for (const std::string& hash : hashes) {
        for (auto [w, h] : {std::pair{32, 32}, std::pair{7, 3}}) {
            const auto decoded = DiscoverBlurHash::decode(hash, w, h);
            ASSERT_TRUE(decoded) << hash;
            const std::string hex = runReference({"decode", hash, std::to_string(w), std::to_string(h)});
            // Two hex digits a byte, so 32 x 32 RGBA is 4096 bytes and 8192 digits. A mismatch has
            // to end the test here, because `substr` below throws when it starts past the end.
            ASSERT_EQ(hex.size(), decoded->size() * 2) << hash;
            int worst = 0;
            for (std::size_t k = 0; k < decoded->size(); ++k) {
                const int expected = std::stoi(hex.substr(2 * k, 2), nullptr, 16);
                // Both sides are ints before the subtraction, so a smaller decoded byte gives a
                // negative difference and not a wrapped one. Keeping the largest gives one message
                // a picture in place of thousands.
                worst = std::max(worst, std::abs(int((*decoded)[k]) - expected));
            }
            EXPECT_LE(worst, 1) << hash << " at " << w << " x " << h;
        }
    }
}

// Every case differs from a valid call in the arguments its text names. The byte counts of the
// zero and negative sizes agree with width * height * 4 (-4 * -3 * 4 = 48), so a check of the
// length alone would let them through.
TEST(BlurHash, EncodingRefusals) {
    const std::vector<std::uint8_t> pixels(4 * 3 * 4, 128);
    struct Case {
        const char* what;
        std::size_t bytes;
        int width, height, cx, cy;
    };
    const Case cases[] = {
        {"no components across", 48, 4, 3, 0, 3},
        {"ten components across", 48, 4, 3, 10, 3},
        {"no components down", 48, 4, 3, 4, 0},
        {"ten components down", 48, 4, 3, 4, 10},
        {"a byte too few", 47, 4, 3, 4, 3},
        {"a byte too many", 49, 4, 3, 4, 3},
        {"zero width", 0, 0, 3, 4, 3},
        {"zero height", 0, 4, 0, 4, 3},
        {"negative sides", 48, -4, -3, 4, 3},
    };
    // 49 bytes, the longest count in the table, so that each span stays inside real storage.
    std::vector<std::uint8_t> longer(49, 128);
    for (const Case& c : cases) {
        std::span<const std::uint8_t> bytes(longer.data(), c.bytes);
        EXPECT_FALSE(DiscoverBlurHash::encode(bytes, c.width, c.height, c.cx, c.cy)) << c.what;
    }
    // The upper limit of nine is accepted even though the picture is just four pixels wide:
    // components may outnumber pixels.
    EXPECT_TRUE(DiscoverBlurHash::encode(pixels, 4, 3, 9, 1));
}

TEST(BlurHash, DecodingRefusalsSayWhatIsWrong) {
    struct Case {
        // A `std::string` and not a `const char*`, because one case holds a zero byte in the
        // middle and is built with an explicit length of 28 to keep it.
        std::string hash;
        const char* message; // a piece of the error's text
    };
    // Six characters is the least a hash can have, hence the complaints at 5 and 0. Offsets count
    // bytes, so the two-byte é is reported at 1. The string with a space is 29 long yet expects
    // the alphabet error, which therefore comes before the length comparison. A size flag is
    // (across - 1) + 9 * (down - 1), at most 80 for 9 x 9, which makes 81 the first value refused.
    const Case cases[] = {
        {"LEHV6", "5 characters"},
        {"", "0 characters"},
        {"LEHV6nWB2yk8pyo0adR*.7kCMdn\"", "outside the alphabet at offset 27"},
        {std::string("LEHV6nWB2yk8pyo0adR*.7kCMd\0j", 28), "outside the alphabet at offset 26"},
        {"LEHV6nWB2yk8py o0adR*.7kCMdnj", "outside the alphabet at offset 14"},
        {"L\xc3\xa9HV6nWB2yk8pyo0adR*.7kCMdj", "outside the alphabet at offset 1"},
        {"}0000000000000000000000000000", "size flag is 81"},
        {"~0000000000000000000000000000", "size flag is 82"},
        {"LEHV6nWB2yk8pyo0adR*.7kCMdn", "needs 28"},
        {"LEHV6nWB2yk8pyo0adR*.7kCMdnjj", "needs 28"},
    };
    for (const Case& c : cases) {
        try {
            DiscoverBlurHash::components(c.hash);
            ADD_FAILURE() << "no error for " << c.hash;
        } catch (const DiscoverBlurHashError& error) {
            EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos)
                << c.hash << ": " << error.what();
        }
        EXPECT_FALSE(DiscoverBlurHash::decode(c.hash, 32, 32)) << c.hash;
    }
    EXPECT_EQ(DiscoverBlurHash::components("000000").colors.size(), 1u);
    // The hash is valid here, so the refusal comes from the requested size alone.
    for (auto [w, h] : {std::pair{0, 32}, std::pair{32, 0}, std::pair{-1, 4}, std::pair{70000, 1}}) {
        EXPECT_FALSE(DiscoverBlurHash::decode("LEHV6nWB2yk8pyo0adR*.7kCMdnj", w, h)) << w << " x " << h;
    }
}

// With one component there is nothing for the maximum digit to scale, so `0` and `~` in that place
// must decode alike. The one cosine term is 1 everywhere, and the colour comes back exactly in all
// 5 x 4 pixels.
TEST(BlurHash, OneComponentDecodesFlatAndIgnoresItsMaximumDigit) {
    const std::string dc = DiscoverBlurHash::base83(0x336699, 4);
    const auto a = DiscoverBlurHash::decode("0" + std::string("0") + dc, 5, 4);
    const auto b = DiscoverBlurHash::decode("0" + std::string("~") + dc, 5, 4);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    for (std::size_t k = 0; k < a->size(); k += 4) {
        EXPECT_EQ((*a)[k], 0x33);
        EXPECT_EQ((*a)[k + 1], 0x66);
        EXPECT_EQ((*a)[k + 2], 0x99);
        EXPECT_EQ((*a)[k + 3], 255);
    }
}

TEST(BlurHash, Base83AndBytes) {
    EXPECT_EQ(DiscoverBlurHash::alphabet().size(), 83u);
    EXPECT_EQ(DiscoverBlurHash::base83(0, 4), "0000");
    EXPECT_EQ(DiscoverBlurHash::base83(82, 1), "~");
    EXPECT_EQ(DiscoverBlurHash::base83(83, 2), "10");
    // The largest four-digit value; one more would need a fifth digit.
    EXPECT_EQ(DiscoverBlurHash::base83(83 * 83 * 83 * 83 - 1, 4), "~~~~");
    EXPECT_EQ(DiscoverBlurHash::srgbByte(-0.5), 0);
    EXPECT_EQ(DiscoverBlurHash::srgbByte(2), 255);
    EXPECT_EQ(DiscoverBlurHash::srgbByte(srgbToLinear(128 / 255.0)), 128);
}

Image flat(int width, int height, Rgba8 colour, PixelFormat format = PixelFormat::RGBA8) {
    Image image(width, height, format);
    image.fill(colour);
    return image;
}

TEST(BlurHash, OutputOfPictures) {
    // Transparent: premultiplied bytes are zero, so `original` is black, `light` a grey of about
    // 182 and the canvas the fallback.
    const auto transparent = DiscoverBlurHash::output(flat(40, 30, {200, 50, 50, 0}));
    ASSERT_TRUE(transparent);
    ASSERT_EQ(transparent->original.size(), 4096u);
    ASSERT_EQ(transparent->light.size(), 4096u);
    for (std::size_t k = 0; k < 4096; k += 4) {
        // The extra parentheses keep the commas inside braces and template arguments from
        // splitting the macro's arguments.
        EXPECT_EQ((std::array{transparent->original[k], transparent->original[k + 1],
                              transparent->original[k + 2], transparent->original[k + 3]}),
                  (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(transparent->light[k + std::size_t(c)], 182, 1);
        }
        EXPECT_EQ(transparent->light[k + 3], 255);
    }
    EXPECT_EQ(transparent->canvas, DiscoverAtmosphereColor::fallback());

    // White: the encoder's cosine sums are not exactly zero for a flat picture, so `original`
    // keeps a faint gradient; its pure white pixels become about 240 in `light`.
    const auto white = DiscoverBlurHash::output(flat(1280, 720, {255, 255, 255, 255}, PixelFormat::BGRA8));
    ASSERT_TRUE(white);
    int whitePixels = 0;
    for (std::size_t k = 0; k < 4096; k += 4) {
        if (white->original[k] == 255 && white->original[k + 1] == 255 && white->original[k + 2] == 255) {
            ++whitePixels;
            EXPECT_NEAR(white->light[k], 240, 1);
            EXPECT_NEAR(white->light[k + 1], 240, 1);
            EXPECT_NEAR(white->light[k + 2], 240, 1);
        }
    }
    // Without this the loop could pass by finding no white pixel to check.
    EXPECT_GT(whitePixels, 0);
    // The two ends of the range. Lightness is held between 0.775 and 0.955, and for a grey the
    // linear value is its cube: 0.955^3 = 0.871 is sRGB byte 240, and 0.775^3 = 0.465 is byte 182.
    // Alpha stays as it was.
    EXPECT_EQ(DiscoverBlurHash::lightVariant(std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}),
              (std::vector<std::uint8_t>{240, 240, 240, 255, 182, 182, 182, 255}));
    EXPECT_NEAR(white->canvas.red, 0.179, 1e-3);
}

TEST(BlurHash, OutputIsOpaqueAndItsLightVariantPale) {
    // A saturated picture, tall and narrow (the reduction keeps at least one pixel across).
    Image picture(3, 500, PixelFormat::RGBA8);
    for (int y = 0; y < 500; ++y) {
        for (int x = 0; x < 3; ++x) {
            picture.setPixel(x, y,
                             {std::uint8_t(y % 256), std::uint8_t(255 - y % 256), std::uint8_t(80 * x), 255});
        }
    }
    const auto out = DiscoverBlurHash::output(picture);
    ASSERT_TRUE(out);
    for (std::size_t k = 0; k < 4096; k += 4) {
        EXPECT_EQ(out->original[k + 3], 255);
        EXPECT_EQ(out->light[k + 3], 255);
        const OKLabColor lab =
            oklab(out->light[k] / 255.0, out->light[k + 1] / 255.0, out->light[k + 2] / 255.0);
        const OKLabColor source =
            oklab(out->original[k] / 255.0, out->original[k + 1] / 255.0, out->original[k + 2] / 255.0);
        // The slack of 0.01 in these bounds covers rounding the colours to bytes.
        EXPECT_GE(lab.L, 0.775 - 0.01);
        EXPECT_LE(lab.L, 0.955 + 0.01);
        // Chroma is cut to 80 percent and capped at 0.085: a source of 0.05 may keep 0.04, one of
        // 0.2 would keep 0.16 and is held at 0.085.
        EXPECT_LE(lab.chroma(), std::min(0.085, 0.8 * source.chroma()) + 0.01);
    }
}

TEST(BlurHash, CancellationAtEveryCheckGivesNothing) {
    const Image picture = flat(200, 100, {40, 90, 200, 255});
    int checks = 0;
    // Answering false lets the work run to its end, so this first pass counts the checks for the
    // loop below.
    ASSERT_TRUE(DiscoverBlurHash::output(picture, [&checks] {
        ++checks;
        return false;
    }));
    // At the start, before each of the 3 component rows, before each of the 32 output rows and
    // once after decoding.
    EXPECT_EQ(checks, 1 + 3 + 32 + 1);
    for (int cancelAt = 1; cancelAt <= checks; ++cancelAt) {
        int seen = 0;
        // The callback keeps answering true from check `cancelAt` on, so any further question
        // would push `seen` past it. The last round cancels after decoding, where a finished
        // result must still be dropped.
        EXPECT_FALSE(DiscoverBlurHash::output(picture, [&seen, cancelAt] { return ++seen >= cancelAt; }))
            << "cancelled at check " << cancelAt;
        EXPECT_EQ(seen, cancelAt) << "work went on after check " << cancelAt;
    }
}

TEST(BlurHash, EmptyPicturesGiveNothing) {
    EXPECT_FALSE(DiscoverBlurHash::output(Image()));
    EXPECT_FALSE(DiscoverBlurHash::output(Image(0, 10, PixelFormat::RGBA8)));
}

} // namespace
} // namespace marivolt
