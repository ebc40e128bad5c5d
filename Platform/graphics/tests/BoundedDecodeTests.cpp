// Decoding costs what the caller keeps: a header that declares a huge image over a few bytes of
// data must neither allocate nor work for the declared size, and an image reduced while it is
// decoded must look like the same image decoded whole and then reduced.
#include "GraphicsTestSupport.hpp"

#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <webp/demux.h>

using namespace platform::graphics;
using namespace graphics_test;

namespace {

// ---- what a decode costs, measured in a child process ----

struct Cost {
    bool decoded = false; // false: refused with a GraphicsError
    double seconds = 0;
    long peakGrowthKiB = 0; // how far the child's peak resident size rose during the decode
    int width = 0, height = 0;
};

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `decode` in a forked child so its peak memory is its own, not the test process's history.
Cost costOf(const std::function<Image()>& decode) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Cost cost;
        const long before = peakResidentKiB();
        const auto start = std::chrono::steady_clock::now();
        try {
            Image image = decode();
            cost.decoded = true;
            cost.width = image.width();
            cost.height = image.height();
        } catch (const GraphicsError&) {
        }
        cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cost.peakGrowthKiB = peakResidentKiB() - before;
        ssize_t written = write(fds[1], &cost, sizeof cost);
        _exit(written == ssize_t(sizeof cost) ? 0 : 1);
    }
    close(fds[1]);
    Cost cost;
    ssize_t got = read(fds[0], &cost, sizeof cost);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(got, ssize_t(sizeof cost)) << "the child died: status " << status;
    return cost;
}

// ---- small files made here ----

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

void putLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(std::uint8_t(v >> (8 * i)));
    }
}

// A JPEG of three components (4:2:0) declaring `width` x `height`, with one-code Huffman tables
// and 16 bytes of scan data: every block is "no change, end of block" until the data runs out.
std::vector<std::uint8_t> jpegDeclaring(unsigned width, unsigned height, bool progressive) {
    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    out.insert(out.end(), {0xFF, 0xDB});
    put16(out, 67);
    out.push_back(0);
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, std::uint8_t(progressive ? 0xC2 : 0xC0)});
    put16(out, 17);
    out.push_back(8);
    put16(out, height);
    put16(out, width);
    out.insert(out.end(), {3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
    out.insert(out.end(), {0xFF, 0xC4});
    put16(out, 2 + 2 * 18);
    for (std::uint8_t tableClass : {0x00, 0x10}) {
        out.push_back(tableClass);
        out.push_back(1); // one code of length 1 ...
        out.insert(out.end(), 15, 0);
        out.push_back(0); // ... for symbol 0 (DC: no change; AC: end of block)
    }
    out.insert(out.end(), {0xFF, 0xDA});
    put16(out, 12);
    out.insert(out.end(), {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, std::uint8_t(progressive ? 0 : 63), 0});
    out.insert(out.end(), 16, 0x00);
    return out;
}

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void pngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32Of(out.data() + start, out.size() - start));
}

// An RGBA PNG declaring `width` x `height` whose only image data is an empty zlib stream.
std::vector<std::uint8_t> pngDeclaring(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    pngChunk(out, "IEND", {});
    return out;
}

void riffChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    out.insert(out.end(), type, type + 4);
    putLE(out, std::uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) {
        out.push_back(0);
    }
}

// The image chunk ("VP8 " or "VP8L", with its header) of a simple-format WebP file.
std::vector<std::uint8_t> webpImageChunk(const std::vector<std::uint8_t>& still) {
    EXPECT_TRUE(std::memcmp(still.data() + 12, "VP8", 3) == 0) << "not a simple-format WebP";
    return {still.begin() + 12, still.end()};
}

