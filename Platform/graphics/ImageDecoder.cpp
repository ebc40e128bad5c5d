#include "Platform/graphics/ImageDecoder.hpp"

#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/Resize.hpp"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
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

Image decodePng(std::span<const std::uint8_t> bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        std::string message = png.message;
        png_image_free(&png);
        throw GraphicsError(GraphicsError::Code::corruptData, "PNG header unreadable: " + message);
    }
    png.format = PNG_FORMAT_RGBA;
    try {
        checkDecodeSize(int(png.width), int(png.height));
    } catch (...) {
        png_image_free(&png);
        throw;
    }
    Image image(int(png.width), int(png.height), PixelFormat::RGBA8);
    if (!png_image_finish_read(&png, nullptr, image.mutableData(), png_int_32(image.bytesPerRow()),
                               nullptr)) {
        std::string message = png.message;
        png_image_free(&png);
        throw GraphicsError(GraphicsError::Code::corruptData, "PNG data unreadable: " + message);
    }
    png_image_free(&png);
    return image;
}

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

// Kept free of objects with destructors between setjmp and the last libjpeg call, so the jump
// back on an error skips nothing that needs cleaning up.
bool decodeJpegInto(std::span<const std::uint8_t> bytes, Image& image, JpegErrorManager& errors) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegSilence;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // The library converts YCbCr and grey to RGBA itself, but not CMYK (print files): those come
    // out as CMYK and are turned into RGB below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width == 0 || cinfo.output_height == 0 ||
        std::uint64_t(cinfo.output_width) * cinfo.output_height > kMaxPixels || cinfo.output_width > 65536 ||
        cinfo.output_height > 65536) {
        std::snprintf(errors.message, sizeof errors.message, "JPEG size %ux%u cannot be decoded",
                      cinfo.output_width, cinfo.output_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    image = Image(int(cinfo.output_width), int(cinfo.output_height), PixelFormat::RGBA8);
    if (cmyk) {
        // Files with an Adobe marker store the inks inverted (0 is full ink), as they mostly do.
        const bool inverted = cinfo.saw_Adobe_marker;
        while (cinfo.output_scanline < cinfo.output_height) {
            // CMYK has four samples per pixel, as RGBA: decode in place, then convert.
            JSAMPROW row = image.mutableRow(int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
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
    } else {
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = image.mutableRow(int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

Image decodeJpeg(std::span<const std::uint8_t> bytes) {
    Image image;
    JpegErrorManager errors{};
    if (!decodeJpegInto(bytes, image, errors)) {
        throw GraphicsError(GraphicsError::Code::corruptData,
                            std::string("JPEG data unreadable: ") + errors.message);
    }
    return image;
}

Image decodeWebp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        throw GraphicsError(GraphicsError::Code::corruptData, "WebP header unreadable");
    }
    if (features.has_animation) {
        WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
            WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
        WebPAnimInfo info;
        if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
            throw GraphicsError(GraphicsError::Code::corruptData, "animated WebP unreadable");
        }
        checkDecodeSize(int(info.canvas_width), int(info.canvas_height));
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
            throw GraphicsError(GraphicsError::Code::corruptData, "animated WebP frame unreadable");
        }
        Image image(int(info.canvas_width), int(info.canvas_height), PixelFormat::RGBA8);
        std::memcpy(image.mutableData(), frame, image.bytes().size());
        return image;
    }
    checkDecodeSize(features.width, features.height);
    Image image(features.width, features.height, PixelFormat::RGBA8);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.mutableData(), image.bytes().size(),
                            int(image.bytesPerRow()))) {
        throw GraphicsError(GraphicsError::Code::corruptData, "WebP data unreadable");
    }
    return image;
}

Image decodeHeif(std::span<const std::uint8_t> bytes) {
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
    std::unique_ptr<heif_image, void (*)(const heif_image*)> decoded(rawImage, heif_image_release);
    int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0) {
        throw GraphicsError(GraphicsError::Code::corruptData, "HEIF decoding gave no pixels");
    }
    Image image(width, height, PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.mutableRow(y), plane + std::size_t(y) * std::size_t(stride),
                    std::size_t(width) * 4);
    }
    return image;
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
    Image image;
    switch (*source.format()) {
    case ImageFormat::png:
        image = decodePng(source.bytes());
        break;
    case ImageFormat::jpeg:
        image = decodeJpeg(source.bytes());
        break;
    case ImageFormat::webp:
        image = decodeWebp(source.bytes());
        break;
    case ImageFormat::heic:
    case ImageFormat::heif:
        image = decodeHeif(source.bytes());
        break;
    default:
        throw GraphicsError(GraphicsError::Code::unsupportedFormat, std::string("no decoder for ") +
                                                                        preferredExtension(*source.format()) +
                                                                        " images");
    }
    if (options.applyOrientation) {
        image = applyingOrientation(image, source.properties()->orientation);
    }
    int longer = std::max(image.width(), image.height());
    if (options.maxPixelSize > 0 && longer > options.maxPixelSize) {
        double scale = double(options.maxPixelSize) / longer;
        int w = std::max(1, int(std::lround(image.width() * scale)));
        int h = std::max(1, int(std::lround(image.height() * scale)));
        image = resized(image, w, h);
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
