/*
 * Recognises an image container by its first bytes and reads size, orientation, alpha and image
 * count from its headers, without decoding pixels. The ImageSource constructor drives it:
 * sniffImageFormat picks a format, the matching reader returns a HeaderInfo or nothing, and the
 * result is stored only when the count and both sides are positive. The readers rely on the
 * signature having matched already and start at fixed offsets. TIFF files and EXIF blocks share
 * tiffHeader and readTiffIfd, which is how JPEG and WebP orientation is found.
 */
#include "Platform/graphics/ImageSource.hpp"

#include "Platform/graphics/ByteReader.hpp"

#include <libheif/heif.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

namespace platform::graphics {

using detail::ByteReader;

namespace {

// Limits on how much header structure is walked, so a hostile file cannot make us loop.
constexpr std::size_t kMaxTiffPages = 10000;
constexpr std::size_t kMaxTiffEntries = 4096;

// What a reader passes back to the constructor. A count of 0 means no image was found; readGif and
// readTiff start from it and count as they walk.
struct HeaderInfo {
    std::size_t count = 0;
    ImageProperties properties;
};

// Compares four bytes without looking at the span's length, so a caller must pass at least four.
// heifFormat ensures this by testing `major` for empty and bounding its loop with `at + 4 <= end`.
bool brandIn(std::span<const std::uint8_t> brand, std::initializer_list<const char*> list) {
    for (const char* b : list) {
        if (std::memcmp(brand.data(), b, 4) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<ImageFormat> heifFormat(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    if (!r.matches(4, "ftyp", 4)) {
        return std::nullopt;
    }
    // The box starts with 4 bytes each of size, "ftyp", major brand and minor version, so 16 is
    // the smallest size accepted and the compatible brands start at offset 16.
    std::uint32_t boxSize = r.u32(0);
    if (!r.ok() || boxSize < 16) {
        return std::nullopt;
    }
    const auto heicBrands = {"heic", "heix", "heim", "heis", "hevc", "hevx"};
    const auto avifBrands = {"avif", "avis"};
    const auto heifBrands = {"mif1", "msf1"};
    std::span<const std::uint8_t> major = r.sub(8, 4);
    if (major.empty()) {
        return std::nullopt;
    }
    if (brandIn(major, heicBrands)) {
        return ImageFormat::heic;
    }
    if (brandIn(major, avifBrands)) {
        return ImageFormat::avif;
    }
    // A generic major brand does not settle the format yet. With major "mif1" and "heic" further
    // down the list the answer is heic; heif is returned only once the whole list has named no
    // codec.
    bool structural = brandIn(major, heifBrands);
    std::size_t end = std::min<std::size_t>(boxSize, bytes.size());
    bool sawHeif = false;
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        std::span<const std::uint8_t> brand = bytes.subspan(at, 4);
        if (brandIn(brand, heicBrands)) {
            return ImageFormat::heic;
        }
        if (brandIn(brand, avifBrands)) {
            return ImageFormat::avif;
        }
        sawHeif = sawHeif || brandIn(brand, heifBrands);
    }
    if (structural || sawHeif) {
        return ImageFormat::heif;
    }
    return std::nullopt;
}

std::optional<HeaderInfo> readPng(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    // The signature takes 8 bytes, so the first chunk's length is at 8 and its type at 12. IHDR
    // must come first with 13 bytes of data, which fixes width at 16, height at 20 and colour type
    // at 25.
    if (r.u32(8) != 13 || !r.matches(12, "IHDR", 4)) {
        return std::nullopt;
    }
    HeaderInfo info;
    info.count = 1;
    // A side above INT_MAX turns negative in this cast, and the constructor then rejects it along
    // with zero.
    info.properties.pixelWidth = int(r.u32(16));
    info.properties.pixelHeight = int(r.u32(20));
    std::uint8_t colorType = r.u8(25);
    if (!r.ok()) {
        return std::nullopt;
    }
    info.properties.hasAlpha = colorType == 4 || colorType == 6;
    // Walk the chunks up to the image data for an animation control chunk and transparency.
    std::size_t at = 8;
    while (r.has(at, 8)) {
        std::uint32_t length = r.u32(at);
        if (length > 0x7fffffffu) {
            break;
        }
        if (r.matches(at + 4, "IDAT", 4) || r.matches(at + 4, "IEND", 4)) {
            break;
        }
        if (r.matches(at + 4, "acTL", 4) && length >= 8) {
            // A frame count of 0 is ignored, leaving the count at 1 as for a still picture.
            std::uint32_t frames = r.u32(at + 8);
            if (r.ok() && frames >= 1) {
                info.count = frames;
            }
        }
        if (r.matches(at + 4, "tRNS", 4)) {
            info.properties.hasAlpha = true;
        }
        // Length, type and CRC add 12 bytes to the data. From 8, IHDR's 13 bytes lead to 8 + 13 +
        // 12 = 33, the next chunk.
        at += std::size_t(length) + 12;
    }
    return info;
}

std::optional<HeaderInfo> readJpeg(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    HeaderInfo info;
    info.count = 1;
    std::size_t at = 2;
    while (r.has(at, 2)) {
        if (r.u8(at) != 0xFF) {
            return std::nullopt;
        }
        std::uint8_t marker = r.u8(at + 1);
        if (marker == 0xFF) { // fill byte
            at += 1;
            continue;
        }
        // These markers stand alone with no length field, so reading a length after them would
        // misplace the walk.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) { // end of image or scan data before any frame header
            return std::nullopt;
        }
        std::uint16_t length = r.u16(at + 2);
        if (!r.ok() || length < 2) {
            return std::nullopt;
        }
        if (marker == 0xE1 && length >= 8 && r.matches(at + 4, "Exif\0\0", 6)) {
            // The segment length counts its own 2 bytes and the 6 of the Exif prefix, hence minus
            // 8: a length of 100 leaves a 92-byte TIFF block. The test for at least 8 keeps the
            // subtraction from wrapping. Only a segment ahead of the frame header counts, since
            // the function returns there.
            info.properties.orientation = exifOrientation(r.sub(at + 10, length - 8u));
        }
        // C4, C8 and CC lie in the same range but do not start a frame, so their bytes must not be
        // taken for a size.
        bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            info.properties.pixelHeight = r.u16(at + 5);
            info.properties.pixelWidth = r.u16(at + 7);
            if (!r.ok()) {
                return std::nullopt;
            }
            return info;
        }
        at += 2 + std::size_t(length);
    }
    return std::nullopt;
}

std::optional<HeaderInfo> readGif(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes, true);
    HeaderInfo info;
    info.properties.pixelWidth = r.u16(6);
    info.properties.pixelHeight = r.u16(8);
    std::uint8_t packed = r.u8(10);
    if (!r.ok()) {
        return std::nullopt;
    }
    std::size_t at = 13;
    // The low three bits give the colour table size as 3 << (n + 1) bytes: n = 7 means 256
    // entries, or 768 bytes. The 0x80 bit says whether there is a table at all.
    if (packed & 0x80) {
        at += 3u << ((packed & 7) + 1);
    }
    // Moves past a chain of length-prefixed blocks and its zero terminator; false means the data
    // ran out first. Extensions and image data both need it, as neither states a total length.
    auto skipSubBlocks = [&](std::size_t& pos) {
        while (r.has(pos, 1)) {
            std::uint8_t n = r.u8(pos);
            pos += 1;
            if (n == 0) {
                return true;
            }
            pos += n;
        }
        return false;
    };
    while (r.has(at, 1)) {
        std::uint8_t block = r.u8(at);
        if (block == 0x3B) {
            break;
        }
        if (block == 0x21) {
            std::uint8_t label = r.u8(at + 1);
            // In a graphic control extension the byte at `at + 3` follows introducer, label and
            // block size, and its lowest bit marks a transparent colour. One such extension sets
            // hasAlpha for the whole file.
            if (label == 0xF9 && (r.u8(at + 3) & 1)) {
                info.properties.hasAlpha = true;
            }
            at += 2;
            if (!skipSubBlocks(at)) {
                break;
            }
        } else if (block == 0x2C) {
            std::uint8_t local = r.u8(at + 9);
            if (!r.ok()) {
                break;
            }
            at += 10;
            if (local & 0x80) {
                at += 3u << ((local & 7) + 1);
            }
            at += 1; // LZW minimum code size
            if (!skipSubBlocks(at)) {
                break;
            }
            // A frame counts only once its data has been followed to the terminator. A file cut
            // off in its third frame reports 2; one cut off in its first is rejected after the
            // loop.
            info.count += 1;
        } else {
            break;
        }
    }
    if (info.count == 0) {
        return std::nullopt;
    }
    return info;
}

// One parsed TIFF directory. `ok` is set only at the end of readTiffIfd, so a caller must test it
// before using the other fields, which may be half filled.
struct TiffIfd {
    std::uint32_t width = 0, height = 0;
    int orientation = 1;
    bool hasAlpha = false;
    std::uint32_t next = 0;
    bool ok = false;
};

TiffIfd readTiffIfd(ByteReader& r, std::uint32_t offset) {
    TiffIfd ifd;
    std::uint16_t entries = r.u16(offset);
    if (!r.ok() || entries > kMaxTiffEntries) {
        return ifd;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        std::size_t e = std::size_t(offset) + 2 + i * 12;
        std::uint16_t tag = r.u16(e);
        std::uint16_t type = r.u16(e + 2);
        // A 16-bit value sits in the first two bytes of the 4-byte value field. Read as 32 bits in
        // a big-endian file, an orientation of 6 would come out as 0x60000 and be dropped as out
        // of range.
        std::uint32_t value = type == 3 ? r.u16(e + 8) : r.u32(e + 8);
        if (!r.ok()) {
            return ifd;
        }
        if (tag == 256) {
            ifd.width = value;
        } else if (tag == 257) {
            ifd.height = value;
        } else if (tag == 274 && value >= 1 && value <= 8) {
            ifd.orientation = int(value);
        } else if (tag == 338) {
            // The presence of the tag is enough; its value is not looked at.
            ifd.hasAlpha = true;
        }
    }
    ifd.next = r.u32(std::size_t(offset) + 2 + std::size_t(entries) * 12);
    ifd.ok = r.ok();
    return ifd;
}

// Sets the reader's byte order as a side effect, so it has to run before any other multi-byte read
// of the block.
bool tiffHeader(ByteReader& r) {
    if (r.matches(0, "II", 2)) {
        r.setLittleEndian(true);
    } else if (r.matches(0, "MM", 2)) {
        r.setLittleEndian(false);
    } else {
        return false;
    }
    return r.u16(2) == 42 && r.ok();
}

std::optional<HeaderInfo> readTiff(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    if (!tiffHeader(r)) {
        return std::nullopt;
    }
    HeaderInfo info;
    std::set<std::uint32_t> seen;
    std::uint32_t offset = r.u32(4);
    // A next offset of 0, the page limit or an offset already visited ends the chain; the last
    // keeps directories that point back to each other from being counted again. An unreadable
    // directory ends it too, and the pages before it are kept.
    while (offset != 0 && info.count < kMaxTiffPages && seen.insert(offset).second) {
        TiffIfd ifd = readTiffIfd(r, offset);
        if (!ifd.ok) {
            break;
        }
        if (info.count == 0) {
            info.properties.pixelWidth = int(ifd.width);
            info.properties.pixelHeight = int(ifd.height);
            info.properties.orientation = ifd.orientation;
            info.properties.hasAlpha = ifd.hasAlpha;
        }
        info.count += 1;
        offset = ifd.next;
    }
    if (info.count == 0) {
        return std::nullopt;
    }
    return info;
}

std::optional<HeaderInfo> readBmp(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes, true);
    HeaderInfo info;
    info.count = 1;
    std::uint32_t dib = r.u32(14);
    if (!r.ok()) {
        return std::nullopt;
    }
    // A 12-byte header has unsigned 16-bit sides, with the height at 20; headers of 40 bytes and
    // up have signed 32-bit ones, with the height at 22. Sizes in between are refused.
    if (dib == 12) {
        info.properties.pixelWidth = r.u16(18);
        info.properties.pixelHeight = r.u16(20);
    } else if (dib >= 40) {
        auto w = std::int32_t(r.u32(18));
        auto h = std::int32_t(r.u32(22));
        // INT32_MIN is refused because `-h` below could not be represented.
        if (w < 0 || h == INT32_MIN) {
            return std::nullopt;
        }
        info.properties.pixelWidth = w;
        info.properties.pixelHeight = h < 0 ? -h : h; // a negative height stores rows top-down
        info.properties.hasAlpha = r.u16(28) == 32 && dib >= 56;
    } else {
        return std::nullopt;
    }
    if (!r.ok()) {
        return std::nullopt;
    }
    return info;
}