// An animated WebP with a `canvasWidth` x `canvasHeight` canvas whose first frame is `frame`
// placed at (x, y) (even numbers).
std::vector<std::uint8_t> animatedWebp(std::uint32_t canvasWidth, std::uint32_t canvasHeight,
                                       const Image& frame, std::uint32_t x, std::uint32_t y) {
    std::vector<std::uint8_t> vp8x = {0x02 | 0x10, 0, 0, 0}; // animation, alpha
    putLE(vp8x, canvasWidth - 1, 3);
    putLE(vp8x, canvasHeight - 1, 3);
    std::vector<std::uint8_t> anim = {0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> anmf;
    putLE(anmf, x / 2, 3);
    putLE(anmf, y / 2, 3);
    putLE(anmf, std::uint32_t(frame.width() - 1), 3);
    putLE(anmf, std::uint32_t(frame.height() - 1), 3);
    putLE(anmf, 100, 3);
    anmf.push_back(0x02); // no blending, no disposal
    std::vector<std::uint8_t> image = webpImageChunk(encodeWebP(frame, 0.9, true));
    anmf.insert(anmf.end(), image.begin(), image.end());

    std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P'};
    riffChunk(body, "VP8X", vp8x);
    riffChunk(body, "ANIM", anim);
    riffChunk(body, "ANMF", anmf);
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    putLE(out, std::uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A progressive JPEG of an opaque image, written with libjpeg's standard progression of scans.
std::vector<std::uint8_t> progressiveJpeg(const Image& image) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// A picture with smooth ramps, hard edges and (when asked) varying translucency.
Image scene(int w, int h, bool translucent = false) {
    Image image(w, h, PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
            Rgba8 p{std::uint8_t(x * 255 / w), std::uint8_t(disc ? 230 : y * 200 / h),
                    std::uint8_t(x > w * 2 / 3 ? 220 : 40), 255};
            if (translucent) {
                p.a = std::uint8_t(60 + (y * 195) / h);
            }
            image.setPixel(x, y, p);
        }
    }
    return image;
}

double meanAbsoluteError(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        ADD_FAILURE() << a.width() << "x" << a.height() << " vs " << b.width() << "x" << b.height();
        return 1e9;
    }
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Colours weighted by their alpha: how a pixel looks, not what a transparent one keeps.
            const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            auto shown = [](int colour, int alpha) { return colour * alpha / 255.0; };
            total += std::abs(shown(p.r, p.a) - shown(q.r, q.a)) +
                     std::abs(shown(p.g, p.a) - shown(q.g, q.a)) +
                     std::abs(shown(p.b, p.a) - shown(q.b, q.a)) + std::abs(p.a - q.a);
        }
    }
    return total / (double(a.width()) * a.height() * 4);
}

// libpng's simplified reader, which decoded every PNG before rows were read one by one.
Image simplifiedPngRead(const std::vector<std::uint8_t>& bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) << png.message;
    png.format = PNG_FORMAT_RGBA;
    Image image(int(png.width), int(png.height), PixelFormat::RGBA8);
    EXPECT_TRUE(
        png_image_finish_read(&png, nullptr, image.mutableData(), png_int_32(image.bytesPerRow()), nullptr))
        << png.message;
    png_image_free(&png);
    return image;
}

struct PngKind {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced = false;
    double gamma = 0; // a gAMA chunk when positive
    bool transparency = false;
};

void pngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void pngFlushNothing(png_structp) {}

// A 61x37 PNG of the given kind with samples that vary in every channel.
std::vector<std::uint8_t> pngOfKind(const PngKind& kind) {
    const int w = 61, h = 37;
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write " << kind.name;
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngWriteToVector, pngFlushNothing);
    png_set_IHDR(png, info, w, h, kind.bitDepth, kind.colorType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int maxSample = (1 << kind.bitDepth) - 1;
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        png_byte alpha[16];
        for (int i = 0; i < 16; ++i) {
            palette[i] = {png_byte(i * 16), png_byte(255 - i * 12), png_byte((i * 97) % 256)};
            alpha[i] = png_byte(i * 17);
        }
        png_set_PLTE(png, info, palette, 16);
        if (kind.transparency) {
            png_set_tRNS(png, info, alpha, 16, nullptr);
        }
    } else if (kind.transparency) {
        png_color_16 key{};
        key.gray = png_uint_16(maxSample / 3);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (kind.gamma > 0) {
        png_set_gAMA(png, info, kind.gamma);
    }
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(rowBytes, 0));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Ramps across or down, spread over the whole sample range.
                const int ramp = c % 2 == 0 ? x * 60 / (w - 1) : y * 60 / (h - 1);
                const unsigned v = unsigned((c == 2 ? 60 - ramp : ramp) * maxSample / 60);
                const std::size_t index = std::size_t(x * channels + c);
                if (kind.bitDepth == 16) {
                    rows[y][index * 2] = png_byte(v >> 8);
                    rows[y][index * 2 + 1] = png_byte(v);
                } else if (kind.bitDepth == 8) {
                    rows[y][index] = png_byte(v);
                } else {
                    const std::size_t bit = index * std::size_t(kind.bitDepth);
                    rows[y][bit / 8] |= png_byte(v << (8 - kind.bitDepth - bit % 8));
                }
            }
        }
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

