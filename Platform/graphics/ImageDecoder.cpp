#include "Platform/graphics/ImageDecoder.hpp"

#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/Resize.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace platform::graphics {

namespace {

// Refuse images whose pixel buffer would exceed this many pixels before allocating it.
constexpr std::uint64_t kMaxPixels = 400ull * 1000 * 1000;

void checkDecodeSize(int width, int height) {
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kMaxPixels) {
        throw GraphicsError(GraphicsError::Code::corruptData, "image size " + std::to_string(width) + "x" +
                                                                  std::to_string(height) +
                                                                  " cannot be decoded");
    }
}

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The size a width x height image ends at so that its longer side is at most `maxPixelSize` (its
// own size when no bound is set or it already fits). The longer side is the same in either
// orientation, so this holds for the stored image as for the upright one.
PixelSize boundedSize(int width, int height, int maxPixelSize) {
    const int longer = std::max(width, height);
    if (maxPixelSize <= 0 || longer <= maxPixelSize) {
        return {width, height};
    }
    const double scale = double(maxPixelSize) / longer;
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

// Codecs that can reduce while decoding (libjpeg's DCT scaling, libwebp's rescaler, PNG rows
// averaged as they are read) stop at twice the final size, or the stored size if that is less:
// the work and the memory then follow what the caller keeps, not what the header declares, and
// the final Lanczos step still has enough pixels to filter from.
PixelSize reducedDecodeSize(int width, int height, int maxPixelSize) {
    PixelSize target = boundedSize(width, height, maxPixelSize);
    if (target.width == width && target.height == height) {
        return target;
    }
    const double scale =
        std::min(1.0, 2.0 * double(std::max(target.width, target.height)) / double(std::max(width, height)));
    return {std::clamp(int(std::ceil(width * scale)), target.width, width),
            std::clamp(int(std::ceil(height * scale)), target.height, height)};
}

// What a codec gives back: the pixels (possibly already reduced) and the stored size they are
// of, from which the final size is worked out.
struct Decoded {
    Image image;
    int storedWidth = 0;
    int storedHeight = 0;
};

// ---- PNG ----------------------------------------------------------------------------------------

// Deflate cannot expand data more than about 1032 times, so a stream of N bytes cannot hold more
// than that many bytes of rows. A header that declares more is cut short (or a bomb with a lie in
// it); refusing it up front saves allocating the declared size only to fail on the missing rows.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

struct PngReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    char message[200] = {};
};

void pngReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->offset) {
        png_error(png, "the data ends early");
    }
    std::memcpy(out, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
}