std::optional<HeaderInfo> readWebp(std::span<const std::uint8_t> bytes) {
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) {
        return std::nullopt;
    }
    HeaderInfo info;
    info.count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    info.properties.pixelWidth = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    info.properties.pixelHeight = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    info.properties.hasAlpha = (flags & ALPHA_FLAG) != 0;
    WebPIterator frame;
    // Frame and chunk numbers start at 1. Each iterator is released only when its lookup
    // succeeded.
    if (WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        info.properties.hasAlpha = info.properties.hasAlpha || frame.has_alpha;
        WebPDemuxReleaseIterator(&frame);
    }
    WebPChunkIterator exif;
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &exif)) {
        std::span<const std::uint8_t> block(exif.chunk.bytes, exif.chunk.size);
        // The prefix may or may not be there. exifOrientation needs the block to start at the byte
        // order mark, so the prefix is cut off when found.
        if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0) {
            block = block.subspan(6);
        }
        info.properties.orientation = exifOrientation(block);
        WebPDemuxReleaseChunkIterator(&exif);
    }
    if (info.count == 0) {
        return std::nullopt;
    }
    return info;
}

std::optional<HeaderInfo> readHeif(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx) {
        return std::nullopt;
    }
    // libheif works on the caller's bytes without a copy, so they must outlive the context, which
    // here ends with the function.
    heif_error err =
        heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
    if (err.code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw,
                                                                                  heif_image_handle_release);
    HeaderInfo info;
    info.count = std::size_t(heif_context_get_number_of_top_level_images(ctx.get()));
    // The handle's size already has the container's rotation and mirroring applied, and decoding
    // applies them too, so the orientation reported is upright.
    info.properties.pixelWidth = heif_image_handle_get_width(handle.get());
    info.properties.pixelHeight = heif_image_handle_get_height(handle.get());
    info.properties.hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    return info;
}

} // namespace