TEST(BoundedDecodeTests, HeadersDeclaringHugeImagesCostLittle) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int maxPixelSize;
        bool decodes;      // a cut-short JPEG still decodes, its missing rows grey
        int width, height; // when it decodes
    };
    const Case cases[] = {
        {"baseline JPEG declaring 30328x11365, 15 pixels asked", jpegDeclaring(30328, 11365, false), 15, true,
         15, 6},
        {"baseline JPEG declaring 30328x11365, 400 pixels asked", jpegDeclaring(30328, 11365, false), 400,
         true, 400, 150},
        {"progressive JPEG declaring 30328x11365", jpegDeclaring(30328, 11365, true), 15, false, 0, 0},
        {"progressive JPEG declaring 30328x11365, full size", jpegDeclaring(30328, 11365, true), 0, false, 0,
         0},
        {"PNG declaring 20000x20000, full size", pngDeclaring(20000, 20000), 0, false, 0, 0},
        {"PNG declaring 20000x20000, 15 pixels asked", pngDeclaring(20000, 20000), 15, false, 0, 0},
        {"animated WebP declaring a 6911586x116 canvas", animatedWebp(6911586, 116, scene(2, 2), 0, 0), 0,
         false, 0, 0},
        {"animated WebP declaring a 16000x16000 canvas, 15 pixels asked",
         animatedWebp(16000, 16000, scene(2, 2), 0, 0), 15, true, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 200u);
        Cost cost = costOf([&] { return decodeImage(c.bytes, {.maxPixelSize = c.maxPixelSize}); });
        EXPECT_EQ(cost.decoded, c.decodes);
        if (c.decodes) {
            EXPECT_EQ(cost.width, c.width);
            EXPECT_EQ(cost.height, c.height);
        }
        // Decoding whole would take gigabytes and seconds.
        EXPECT_LT(cost.peakGrowthKiB, 160 * 1024);
        EXPECT_LT(cost.seconds, 3.0);
    }
}

TEST(BoundedDecodeTests, LargeRealImagesAreReducedWhileDecoding) {
    // 3000x3000 is 36 MB of pixels whole; asked for 100 pixels a side the decode must stay far
    // below that. (libwebp decodes an alpha plane whole, so the WebP here is opaque.)
    const Image big = scene(3000, 3000, true);
    const Image opaqueBig = scene(3000, 3000, false);
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"PNG", encodePNG(big)}, {"JPEG", encodeJPEG(big)}, {"WebP", encodeWebP(opaqueBig, 0.8)}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        Cost reduced = costOf([&] { return decodeImage(bytes, {.maxPixelSize = 100}); });
        ASSERT_TRUE(reduced.decoded);
        EXPECT_EQ(reduced.width, 100);
        EXPECT_EQ(reduced.height, 100);
        EXPECT_LT(reduced.peakGrowthKiB, 12 * 1024);
    }
}