void pngErrorExit(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

void pngSilence(png_structp, png_const_charp) {}

// Straight RGBA rows are averaged into `out` (already sized to the reduced size) as they are read:
// each output pixel is the alpha-weighted mean of the stored pixels that fall in its box.
struct RowReducer {
    int storedWidth = 0;
    int storedHeight = 0;
    Image* out = nullptr;
    std::vector<std::uint64_t> sums; // r*a, g*a, b*a, a per output pixel of the current output row
    std::vector<std::uint32_t> counts;
    std::vector<int> column; // output column of each stored column
    int currentRow = -1;

    void begin() {
        sums.assign(std::size_t(out->width()) * 4, 0);
        counts.assign(std::size_t(out->width()), 0);
        column.resize(std::size_t(storedWidth));
        for (int x = 0; x < storedWidth; ++x) {
            column[std::size_t(x)] = int(std::int64_t(x) * out->width() / storedWidth);
        }
    }

    void flush() {
        if (currentRow < 0) {
            return;
        }
        std::uint8_t* dst = out->mutableRow(currentRow);
        for (int x = 0; x < out->width(); ++x) {
            const std::uint64_t* s = &sums[std::size_t(x) * 4];
            const std::uint64_t n = counts[std::size_t(x)];
            std::uint8_t* p = dst + std::size_t(x) * 4;
            if (n == 0) {
                continue;
            }
            if (s[3] == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                for (int c = 0; c < 3; ++c) {
                    p[c] = std::uint8_t((s[c] + s[3] / 2) / s[3]);
                }
                p[3] = std::uint8_t((s[3] + n / 2) / n);
            }
        }
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
    }

    void add(int y, const std::uint8_t* row) {
        const int target = int(std::int64_t(y) * out->height() / storedHeight);
        if (target != currentRow) {
            flush();
            currentRow = target;
        }
        for (int x = 0; x < storedWidth; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * 4;
            const std::size_t ox = std::size_t(column[std::size_t(x)]);
            std::uint64_t* s = &sums[ox * 4];
            const std::uint64_t a = p[3];
            s[0] += p[0] * a;
            s[1] += p[1] * a;
            s[2] += p[2] * a;
            s[3] += a;
            ++counts[ox];
        }
    }
};

// The transforms libpng's simplified reader applies for 8-bit sRGB RGBA output, set up on the
// row-by-row reader so both give the same pixels: palettes, low bit depths and tRNS expanded,
// grey made RGB, 16-bit samples scaled (a 16-bit file without gamma information is taken as
// linear), an opaque alpha added where the file has none, and a file gamma turned into sRGB.
void pngSetRgbaTransforms(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, bitDepth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (bitDepth == 16) {
        png_set_scale_16(png);
    }
    if (!hasAlpha) {
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
}

// Kept free of objects with destructors between setjmp and the last libpng call (the longjmp of an
// error would skip them); `decoded`, `reducer` and `rowBuffer` belong to the caller.
bool decodePngInto(PngReader& reader, int maxPixelSize, Decoded& decoded, RowReducer& reducer,
                   std::vector<std::uint8_t>& rowBuffer) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, pngErrorExit, pngSilence);
    if (!png) {
        std::snprintf(reader.message, sizeof reader.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, pngReadFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxPixels || width > 65536 ||
        height > 65536) {
        std::snprintf(reader.message, sizeof reader.message, "image size %ux%u cannot be decoded", width,
                      height);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const std::uint64_t rawBytes = std::uint64_t(height) * (png_get_rowbytes(png, info) + 1);
    if (rawBytes > kDeflateMaxRatio * reader.bytes.size() + 4096) {
        std::snprintf(reader.message, sizeof reader.message,
                      "%u rows of %u pixels cannot fit in %zu bytes: the data is cut short", height, width,
                      reader.bytes.size());
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    pngSetRgbaTransforms(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    decoded.storedWidth = int(width);
    decoded.storedHeight = int(height);

    const PixelSize reduced = reducedDecodeSize(int(width), int(height), maxPixelSize);
    if (interlaced || (reduced.width == int(width) && reduced.height == int(height))) {
        // Interlaced rows come in seven passes over the whole image, so the image is read whole.
        decoded.image = Image(int(width), int(height), PixelFormat::RGBA8);
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(png, decoded.image.mutableRow(int(y)), nullptr);
            }
        }
    } else {
        decoded.image = Image(reduced.width, reduced.height, PixelFormat::RGBA8);
        reducer.storedWidth = int(width);
        reducer.storedHeight = int(height);
        reducer.out = &decoded.image;
        reducer.begin();
        rowBuffer.resize(std::size_t(width) * 4);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, rowBuffer.data(), nullptr);
            reducer.add(int(y), rowBuffer.data());
        }
        reducer.flush();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Decoded decodePng(std::span<const std::uint8_t> bytes, int maxPixelSize) {
    PngReader reader;
    reader.bytes = bytes;
    Decoded decoded;
    RowReducer reducer;
    std::vector<std::uint8_t> rowBuffer;
    if (!decodePngInto(reader, maxPixelSize, decoded, reducer, rowBuffer)) {
        throw GraphicsError(GraphicsError::Code::corruptData,
                            std::string("PNG data unreadable: ") + reader.message);
    }
    return decoded;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool dataEnded = false;
};

void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings are not shown, but the one for data that ends early stops the decode: the library would
// otherwise go on making grey rows for a declared size that no data backs.
void jpegNoteWarning(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        reinterpret_cast<JpegErrorManager*>(info->err)->dataEnded = true;
    }
}

// A Huffman-coded block costs at least one bit in each scan that holds it, so a file cannot
// fill more coefficient memory (128 bytes a block) than about a kilobyte per byte of its own; the
// library's memory is capped there (plus room for its row buffers), which refuses a progressive
// file whose header declares far more than its data could ever hold.
constexpr long kJpegFixedMemory = 64L * 1024 * 1024;
constexpr long kJpegMemoryPerInputByte = 1024;

// The smallest of libjpeg's scales n/8 whose output still covers `wanted`.
unsigned jpegScaleNumerator(unsigned width, unsigned height, PixelSize wanted) {
    for (unsigned n = 1; n < 8; ++n) {
        if ((width * n + 7) / 8 >= unsigned(wanted.width) &&
            (height * n + 7) / 8 >= unsigned(wanted.height)) {
            return n;
        }
    }
    return 8;
}

void convertCmykRow(std::uint8_t* row, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x) {
        std::uint8_t* p = row + std::size_t(x) * 4;
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        p[0] = std::uint8_t((c * k + 127) / 255);
        p[1] = std::uint8_t((m * k + 127) / 255);
        p[2] = std::uint8_t((y * k + 127) / 255);
        p[3] = 255;
    }
}

