/*
 * Turns an image into PNG, JPEG, HEIC or WebP bytes in memory, and throws GraphicsError when the
 * image is empty or the codec fails. PNG, HEIC and WebP first bring the pixels to straight RGBA8;
 * PNG and HEIC then scan alpha so that an opaque image is stored without that channel. JPEG skips
 * the conversion and reads the source rows directly, flattening just those that need it. The C
 * libraries report failure in different ways (a return value, an error struct, a long jump), and
 * each way ends in the same exception type.
 */
#include "Platform/graphics/ImageEncoder.hpp"

#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/Resize.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>

namespace platform::graphics {

namespace {

Image straightRgba(const Image& image, const char* what) {
    if (image.isEmpty()) {
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            std::string("cannot encode an empty image as ") + what);
    }
    return image.format() == PixelFormat::RGBA8 ? image : image.converted(PixelFormat::RGBA8);
}

// Expects four bytes per pixel with alpha last, so callers pass the result of straightRgba. The
// scan stops at the first alpha below 255; an opaque image is the full-cost case.
bool hasTransparency(const Image& rgba) {
    for (int y = 0; y < rgba.height(); ++y) {
        const std::uint8_t* row = rgba.row(y);
        for (int x = 0; x < rgba.width(); ++x) {
            if (row[std::size_t(x) * 4 + 3] != 255) {
                return true;
            }
        }
    }
    return false;
}

double clampQuality(double quality) {
    // std::clamp would let a NaN through to the later rounding, so non-finite values are caught
    // first. Infinity therefore gives 0.9 as well, not 1.0.
    if (!std::isfinite(quality)) {
        return 0.9;
    }
    return std::clamp(quality, 0.0, 1.0);
}

// `base` has to stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts
// that to the whole struct to reach `jump`.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump lands in encodeJpegRows, which must still be on the stack.
void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// The row libjpeg reads for row y: JPEG has no alpha, so it gets each colour composited onto
// black. That is what premultiplied storage already holds, and what an opaque row of straight
// storage holds; only a straight row with translucent pixels is premultiplied into `scratch`.
const std::uint8_t* flatRow(const Image& image, int y, std::uint8_t* scratch) {
    const std::uint8_t* row = image.row(y);
    if (isPremultiplied(image.format())) {
        return row;
    }
    const std::size_t width = std::size_t(image.width());
    std::size_t x = 0;
    while (x < width && row[x * 4 + 3] == 255) {
        ++x;
    }
    if (x == width) {
        return row;
    }
    // The image is const, so the row is copied whole before it is changed; the opaque pixels
    // already passed keep their values, and the loop goes on from the first translucent one.
    std::memcpy(scratch, row, width * 4);
    for (; x < width; ++x) {
        std::uint8_t* p = scratch + x * 4;
        const unsigned a = p[3];
        if (a != 255) {
            for (int c = 0; c < 3; ++c) {
                const unsigned t = unsigned(p[c]) * a + 128; // c * a / 255, rounded
                // Divides by 255 without a division: c = 200 with a = 128 gives t = 25728, then
                // (25728 + 100) >> 8 = 100, where 200 * 128 / 255 is 100.39.
                p[c] = std::uint8_t((t + (t >> 8)) >> 8);
            }
        }
    }
    return scratch;
}

// No object with a destructor lives between setjmp and the last libjpeg call; `scratch` holds
// one row of the image.
bool encodeJpegRows(const Image& rgb, int quality, std::uint8_t* scratch, unsigned char** out,
                    unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    JpegErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    // Any libjpeg error after this point resumes here with a nonzero value. The compressor is
    // released here, while the buffer behind `out` is left to the caller in both outcomes.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 4;
    // The X variants make libjpeg skip the fourth byte, so rows go in without repacking. The
    // colour space must be set before jpeg_set_defaults, which derives the file's components from
    // it.
    cinfo.in_color_space = isBGR(rgb.format()) ? JCS_EXT_BGRX : JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The defaults store chroma at half resolution in both directions. From 90 up each component
    // gets factor 1, which keeps full colour detail in a larger file: a quality of 0.9 becomes 90
    // and qualifies, 0.85 does not. This has to follow jpeg_set_defaults, which would overwrite
    // the factors.
    if (quality >= 90) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself. One row per call lets a single scratch
    // row serve the whole image.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(flatRow(rgb, int(cinfo.next_scanline), scratch));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

heif_error writeToVector(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Appends, so the output stays right if libheif delivers the file in several pieces.
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void checkHeif(heif_error err, const char* step) {
    if (err.code != heif_error_Ok) {
        throw GraphicsError(GraphicsError::Code::codecFailure, std::string("HEIC encoding failed (") + step +
                                                                   "): " + (err.message ? err.message : ""));
    }
}

} // namespace

std::vector<std::uint8_t> encodePNG(const Image& image) {
    Image rgba = straightRgba(image, "PNG");
    png_image png;
    // libpng's simplified API needs the struct zeroed and the version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(rgba.width());
    png.height = png_uint_32(rgba.height());
    // Opaque images are written as RGB from a packed copy; the file is a quarter smaller.
    png.format = hasTransparency(rgba) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels;
    const void* buffer = rgba.data();
    png_int_32 stride = png_int_32(rgba.bytesPerRow());
    if (png.format == PNG_FORMAT_RGB) {
        pixels.resize(std::size_t(rgba.width()) * std::size_t(rgba.height()) * 3);
        std::uint8_t* dst = pixels.data();
        // `dst` runs on across rows because the copy has no padding, whereas `src` restarts at
        // each row since the source stride may be wider than its pixels.
        for (int y = 0; y < rgba.height(); ++y) {
            const std::uint8_t* src = rgba.row(y);
            for (int x = 0; x < rgba.width(); ++x, dst += 3, src += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
        buffer = pixels.data();
        stride = png_int_32(rgba.width() * 3);
    }
    // With a null destination the call just reports the size needed; the second call writes and
    // updates `size` to the bytes used. `buffer` points into `rgba` or `pixels`, so both must
    // outlive the two calls.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, buffer, stride, nullptr)) {
        throw GraphicsError(GraphicsError::Code::codecFailure,
                            std::string("PNG encoding failed: ") + png.message);
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, buffer, stride, nullptr)) {
        throw GraphicsError(GraphicsError::Code::codecFailure,
                            std::string("PNG encoding failed: ") + png.message);
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> encodeJPEG(const Image& image, double quality) {
    if (image.isEmpty()) {
        throw GraphicsError(GraphicsError::Code::invalidArgument, "cannot encode an empty image as JPEG");
    }
    // Quality 0 becomes 1, the lowest step libjpeg uses.
    int q = std::clamp(int(std::lround(clampQuality(quality) * 100)), 1, 100);
    std::vector<std::uint8_t> scratch(std::size_t(image.width()) * 4);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (!encodeJpegRows(image, q, scratch.data(), &out, &size)) {
        // jpeg_mem_dest allocates with malloc when given a null buffer, hence std::free on both
        // paths; freeing null does nothing.
        std::free(out);
        throw GraphicsError(GraphicsError::Code::codecFailure, "JPEG encoding failed");
    }
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<std::uint8_t> encodeHEIC(const Image& image, double quality, bool embedThumbnail) {
    Image rgba = straightRgba(image, "HEIC");
    const bool alpha = hasTransparency(rgba);
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    checkHeif(heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder),
              "no HEVC encoder");
    // Raw handles are wrapped only after checkHeif has passed, so each later throw releases what
    // was acquired, in reverse order and with the context last.
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    checkHeif(heif_encoder_set_lossy_quality(encoder.get(), int(std::lround(clampQuality(quality) * 100))),
              "quality");

    heif_image* rawImage = nullptr;
    checkHeif(heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                &rawImage),
              "image");
    std::unique_ptr<heif_image, void (*)(const heif_image*)> himage(rawImage, heif_image_release);
    checkHeif(heif_image_add_plane(himage.get(), heif_channel_interleaved, rgba.width(), rgba.height(), 8),
              "plane");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(himage.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < rgba.height(); ++y) {
        const std::uint8_t* src = rgba.row(y);
        // libheif picks the plane's stride, which may exceed width * channels, so rows are
        // addressed through it and copied one at a time.
        std::uint8_t* dst = plane + std::size_t(y) * std::size_t(stride);
        if (alpha) {
            std::memcpy(dst, src, std::size_t(rgba.width()) * 4);
            continue;
        }
        for (int x = 0; x < rgba.width(); ++x) {
            std::memcpy(dst + std::size_t(x) * std::size_t(channels), src + std::size_t(x) * 4, 3);
        }
    }

    heif_image_handle* rawHandle = nullptr;
    checkHeif(heif_context_encode_image(ctx.get(), himage.get(), encoder.get(), nullptr, &rawHandle),
              "encode");
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                  heif_image_handle_release);
    constexpr int kThumbnailSize = 320;
    // The encoder refuses a thumbnail that is not smaller than the image itself: an image no
    // larger than the thumbnail is its own.
    if (embedThumbnail && std::max(rgba.width(), rgba.height()) > kThumbnailSize) {
        heif_image_handle* rawThumb = nullptr;
        checkHeif(heif_context_encode_thumbnail(ctx.get(), himage.get(), handle.get(), encoder.get(), nullptr,
                                                kThumbnailSize, &rawThumb),
                  "thumbnail");
        // The thumbnail itself stays in the context and is written with the file; just the handle
        // is released. A 321 x 200 image gets one, a 320 x 320 image does not.
        if (rawThumb) { // none when the image is already no larger than the thumbnail
            heif_image_handle_release(rawThumb);
        }
    }
    std::vector<std::uint8_t> out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToVector;
    // Writing comes last because it serialises what the context holds by then, image and thumbnail
    // together.
    checkHeif(heif_context_write(ctx.get(), &writer, &out), "write");
    return out;
}

std::vector<std::uint8_t> encodeWebP(const Image& image, double quality, bool lossless) {
    Image rgba = straightRgba(image, "WebP");
    std::uint8_t* out = nullptr;
    std::size_t size = 0;
    if (lossless) {
        // `quality` has no effect here. Visible pixels are kept exactly, but libwebp's simple call
        // may change the colour under fully transparent ones.
        size =
            WebPEncodeLosslessRGBA(rgba.data(), rgba.width(), rgba.height(), int(rgba.bytesPerRow()), &out);
    } else {
        size = WebPEncodeRGBA(rgba.data(), rgba.width(), rgba.height(), int(rgba.bytesPerRow()),
                              float(clampQuality(quality) * 100), &out);
    }
    // libwebp signals failure with size 0. WebPFree accepts null, and the buffer must go back
    // through it, not through std::free.
    if (size == 0 || !out) {
        WebPFree(out);
        throw GraphicsError(GraphicsError::Code::codecFailure, "WebP encoding failed");
    }
    std::vector<std::uint8_t> bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

} // namespace platform::graphics