TEST(BoundedDecodeTests, PngRowsReadOneByOneMatchTheWholeImageReader) {
    const PngKind kinds[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, 8},
        {"RGBA", PNG_COLOR_TYPE_RGBA, 8},
        {"grey", PNG_COLOR_TYPE_GRAY, 8},
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"2-bit grey with a transparent key", PNG_COLOR_TYPE_GRAY, 2, false, 0, true},
        {"4-bit palette with alpha", PNG_COLOR_TYPE_PALETTE, 4, false, 0, true},
        {"16-bit RGB (taken as linear)", PNG_COLOR_TYPE_RGB, 16},
        {"16-bit RGBA with gamma 1/2.2", PNG_COLOR_TYPE_RGBA, 16, false, 1 / 2.2},
        {"RGB with gamma 1/1.8", PNG_COLOR_TYPE_RGB, 8, false, 1 / 1.8},
        {"interlaced RGBA", PNG_COLOR_TYPE_RGBA, 8, true},
    };
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::vector<std::uint8_t> bytes = pngOfKind(kind);
        ASSERT_FALSE(bytes.empty());
        const Image whole = simplifiedPngRead(bytes);
        EXPECT_TRUE(decodeImage(bytes) == whole) << "full size differs";
        // Reduced while read: close to reducing the whole image afterwards (the small picture has
        // steps that box averaging and Lanczos place a little differently).
        const Image reduced = decodeImage(bytes, {.maxPixelSize = 20});
        EXPECT_LE(meanAbsoluteError(reduced, resized(whole, 20, 12)), 4.0);
    }
}

TEST(BoundedDecodeTests, ReducedDecodesLookLikeWholeDecodesReduced) {
    const Image picture = scene(640, 400, true);
    const Image opaque = scene(640, 400, false);
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"PNG", encodePNG(picture)},
        {"JPEG", encodeJPEG(opaque, 0.95)},
        {"WebP", encodeWebP(picture, 0.95)},
        {"lossless WebP", encodeWebP(picture, 1.0, true)},
        {"animated WebP", animatedWebp(640, 400, picture, 0, 0)},
    };
    for (const auto& [name, bytes] : files) {
        for (int maxPixelSize : {320, 100, 33}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(maxPixelSize));
            const Image whole = decodeImage(bytes);
            const Image reduced = decodeImage(bytes, {.maxPixelSize = maxPixelSize});
            const Image expected = resized(whole, reduced.width(), reduced.height());
            EXPECT_EQ(reduced.width(), maxPixelSize);
            EXPECT_LE(meanAbsoluteError(reduced, expected), 3.0);
        }
    }
}

// Kept as the codec reduced it: a JPEG stops at the first eighth that covers the bound (no
// filtering step after it), other formats at twice the bound; both look like the whole image
// reduced to the same size. A bound the codec cannot reduce for is met exactly, as before.
TEST(BoundedDecodeTests, TheCodecsOwnReductionIsKeptWhenItCoversTheBound) {
    const Image picture = scene(1280, 720, true);
    const Image opaque = scene(1280, 720, false);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int maxPixelSize;
        int width, height; // what the decode gives
    };
    const Case cases[] = {
        {"JPEG to an eighth", encodeJPEG(opaque, 0.95), 125, 160, 90},
        {"JPEG to a quarter", encodeJPEG(opaque, 0.95), 200, 320, 180},
        {"JPEG to three eighths", encodeJPEG(opaque, 0.95), 321, 480, 270},
        {"JPEG not reducible (seven eighths fall short)", encodeJPEG(opaque, 0.95), 1200, 1200, 675},
        {"PNG at twice the bound", encodePNG(picture), 200, 400, 225},
        {"WebP at twice the bound", encodeWebP(picture, 0.95), 200, 400, 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image kept = decodeImage(c.bytes, {.maxPixelSize = c.maxPixelSize, .codecReductionOnly = true});
        EXPECT_EQ(kept.width(), c.width);
        EXPECT_EQ(kept.height(), c.height);
        const Image expected = resized(decodeImage(c.bytes), kept.width(), kept.height());
        EXPECT_LE(meanAbsoluteError(kept, expected), 3.0);
        // Without the option the bound is met exactly.
        EXPECT_EQ(decodeImage(c.bytes, {.maxPixelSize = c.maxPixelSize}).width(), c.maxPixelSize);
    }
}