// Kept free of objects with destructors between setjmp and the last libjpeg call, so the jump
// back on an error skips nothing that needs cleaning up.
bool decodeJpegInto(std::span<const std::uint8_t> bytes, int maxPixelSize, bool coverOnly, Decoded& decoded,
                    JpegErrorManager& errors) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegNoteWarning;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegFixedMemory + kJpegMemoryPerInputByte * long(bytes.size());
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
        std::uint64_t(cinfo.image_width) * cinfo.image_height > kMaxPixels || cinfo.image_width > 65536 ||
        cinfo.image_height > 65536) {
        std::snprintf(errors.message, sizeof errors.message, "JPEG size %ux%u cannot be decoded",
                      cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    decoded.storedWidth = int(cinfo.image_width);
    decoded.storedHeight = int(cinfo.image_height);
    cinfo.scale_num =
        jpegScaleNumerator(cinfo.image_width, cinfo.image_height,
                           coverOnly ? boundedSize(int(cinfo.image_width), int(cinfo.image_height), maxPixelSize)
                                     : reducedDecodeSize(int(cinfo.image_width), int(cinfo.image_height), maxPixelSize));
    cinfo.scale_denom = 8;
    // The library converts YCbCr and grey to RGBA itself, but not CMYK (print files): those come
    // out as CMYK and are turned into RGB below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    decoded.image = Image(int(cinfo.output_width), int(cinfo.output_height), PixelFormat::RGBA8);
    // Files with an Adobe marker store the inks inverted (0 is full ink), as they mostly do.
    const bool inverted = cinfo.saw_Adobe_marker;
    // A file of several scans (progressive) is read whole by jpeg_start_decompress: whatever data
    // there was is in its coefficients by now and the output pass reads no more, so it is shown
    // as far as its scans go. A single scan is decoded as it is read and stops where it ends.
    const bool stopsWhereDataEnds = !jpeg_has_multiple_scans(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height && !(stopsWhereDataEnds && errors.dataEnded)) {
        // CMYK has four samples per pixel, as RGBA: decode in place, then convert.
        JSAMPROW row = decoded.image.mutableRow(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            convertCmykRow(row, cinfo.output_width, inverted);
        }
    }
    if (cinfo.output_scanline < cinfo.output_height) {
        // The rows the data never reached are the library's own fill for missing data: every
        // sample at the mid level.
        for (int y = int(cinfo.output_scanline); y < decoded.image.height(); ++y) {
            std::uint8_t* row = decoded.image.mutableRow(y);
            std::memset(row, 128, std::size_t(cinfo.output_width) * 4);
            if (cmyk) {
                convertCmykRow(row, cinfo.output_width, inverted);
            } else {
                for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                    row[std::size_t(x) * 4 + 3] = 255;
                }
            }
        }
        jpeg_abort_decompress(&cinfo);
    } else {
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

Decoded decodeJpeg(std::span<const std::uint8_t> bytes, int maxPixelSize, bool coverOnly) {
    Decoded decoded;
    JpegErrorManager errors{};
    if (!decodeJpegInto(bytes, maxPixelSize, coverOnly, decoded, errors)) {
        throw GraphicsError(GraphicsError::Code::corruptData,
                            std::string("JPEG data unreadable: ") + errors.message);
    }
    return decoded;
}

// ---- WebP ---------------------------------------------------------------------------------------

// The first frame of an animation, as the animation decoder shows it, is that frame's pixels at
// its offset on a transparent canvas; a still image is one frame covering its canvas. Both are
// decoded here straight from the frame's bitstream, scaled by libwebp when reduced, into a canvas
// sized from the container's header: nothing is allocated before that size is checked.
Decoded decodeWebp(std::span<const std::uint8_t> bytes, int maxPixelSize) {
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) {
        throw GraphicsError(GraphicsError::Code::corruptData, "WebP header unreadable");
    }
    const int canvasWidth = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int canvasHeight = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    checkDecodeSize(canvasWidth, canvasHeight);
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        throw GraphicsError(GraphicsError::Code::corruptData, "WebP has no frame");
    }
    std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> frameGuard(&frame, WebPDemuxReleaseIterator);
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        frame.x_offset + frame.width > canvasWidth || frame.y_offset + frame.height > canvasHeight) {
        throw GraphicsError(GraphicsError::Code::corruptData, "WebP frame lies outside its canvas");
    }

    const PixelSize canvas = reducedDecodeSize(canvasWidth, canvasHeight, maxPixelSize);
    Decoded decoded;
    decoded.storedWidth = canvasWidth;
    decoded.storedHeight = canvasHeight;
    decoded.image = Image(canvas.width, canvas.height, PixelFormat::RGBA8);
    const bool scaled = canvas.width != canvasWidth || canvas.height != canvasHeight;
    // The frame's rectangle on the reduced canvas, edges rounded the same way so frames that
    // touch the canvas edge still do.
    auto scaledEdge = [](int edge, int stored, int reduced) {
        return int(std::lround(double(edge) * reduced / stored));
    };
    const int left = scaledEdge(frame.x_offset, canvasWidth, canvas.width);
    const int top = scaledEdge(frame.y_offset, canvasHeight, canvas.height);
    const int right = std::max(left + 1, scaledEdge(frame.x_offset + frame.width, canvasWidth, canvas.width));
    const int bottom =
        std::max(top + 1, scaledEdge(frame.y_offset + frame.height, canvasHeight, canvas.height));
    const int frameWidth = std::min(right, canvas.width) - left;
    const int frameHeight = std::min(bottom, canvas.height) - top;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        throw GraphicsError(GraphicsError::Code::corruptData, "WebP decoder unavailable");
    }
    if (scaled) {
        config.options.use_scaling = 1;
        config.options.scaled_width = frameWidth;
        config.options.scaled_height = frameHeight;
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = decoded.image.mutableRow(top) + std::size_t(left) * 4;
    config.output.u.RGBA.stride = int(decoded.image.bytesPerRow());
    config.output.u.RGBA.size =
        std::size_t(frameHeight - 1) * decoded.image.bytesPerRow() + std::size_t(frameWidth) * 4;
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        throw GraphicsError(GraphicsError::Code::corruptData,
                            "WebP data unreadable (status " + std::to_string(int(status)) + ")");
    }
    return decoded;
}

