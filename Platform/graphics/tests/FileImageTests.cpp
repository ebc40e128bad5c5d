// An image made by reference to a file: measuring it reads only the first bytes of the file, as
// many as its format's header takes; made for a shown pixel size, it decodes only the pixels that
// cover that size, never more than the file holds.

#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/tests/GraphicsTestSupport.hpp"

#include <algorithm>
#include <cstdint>
#include <random>

using namespace platform::graphics;
using graphics_test::TempDir;

namespace {

// Noise, so the encoded files are large (a header-only measure then reads little of them).
Image noise(int width, int height, unsigned seed) {
    Image image(width, height, PixelFormat::RGBA8);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = image.mutableRow(y);
        for (int x = 0; x < 4 * width; ++x)
            row[x] = (x % 4 == 3) ? 255 : std::uint8_t(random());
    }
    return image;
}

// `bytes` with metadata segments of `total` bytes put in front of the JPEG's frame header.
std::vector<std::uint8_t> withLargeMetadata(std::vector<std::uint8_t> jpeg, std::size_t total) {
    std::vector<std::uint8_t> segments;
    while (total > 0) {
        const std::size_t payload = std::min<std::size_t>(total, 60000);
        const std::size_t length = payload + 2;
        segments.insert(segments.end(), {0xFF, 0xEF, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)});
        segments.insert(segments.end(), payload, 0x20);
        total -= payload;
    }
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end()); // after the start of image
    return jpeg;
}

// The tail of the file (past the header) overwritten: a measure that reads it would fail.
std::vector<std::uint8_t> withCorruptTail(std::vector<std::uint8_t> bytes) {
    std::fill(bytes.begin() + std::ptrdiff_t(bytes.size() / 4), bytes.end(), std::uint8_t(0xA5));
    return bytes;
}

} // namespace

TEST(FileImage, MeasuringReadsOnlyTheHeaderTheFormatNeeds) {
    TempDir dir;
    const Image picture = noise(1200, 800, 7);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t mostRead; // bytes a measure may read
    };
    const std::vector<Case> cases{
        {"noise.png", withCorruptTail(encodePNG(picture)), 4097},
        {"noise.jpeg", withCorruptTail(encodeJPEG(picture)), 4097},
        // Metadata past the first prefix: the larger prefixes in turn, still not the whole file.
        {"metadata.jpeg", withLargeMetadata(encodeJPEG(noise(2400, 1600, 8)), 200000), 4097 + 65537 + 1048577},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), c.mostRead) << "the file is larger than what a measure may read";
        graphics_test::writeFile(dir / c.name, c.bytes);
        auto image = FileImage::byReferencing(dir / c.name);
        EXPECT_EQ(image->headerBytesRead(), 0u) << "nothing read before the measure";
        const Size expected = std::string(c.name) == "metadata.jpeg" ? Size{2400, 1600} : Size{1200, 800};
        EXPECT_EQ(image->pixelSize(), std::optional<Size>(expected));
        EXPECT_GT(image->headerBytesRead(), 0u);
        EXPECT_LE(image->headerBytesRead(), c.mostRead);
    }
    // A WebP is read whole once (its demuxer checks the whole container), not prefix by prefix.
    const auto webp = encodeWebP(picture, 0.9, true);
    graphics_test::writeFile(dir / "noise.webp", webp);
    auto webpImage = FileImage::byReferencing(dir / "noise.webp");
    EXPECT_EQ(webpImage->pixelSize(), std::optional<Size>(Size{1200, 800}));
    EXPECT_EQ(webpImage->headerBytesRead(), 4097 + webp.size());
    // A small file is read whole once, and one that is no image measures as nothing.
    const auto small = encodePNG(noise(8, 6, 9));
    graphics_test::writeFile(dir / "small.png", small);
    auto image = FileImage::byReferencing(dir / "small.png");
    EXPECT_EQ(image->pixelSize(), std::optional<Size>(Size{8, 6}));
    EXPECT_EQ(image->headerBytesRead(), small.size());
    // A file that is no image measures as nothing, from its first prefix alone when that shows
    // it can be none (more of it would not make it one); a type box longer than the prefix may
    // still name an image brand further on, so more is read.
    std::vector<std::uint8_t> movie{0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '};
    movie.resize(100000, 0x55);
    std::vector<std::uint8_t> longTypeBox{0, 0, 0x20, 0, 'f', 't', 'y', 'p', 'q', 't', ' ', ' '};
    longTypeBox.resize(100000, 0x20);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t read;
    } notImages[] = {
        {"text.png", std::vector<std::uint8_t>(100000, 'x'), 4097},
        {"movie.jpeg", movie, 4097},
        {"long-type-box.heic", longTypeBox, 4097 + 65537},
    };
    for (const auto& c : notImages) {
        SCOPED_TRACE(c.name);
        graphics_test::writeFile(dir / c.name, c.bytes);
        auto notImage = FileImage::byReferencing(dir / c.name);
        EXPECT_EQ(notImage->pixelSize(), std::nullopt);
        EXPECT_EQ(notImage->headerBytesRead(), c.read);
    }
}

TEST(FileImage, AShownSizeDecodesThePixelsThatCoverIt) {
    TempDir dir;
    graphics_test::writeFile(dir / "picture.png", encodePNG(noise(1200, 800, 3)));
    graphics_test::writeFile(dir / "picture.jpeg", encodeJPEG(noise(1200, 800, 4)));
    struct Case {
        Size shown;
        int longSide; // of the decoded picture
    };
    const std::vector<Case> cases{
        {{300, 150}, 300},   // the width decides: a quarter
        {{150, 200}, 300},   // the height decides: a quarter again
        {{301, 150}, 301},   // rounded up, never short of the shown width
        {{1200, 800}, 1200}, // the file's own size
        {{2000, 100}, 1200}, // larger than the file on one side: never enlarged
    };
    for (const char* name : {"picture.png", "picture.jpeg"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " shown " + std::to_string(c.shown.width) + " x " +
                         std::to_string(c.shown.height));
            auto image = FileImage::byReferencing(dir / name, c.shown);
            EXPECT_EQ(image->shownPixelSize(), std::optional<Size>(c.shown));
            EXPECT_EQ(image->pixelSize(), std::optional<Size>(Size{1200, 800})) << "the file's size, as before";
            auto pixels = image->image();
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(pixels->width(), c.longSide);
            EXPECT_GE(pixels->width(), std::min(1200.0, c.shown.width));
            EXPECT_GE(pixels->height(), std::min(800.0, c.shown.height));
            EXPECT_NEAR(double(pixels->width()) / pixels->height(), 1.5, 0.01) << "aspect kept";
        }
    }
    // Without a shown size, the file's own pixels.
    auto whole = FileImage::byReferencing(dir / "picture.png")->image();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->width(), 1200);
    EXPECT_EQ(whole->height(), 800);
}