TEST(BoundedDecodeTests, FirstAnimationFrameMatchesTheAnimationDecoder) {
    // A 20x12 first frame at (6, 4) on a 40x30 canvas: the rest of the canvas is transparent.
    const std::vector<std::uint8_t> bytes = animatedWebp(40, 30, scene(20, 12, true), 6, 4);
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(decoder, nullptr);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &frame, &timestamp));
    Image expected(40, 30, PixelFormat::RGBA8);
    std::memcpy(expected.mutableData(), frame, expected.bytes().size());
    WebPAnimDecoderDelete(decoder);

    const Image decoded = decodeImage(bytes);
    EXPECT_TRUE(decoded == expected);
    EXPECT_EQ(decoded.pixel(2, 2).a, 0);
    // Reduced, the frame keeps its place on the canvas.
    EXPECT_LE(meanAbsoluteError(decodeImage(bytes, {.maxPixelSize = 20}), resized(expected, 20, 15)), 4.0);
}

TEST(BoundedDecodeTests, CutShortBaselineJpegKeepsTheRowsItHas) {
    const Image picture = scene(256, 256);
    const std::vector<std::uint8_t> whole = encodeJPEG(picture, 0.9);
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    const Image full = decodeImage(whole);
    const Image partial = decodeImage(cut);
    ASSERT_EQ(partial.width(), 256);
    ASSERT_EQ(partial.height(), 256);
    // The top rows are the picture, the bottom ones the mid-grey the data never reached.
    EXPECT_TRUE(std::memcmp(partial.row(0), full.row(0), 256 * 4) == 0);
    EXPECT_TRUE(std::memcmp(partial.row(10), full.row(10), 256 * 4) == 0);
    const Rgba8 bottom = partial.pixel(128, 255);
    EXPECT_EQ(bottom.r, 128);
    EXPECT_EQ(bottom.g, 128);
    EXPECT_EQ(bottom.b, 128);
    EXPECT_EQ(bottom.a, 255);
}

TEST(BoundedDecodeTests, CutShortProgressiveJpegShowsTheScansItHas) {
    const Image picture = scene(256, 256);
    const std::vector<std::uint8_t> whole = progressiveJpeg(picture);
    // The first scans (the coarse picture) are early in the file; the cut drops later detail.
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 6 / 10));
    const Image full = decodeImage(whole);
    const Image partial = decodeImage(cut);
    EXPECT_LE(meanAbsoluteError(full, picture), 3.0);
    EXPECT_LE(meanAbsoluteError(partial, full), 12.0) << "the whole picture, with less detail";
    const Rgba8 bottom = partial.pixel(250, 250), expected = full.pixel(250, 250);
    EXPECT_NEAR(bottom.b, expected.b, 24) << "the bottom is picture, not grey";
}

// A 581-byte HEIF file whose last top-level box claims 1.4 GB: the reader allocated that much
// before noticing the data ends (found by the fuzzer).
TEST(BoundedDecodeTests, AHeifBoxThatRunsPastTheDataIsRefusedBeforeReading) {
    const std::string hex =
        "0000001c6674797068656963000000006d696631686569636d696166000001ad6d657461000000000000002168646c72"
        "000000000000000070696374000000000000000000000000000000000e7069746d000000000002000000106964617400"
        "0000006176303100000038696c6f630100000044400002000100000000000001d10001000000000000005c0002000100"
        "0000000000000100000000000000080000003869696e6600000000000200000015696e66650200000100010000687663"
        "310000000015696e666502000000000200006772696400000000d869707270000000b66970636f000000766876634301"
        "03700000000000000000001ef000fcfdf8f800000f03200001001840010c01ffff03700000030090000003000003001e"
        "ba0240210001002a42010103700000030090000003000003001ea020810596eaae9ae6e04040c0800000030080000003"
        "008422000100064401c173c1890000001469737065000000000000004000000040000000146973706500000000000000"
        "1800000010000000107069786900000000030808080000001a69706d6100000000000000020001028102000202038400"
        "00001a69726566000000000000000e64696d67000200010001000000646d646174000000582801af1321a46c68f5218b"
        "3421328dcbbc7c8f9589c2daae249056307c25b14578696600004d4d002a000004080001011200030000000100060000"
        "000001013f3264c9933fff8b380da44d0dfbf92a045279df40ce42cd9b53868b295e26c16838f6d935c4fb5e0aa0a95d"
        "2d3421455c";
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(bytes.size(), 581u);
    const Cost cost =
        costOf([&] { return decodeImage(std::span<const std::uint8_t>(bytes), {.maxPixelSize = 512}); });
    EXPECT_FALSE(cost.decoded);
    EXPECT_LT(cost.peakGrowthKiB, 64 * 1024);
}