// ---- HEIF ---------------------------------------------------------------------------------------

// A bounds-checked big-endian reader over one box's payload.
class HeifReader {
public:
    explicit HeifReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t read(int byteCount) {
        if (byteCount < 0 || std::size_t(byteCount) > bytes_.size() - at_)
            throw GraphicsError(GraphicsError::Code::corruptData, "HEIF box cut short");
        std::uint64_t value = 0;
        for (int i = 0; i < byteCount; ++i)
            value = (value << 8) | bytes_[at_++];
        return value;
    }
    void skip(std::size_t count) {
        if (count > bytes_.size() - at_)
            throw GraphicsError(GraphicsError::Code::corruptData, "HEIF box cut short");
        at_ += count;
    }
    std::size_t remaining() const { return bytes_.size() - at_; }
    std::size_t position() const { return at_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

struct HeifBox {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> payload; // after the size and type
};

constexpr std::uint32_t fourCC(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// The boxes directly inside `bytes`; a box that runs past them is refused.
std::vector<HeifBox> heifChildren(std::span<const std::uint8_t> bytes) {
    std::vector<HeifBox> boxes;
    HeifReader reader(bytes);
    while (reader.remaining() >= 8) {
        const std::size_t start = reader.position();
        std::uint64_t size = reader.read(4);
        const auto type = static_cast<std::uint32_t>(reader.read(4));
        if (size == 1)
            size = reader.read(8);
        else if (size == 0)
            size = bytes.size() - start;
        const std::size_t header = reader.position() - start;
        if (size < header || size > bytes.size() - start)
            throw GraphicsError(GraphicsError::Code::corruptData, "HEIF box runs past its container");
        boxes.push_back({type, bytes.subspan(start + header, std::size_t(size) - header)});
        reader.skip(std::size_t(size) - header);
    }
    return boxes;
}

// Grid and overlay images are not coded pictures but descriptions of a canvas the reader
// allocates by the size the description declares, which the reader takes on trust. Each such
// description must lie inside the data it is stored in and declare exactly the size its image
// says it has (the size the decoder checks before decoding), so a few hundred bytes cannot ask
// for hundreds of megabytes.
//
// The walk over the top-level boxes also checks that each lies within the file's bytes: the
// reader allocates a box by its declared size, so a few hundred bytes ending in a box that claims
// gigabytes would cost gigabytes.
void checkHeifBoxes(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> meta;
    for (const HeifBox& box : heifChildren(bytes)) {
        if (box.type == fourCC("meta")) {
            meta = box.payload;
            break;
        }
    }
    if (meta.size() < 4)
        return; // nothing derived without a meta box; the reader reports what is missing
    const std::vector<HeifBox> metaBoxes = heifChildren(meta.subspan(4)); // after version and flags

    std::span<const std::uint8_t> idat;
    std::span<const std::uint8_t> iinf, iloc, iprp;
    for (const HeifBox& box : metaBoxes) {
        if (box.type == fourCC("idat"))
            idat = box.payload;
        else if (box.type == fourCC("iinf"))
            iinf = box.payload;
        else if (box.type == fourCC("iloc"))
            iloc = box.payload;
        else if (box.type == fourCC("iprp"))
            iprp = box.payload;
    }

    // The derived items: grids and overlays.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> derived; // item, type
    if (!iinf.empty()) {
        HeifReader reader(iinf);
        const auto version = reader.read(1);
        reader.skip(3);
        reader.read(version == 0 ? 2 : 4); // entry count: the boxes that follow are read instead
        for (const HeifBox& entry : heifChildren(iinf.subspan(reader.position()))) {
            if (entry.type != fourCC("infe"))
                continue;
            HeifReader infe(entry.payload);
            const auto infeVersion = infe.read(1);
            infe.skip(3);
            if (infeVersion < 2)
                continue; // the old entries name no item type
            const auto item = static_cast<std::uint32_t>(infe.read(infeVersion == 2 ? 2 : 4));
            infe.skip(2); // protection index
            const auto type = static_cast<std::uint32_t>(infe.read(4));
            if (type == fourCC("grid") || type == fourCC("iovl"))
                derived.emplace_back(item, type);
        }
    }
    if (derived.empty())
        return;

    // Where each derived item's description is stored.
    struct Location {
        std::uint64_t constructionMethod = 0;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> extents; // offset, length
    };
    std::vector<std::pair<std::uint32_t, Location>> locations;
    if (!iloc.empty()) {
        HeifReader reader(iloc);
        const auto version = reader.read(1);
        reader.skip(3);
        const auto sizes = reader.read(2);
        const int offsetSize = int(sizes >> 12), lengthSize = int((sizes >> 8) & 0xF),
                  baseOffsetSize = int((sizes >> 4) & 0xF), indexSize = version >= 1 ? int(sizes & 0xF) : 0;
        const auto itemCount = reader.read(version < 2 ? 2 : 4);
        for (std::uint64_t i = 0; i < itemCount; ++i) {
            const auto item = static_cast<std::uint32_t>(reader.read(version < 2 ? 2 : 4));
            Location location;
            if (version >= 1)
                location.constructionMethod = reader.read(2) & 0xF;
            reader.skip(2); // data reference index
            const auto baseOffset = reader.read(baseOffsetSize);
            const auto extentCount = reader.read(2);
            for (std::uint64_t e = 0; e < extentCount; ++e) {
                reader.read(indexSize);
                const auto offset = reader.read(offsetSize);
                const auto length = reader.read(lengthSize);
                if (offset > std::numeric_limits<std::uint64_t>::max() - baseOffset)
                    throw GraphicsError(GraphicsError::Code::corruptData, "HEIF item offset overflows");
                location.extents.emplace_back(baseOffset + offset, length);
            }
            locations.emplace_back(item, std::move(location));
        }
    }

    // Each item's image size ("ispe"), through the property associations.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;   // by property index - 1
    std::vector<std::pair<std::uint32_t, std::size_t>> itemSizes; // item, property index
    for (const HeifBox& box : iprp.empty() ? std::vector<HeifBox>{} : heifChildren(iprp)) {
        if (box.type == fourCC("ipco")) {
            for (const HeifBox& property : heifChildren(box.payload)) {
                if (property.type == fourCC("ispe")) {
                    HeifReader ispe(property.payload);
                    ispe.skip(4);
                    const auto width = ispe.read(4);
                    sizes.emplace_back(width, ispe.read(4));
                } else {
                    sizes.emplace_back(0, 0);
                }
            }
        } else if (box.type == fourCC("ipma")) {
            HeifReader ipma(box.payload);
            const auto version = ipma.read(1);
            const auto flags = ipma.read(3);
            const auto entryCount = ipma.read(4);
            for (std::uint64_t i = 0; i < entryCount; ++i) {
                const auto item = static_cast<std::uint32_t>(ipma.read(version < 1 ? 2 : 4));
                const auto associations = ipma.read(1);
                for (std::uint64_t a = 0; a < associations; ++a) {
                    const auto value = (flags & 1) ? ipma.read(2) & 0x7FFF : ipma.read(1) & 0x7F;
                    if (value != 0)
                        itemSizes.emplace_back(item, std::size_t(value));
                }
            }
        }
    }

    for (const auto& [item, type] : derived) {
        // The declared image size: the item's associated "ispe".
        std::optional<std::pair<std::uint64_t, std::uint64_t>> declared;
        for (const auto& [sizedItem, index] : itemSizes) {
            if (sizedItem == item && index <= sizes.size() && sizes[index - 1].first != 0) {
                declared = sizes[index - 1];
                break;
            }
        }
        if (!declared)
            throw GraphicsError(GraphicsError::Code::corruptData, "HEIF derived image without a size");
        if (declared->first > std::uint64_t(std::numeric_limits<int>::max()) ||
            declared->second > std::uint64_t(std::numeric_limits<int>::max()))
            throw GraphicsError(GraphicsError::Code::corruptData, "HEIF derived image too large");
        checkDecodeSize(int(declared->first), int(declared->second));

        // The description's bytes, from the file or from "idat"; each extent inside its store.
        auto found = std::find_if(locations.begin(), locations.end(),
                                  [&, item = item](const auto& entry) { return entry.first == item; });
        if (found == locations.end())
            throw GraphicsError(GraphicsError::Code::corruptData, "HEIF derived image without data");
        const Location& location = found->second;
        std::span<const std::uint8_t> store;
        if (location.constructionMethod == 0)
            store = bytes;
        else if (location.constructionMethod == 1)
            store = idat;
        else
            throw GraphicsError(GraphicsError::Code::corruptData, "HEIF derived image stored by reference");
        std::vector<std::uint8_t> description;
        for (const auto& [offset, length] : location.extents) {
            if (offset > store.size() || (length != 0 && length > store.size() - offset))
                throw GraphicsError(GraphicsError::Code::corruptData, "HEIF item runs past its data");
            const std::size_t count = length == 0 ? store.size() - std::size_t(offset) : std::size_t(length);
            const auto first = store.begin() + std::ptrdiff_t(offset);
            description.insert(description.end(), first, first + std::ptrdiff_t(count));
            if (description.size() > 64 * 1024)
                break; // a description's size fields come first
        }

        HeifReader reader(description);
        reader.skip(1); // version
        const auto flags = reader.read(1);
        if (type == fourCC("grid"))
            reader.skip(2); // rows and columns, less one
        else
            reader.skip(8); // the overlay's fill colour
        const int fieldSize = (flags & 1) ? 4 : 2;
        const auto width = reader.read(fieldSize);
        const auto height = reader.read(fieldSize);
        if (width != declared->first || height != declared->second)
            throw GraphicsError(GraphicsError::Code::corruptData,
                                "HEIF derived image declares " + std::to_string(width) + "x" +
                                    std::to_string(height) + " but its size is " +
                                    std::to_string(declared->first) + "x" + std::to_string(declared->second));
    }
}

// libheif has no reduced decoding: the stored size is checked before any pixel is decoded, and the
// reduction happens afterwards.
Decoded decodeHeif(std::span<const std::uint8_t> bytes) {
    checkHeifBoxes(bytes);
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    heif_error err =
        heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
    if (err.code != heif_error_Ok) {
        throw GraphicsError(GraphicsError::Code::corruptData, std::string("HEIF unreadable: ") + err.message);
    }
    heif_image_handle* rawHandle = nullptr;
    err = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    if (err.code != heif_error_Ok) {
        throw GraphicsError(GraphicsError::Code::corruptData,
                            std::string("HEIF has no image: ") + err.message);
    }
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                  heif_image_handle_release);
    checkDecodeSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    heif_image* rawImage = nullptr;
    err = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                            nullptr);
    if (err.code != heif_error_Ok) {
        throw GraphicsError(GraphicsError::Code::corruptData,
                            std::string("HEIF decoding failed: ") + err.message);
    }
    std::unique_ptr<heif_image, void (*)(const heif_image*)> decodedImage(rawImage, heif_image_release);
    int width = heif_image_get_width(decodedImage.get(), heif_channel_interleaved);
    int height = heif_image_get_height(decodedImage.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(decodedImage.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0) {
        throw GraphicsError(GraphicsError::Code::corruptData, "HEIF decoding gave no pixels");
    }
    Decoded decoded;
    decoded.storedWidth = width;
    decoded.storedHeight = height;
    decoded.image = Image(width, height, PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        std::memcpy(decoded.image.mutableRow(y), plane + std::size_t(y) * std::size_t(stride),
                    std::size_t(width) * 4);
    }
    return decoded;
}

} // namespace

Image applyingOrientation(const Image& image, int orientation) {
    if (orientation < 2 || orientation > 8) {
        return image;
    }
    const int w = image.width(), h = image.height();
    const bool swap = orientation >= 5;
    Image out(swap ? h : w, swap ? w : h, image.format());
    for (int y = 0; y < out.height(); ++y) {
        std::uint8_t* dst = out.mutableRow(y);
        for (int x = 0; x < out.width(); ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: // mirrored left to right
                sx = w - 1 - x;
                break;
            case 3: // turned half way
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4: // mirrored top to bottom
                sy = h - 1 - y;
                break;
            case 5: // mirrored along the main diagonal
                sx = y;
                sy = x;
                break;
            case 6: // needs a quarter turn clockwise
                sx = y;
                sy = h - 1 - x;
                break;
            case 7: // mirrored along the other diagonal
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8: // needs a quarter turn counter-clockwise
                sx = w - 1 - y;
                sy = x;
                break;
            }
            std::memcpy(dst + std::size_t(x) * 4, image.row(sy) + std::size_t(sx) * 4, 4);
        }
    }
    return out;
}