const char* typeIdentifier(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "public.png";
    case ImageFormat::jpeg:
        return "public.jpeg";
    case ImageFormat::gif:
        return "com.compuserve.gif";
    case ImageFormat::heic:
        return "public.heic";
    case ImageFormat::heif:
        return "public.heif";
    case ImageFormat::avif:
        return "public.avif";
    case ImageFormat::webp:
        return "org.webmproject.webp";
    case ImageFormat::tiff:
        return "public.tiff";
    case ImageFormat::bmp:
        return "com.microsoft.bmp";
    }
    return "";
}

const char* preferredExtension(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "png";
    case ImageFormat::jpeg:
        return "jpeg";
    case ImageFormat::gif:
        return "gif";
    case ImageFormat::heic:
        return "heic";
    case ImageFormat::heif:
        return "heif";
    case ImageFormat::avif:
        return "avif";
    case ImageFormat::webp:
        return "webp";
    case ImageFormat::tiff:
        return "tiff";
    case ImageFormat::bmp:
        return "bmp";
    }
    return "";
}

std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    if (r.matches(0, "\x89PNG\r\n\x1a\n", 8)) {
        return ImageFormat::png;
    }
    if (r.has(0, 3) && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return ImageFormat::jpeg;
    }
    if (r.matches(0, "GIF87a", 6) || r.matches(0, "GIF89a", 6)) {
        return ImageFormat::gif;
    }
    if (r.matches(0, "RIFF", 4) && r.matches(8, "WEBP", 4)) {
        return ImageFormat::webp;
    }
    if (r.matches(0, "II*\0", 4) || r.matches(0, "MM\0*", 4)) {
        return ImageFormat::tiff;
    }
    // Two letters match easily by chance, so 26 bytes are required too, enough to reach the end of
    // a 32-bit height field at 22.
    if (r.matches(0, "BM", 2) && r.has(0, 26)) {
        return ImageFormat::bmp;
    }
    return heifFormat(bytes);
}