// A 557-byte HEIF file (found by the fuzzer) whose primary image is a one-tile grid of 24 x 16 with
// a 64 x 64 coded tile. As found, the grid's description is stored at offset 7 of an 8-byte "idat",
// so the reader took its declared output size from the bytes after the box (14441 x 27759) and
// allocated about 400 MB for it. The edits: the description moved to its box's start (a sound
// file), and a sound place with a declared size other than the image's own.
TEST(BoundedDecodeTests, AHeifGridDescriptionMustLieInItsBoxAndAgreeWithTheImageSize) {
    const std::string hex =
        "0000001c6674797068656963000000006d696631686569636d696166000001ad6d657461000000000000002168646c72"
        "000000000000000070696374000000000000000000000000000000000e7069746d000000000002000000106964617400"
        "0000000018001000000038696c6f630100000044400002000100000000000001d10001000000000000005c0002000100"
        "0000000000000100000007000000080000003869696e6600000000000200000015696e66650200000100010000687663"
        "310000000015696e666502000000000200006772696400000000d869707270000000b66970636f000000766876634301"
        "03700000000000000000001ef000fcfdf8f800000f03200001001840010c01ffff03700000030090000003000003001e"
        "ba0240210001002a42010103700000030090000003000003001ea020810596eaae9ae6e04040c0800000030080000003"
        "008422000100064401c173c1890000001469737065000000000000004000000040000000146973706500000000000000"
        "1800000010000000107069786900000000030808080000001a69706d6100000000000000020001028102000202038400"
        "00001a69726566000000000000000e64696d67000200010001000000646d646174000000582801af1321a46c68f5218b"
        "3421328dcbbc7c8f9589c2daae249056307c25b18b380da44d0dfbf92a045279df40ce42cd9b53868b295e26c16838f6"
        "d935c4fb5e0aa0a95daf6be5b680cbc1e5ff1197a012f0b4b93421455c";
    std::vector<std::uint8_t> found;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        found.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(found.size(), 557u);
    constexpr std::size_t kGridExtentOffset = 154; // low byte of the grid item's offset in "idat"
    constexpr std::size_t kGridOutputWidth = 100;  // low byte of the description's output width
    ASSERT_EQ(found[kGridExtentOffset], 7);
    ASSERT_EQ(found[kGridOutputWidth], 24);

    struct Case {
        const char* name;
        std::uint8_t extentOffset;
        std::uint8_t outputWidth;
        bool decodes;
    };
    for (const Case& c : {Case{"as found", 7, 24, false}, Case{"sound", 0, 24, true},
                          Case{"wider than its image", 0, 48, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = found;
        bytes[kGridExtentOffset] = c.extentOffset;
        bytes[kGridOutputWidth] = c.outputWidth;
        const Cost cost =
            costOf([&] { return decodeImage(std::span<const std::uint8_t>(bytes), {.maxPixelSize = 512}); });
        EXPECT_EQ(cost.decoded, c.decodes);
        EXPECT_LT(cost.peakGrowthKiB, 64 * 1024);
        if (c.decodes) {
            const Image image = decodeImage(std::span<const std::uint8_t>(bytes));
            EXPECT_EQ(image.width(), 24);
            EXPECT_EQ(image.height(), 16);
        }
    }
}
