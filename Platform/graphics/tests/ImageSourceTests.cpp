/*
 * Feeds hand-built and encoded image bytes to ImageSource and sniffImageFormat and checks what
 * they report from the headers. Small writers for little- and big-endian numbers assemble the
 * files; the BMP, TIFF and JPEG built here carry no pixel data at all. The last test damages or
 * cuts such bytes and expects a source that reports itself invalid and empty, except for a looping
 * TIFF, which stays readable.
 */
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace platform::graphics;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that character literals and values such as 0xFF fit in one list without narrowing
// errors; each is cut to its low byte.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(std::uint8_t(v));
    }
    return out;
}

void append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}
void le16(Bytes& out, unsigned v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void le32(Bytes& out, std::uint32_t v) {
    le16(out, v & 0xffff);
    le16(out, v >> 16);
}
void be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(std::uint8_t(v >> s));
    }
}

// A GIF of `frames` 4x3 frames with a transparent colour.
Bytes gif(int frames) {
    Bytes b;
    append(b, "GIF89a");
    le16(b, 4);
    le16(b, 3);
    Bytes rest = bytesOf({0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    b.insert(b.end(), rest.begin(), rest.end());
    // With no frames, only the header and the closing 0x3B remain, which the malformed cases use.
    for (int i = 0; i < frames; ++i) {
        Bytes frame =
            bytesOf({0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0, 2, 2, 0x4C, 0x01, 0});
        b.insert(b.end(), frame.begin(), frame.end());
    }
    b.push_back(0x3B);
    return b;
}

Bytes bmp(int width, int height) {
    Bytes b;
    append(b, "BM");
    le32(b, 54);
    le32(b, 0);
    le32(b, 54);
    le32(b, 40);
    le32(b, std::uint32_t(width));
    // A negative height marks rows stored top-down; -7 goes out as 0xFFFFFFF9 and the reader must
    // report 7.
    le32(b, std::uint32_t(height));
    le16(b, 1);
    le16(b, 24);
    b.resize(54, 0);
    return b;
}

// A little-endian TIFF of two pages; the first 6x9 with the given orientation.
Bytes tiff(int orientation) {
    Bytes b;
    // The explicit length keeps the zero byte, at which a plain C string would end.
    append(b, std::string("II*\0", 4));
    le32(b, 8);
    le16(b, 3);
    // Each entry is 12 bytes: tag, type, count, value. A 16-bit value written as 32 bits still
    // reads right, since little-endian puts its low half first.
    le16(b, 256), le16(b, 3), le32(b, 1), le32(b, 6);
    le16(b, 257), le16(b, 4), le32(b, 1), le32(b, 9);
    le16(b, 274), le16(b, 3), le32(b, 1), le32(b, std::uint32_t(orientation));
    // Offset 50: the 8-byte file header, the 2-byte entry count, three entries of 12 bytes and
    // this 4-byte link.
    le32(b, 8 + 2 + 36 + 4); // the second page follows
    le16(b, 1);
    le16(b, 256), le16(b, 3), le32(b, 1), le32(b, 2);
    le32(b, 0);
    return b;
}

Bytes ftyp(const std::string& major, const std::string& compatible) {
    Bytes b;
    // The 16 covers size, type, major brand and version, so major must be four characters; with
    // "mif1heic" the box is 24 bytes.
    be32(b, std::uint32_t(16 + compatible.size()));
    append(b, "ftyp" + major);
    be32(b, 0);
    append(b, compatible);
    return b;
}

// A JPEG header: SOI, an EXIF block with the orientation, and a frame header for 640x480.
Bytes jpegHeader(int orientation) {
    Bytes exif;
    append(exif, std::string("Exif\0\0MM\0*", 10));
    // Counted from the "MM", not from the start of the EXIF block.
    be32(exif, 8);
    exif.push_back(0), exif.push_back(1);                                             // one entry
    exif.push_back(0x01), exif.push_back(0x12), exif.push_back(0), exif.push_back(3); // orientation, SHORT
    be32(exif, 1);
    // Big-endian puts a SHORT in the first two bytes of the four-byte value field, with padding
    // after it.
    exif.push_back(0), exif.push_back(std::uint8_t(orientation)), exif.push_back(0), exif.push_back(0);
    be32(exif, 0);
    Bytes b = bytesOf({0xFF, 0xD8, 0xFF, 0xE1});
    // The segment length includes its own two bytes: 32 bytes of EXIF give 34.
    b.push_back(std::uint8_t((exif.size() + 2) >> 8));
    b.push_back(std::uint8_t(exif.size() + 2));
    b.insert(b.end(), exif.begin(), exif.end());
    // Height comes before width: 0x01E0 is 480, 0x0280 is 640.
    Bytes sof =
        bytesOf({0xFF, 0xC0, 0, 17, 8, 0x01, 0xE0, 0x02, 0x80, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    b.insert(b.end(), sof.begin(), sof.end());
    return b;
}

} // namespace

TEST(ImageSourceTests, HeadersGiveFormatSizeFramesAndOrientation) {
    Image rgba(7, 5, PixelFormat::RGBA8);
    rgba.fill({10, 200, 30, 255});
    Image translucent = rgba;
    translucent.setPixel(0, 0, {1, 2, 3, 4});

    struct Case {
        std::string name;
        Bytes bytes;
        ImageFormat format;
        std::size_t count;
        ImageProperties properties;
    };
    const Case cases[] = {
        {"png", encodePNG(rgba), ImageFormat::png, 1, {7, 5, 1, false}},
        {"png with alpha", encodePNG(translucent), ImageFormat::png, 1, {7, 5, 1, true}},
        {"jpeg", encodeJPEG(rgba), ImageFormat::jpeg, 1, {7, 5, 1, false}},
        {"jpeg header with exif", jpegHeader(6), ImageFormat::jpeg, 1, {640, 480, 6, false}},
        {"webp", encodeWebP(rgba, 0.8), ImageFormat::webp, 1, {7, 5, 1, false}},
        {"webp lossless alpha", encodeWebP(translucent, 1, true), ImageFormat::webp, 1, {7, 5, 1, true}},
        {"heic", encodeHEIC(rgba), ImageFormat::heic, 1, {7, 5, 1, false}},
        {"gif", gif(3), ImageFormat::gif, 3, {4, 3, 1, true}},
        {"bmp top-down", bmp(5, -7), ImageFormat::bmp, 1, {5, 7, 1, false}},
        {"tiff", tiff(6), ImageFormat::tiff, 2, {6, 9, 6, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSource source(c.bytes);
        ASSERT_TRUE(source.isValid());
        EXPECT_EQ(source.format(), c.format);
        EXPECT_EQ(source.typeIdentifier(), std::string(typeIdentifier(c.format)));
        EXPECT_EQ(source.count(), c.count);
        EXPECT_EQ(source.properties(), c.properties);
    }
    // Orientation 6 is a quarter turn, so the sides swap.
    ImageProperties turned{640, 480, 6, false};
    EXPECT_EQ(turned.orientedWidth(), 480);
    EXPECT_EQ(turned.orientedHeight(), 640);
}

TEST(ImageSourceTests, HeifBrandsDecideTheType) {
    struct Case {
        std::string major, compatible;
        std::optional<ImageFormat> format;
    };
    // A general major brand such as mif1 leaves the choice to the compatible list: with heic there
    // the type is HEIC, with mif1 alone it is plain HEIF.
    const Case cases[] = {
        {"heic", "mif1heic", ImageFormat::heic}, {"mif1", "mif1heic", ImageFormat::heic},
        {"mif1", "mif1", ImageFormat::heif},     {"avif", "mif1avif", ImageFormat::avif},
        {"msf1", "hevc", ImageFormat::heic},     {"isom", "isomavc1mp41", std::nullopt},
        {"qt  ", "qt  ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major + "/" + c.compatible);
        EXPECT_EQ(sniffImageFormat(ftyp(c.major, c.compatible)), c.format);
    }
}

TEST(ImageSourceTests, MalformedHeadersGiveAnInvalidSource) {
    Image rgba(3, 3, PixelFormat::RGBA8);
    Bytes png = encodePNG(rgba);
    Bytes zeroWidthPng = png;
    // The PNG width, which follows the 8-byte signature and the first chunk's length and type.
    zeroWidthPng[16] = zeroWidthPng[17] = zeroWidthPng[18] = zeroWidthPng[19] = 0;
    Bytes gifWithoutFrames = gif(0);
    Bytes truncatedJpeg = jpegHeader(1);
    // The frame header is 19 bytes, so 7 remain: the height is there, but the width is cut off.
    truncatedJpeg.resize(truncatedJpeg.size() - 12);
    Bytes heicHeaderOnly = ftyp("heic", "mif1heic");
    Bytes loopingTiff = tiff(1);
    // These are the low two bytes of the link, which held 50; the high two are already zero.
    loopingTiff[8 + 2 + 36] = 8; // the second page points back at the first
    loopingTiff[8 + 2 + 36 + 1] = 0;

    const std::pair<std::string, Bytes> cases[] = {
        {"empty", {}},
        {"text", bytesOf({'h', 'e', 'l', 'l', 'o'})},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"png of zero width", zeroWidthPng},
        {"gif without frames", gifWithoutFrames},
        {"truncated jpeg", truncatedJpeg},
        {"heic without boxes", heicHeaderOnly},
        {"webp header only", bytesOf({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ImageSource source(bytes);
        EXPECT_FALSE(source.isValid());
        EXPECT_EQ(source.count(), 0u);
        EXPECT_FALSE(source.properties());
        EXPECT_FALSE(source.typeIdentifier());
    }
    // A page chain that loops is walked once.
    ImageSource looping(loopingTiff);
    ASSERT_TRUE(looping.isValid());
    // One page, not the two of the unaltered file: the link back to a visited page ends the walk.
    EXPECT_EQ(looping.count(), 1u);
}