Image decodeImage(const ImageSource& source, const DecodeOptions& options) {
    if (!source.isValid()) {
        throw GraphicsError(GraphicsError::Code::unsupportedFormat,
                            "the bytes are not an image of a known format");
    }
    Decoded decoded;
    switch (*source.format()) {
    case ImageFormat::png:
        decoded = decodePng(source.bytes(), options.maxPixelSize);
        break;
    case ImageFormat::jpeg:
        decoded = decodeJpeg(source.bytes(), options.maxPixelSize, options.codecReductionOnly);
        break;
    case ImageFormat::webp:
        decoded = decodeWebp(source.bytes(), options.maxPixelSize);
        break;
    case ImageFormat::heic:
    case ImageFormat::heif:
        decoded = decodeHeif(source.bytes());
        break;
    default:
        throw GraphicsError(GraphicsError::Code::unsupportedFormat, std::string("no decoder for ") +
                                                                        preferredExtension(*source.format()) +
                                                                        " images");
    }
    // Reduced first, turned upright after: turning the smaller image is cheaper, and the longer
    // side that the bound applies to is the same either way.
    Image image = std::move(decoded.image);
    const PixelSize finalSize = boundedSize(decoded.storedWidth, decoded.storedHeight, options.maxPixelSize);
    const bool keepsCodecReduction = options.codecReductionOnly && options.maxPixelSize > 0 &&
                                     (image.width() != decoded.storedWidth || image.height() != decoded.storedHeight) &&
                                     image.width() >= finalSize.width && image.height() >= finalSize.height;
    if (!keepsCodecReduction && (image.width() != finalSize.width || image.height() != finalSize.height)) {
        image = resized(image, finalSize.width, finalSize.height);
    }
    if (options.applyOrientation) {
        image = applyingOrientation(image, source.properties()->orientation);
    }
    return image;
}

Image decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return decodeImage(ImageSource::fromSpan(bytes), options);
}

std::optional<Image> tryDecodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    try {
        return decodeImage(bytes, options);
    } catch (const GraphicsError&) {
        return std::nullopt;
    }
}

} // namespace platform::graphics