// Looks only at the first directory and falls back to 1 whenever that cannot be read through, even
// if the tag was seen before the data ran out.
int exifOrientation(std::span<const std::uint8_t> tiff) {
    ByteReader r(tiff);
    if (!tiffHeader(r)) {
        return 1;
    }
    std::uint32_t offset = r.u32(4);
    if (!r.ok()) {
        return 1;
    }
    TiffIfd ifd = readTiffIfd(r, offset);
    return ifd.ok ? ifd.orientation : 1;
}

// The three header fields are set together at the end, so an early return leaves them at their
// defaults and isValid, count and properties agree. bytes_ keeps the data even then.
ImageSource::ImageSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    std::optional<ImageFormat> format = sniffImageFormat(bytes_);
    if (!format) {
        return;
    }
    std::optional<HeaderInfo> info;
    switch (*format) {
    case ImageFormat::png:
        info = readPng(bytes_);
        break;
    case ImageFormat::jpeg:
        info = readJpeg(bytes_);
        break;
    case ImageFormat::gif:
        info = readGif(bytes_);
        break;
    case ImageFormat::webp:
        info = readWebp(bytes_);
        break;
    case ImageFormat::tiff:
        info = readTiff(bytes_);
        break;
    case ImageFormat::bmp:
        info = readBmp(bytes_);
        break;
    case ImageFormat::heic:
    case ImageFormat::heif:
    case ImageFormat::avif:
        info = readHeif(bytes_);
        break;
    }
    if (!info || info->count == 0 || info->properties.pixelWidth <= 0 || info->properties.pixelHeight <= 0) {
        return;
    }
    format_ = format;
    count_ = info->count;
    properties_ = info->properties;
}

ImageSource ImageSource::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return ImageSource({});
    }
    // One read of the whole file: a thumbnail is read as a grid cell appears, on the main thread.
    std::vector<std::uint8_t> bytes;
    if (auto end = in.tellg(); end > 0) {
        bytes.resize(static_cast<std::size_t>(end));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
            // A short read keeps the bytes that did arrive, and the header readers judge what is
            // there.
            bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        }
    } else {
        // No size to ask for (a pipe, a special file): read what comes.
        in.clear();
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return ImageSource(std::move(bytes));
}

std::optional<std::string> ImageSource::typeIdentifier() const {
    if (!format_) {
        return std::nullopt;
    }
    // The namespace is needed, since the member function hides the free one of the same name.
    return std::string(graphics::typeIdentifier(*format_));
}

} // namespace platform::graphics
