/*
 * Resamples, paints, encodes and writes pictures, turning bad sizes and graphics errors into
 * absent results. Sizes pass through pixelDimensions before a picture is allocated. The resize for
 * scaled images works out a crop in points, converts it to pixels and hands it to the pixel
 * resize, which does the resampling. The encoders share encodeOrNone, and the writers pass its
 * optional result to writeEncoded. The noise textures draw from a generator seeded anew in each
 * call, so equal seeds and sides repeat the same picture.
 */
#include "PelwarnCore/Extensions/ImageExtensions.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace pelwarn {

using platform::graphics::Color;
using platform::graphics::ColorSpace;
using platform::graphics::Image;
using platform::graphics::PixelFormat;
using platform::graphics::Rect;
using platform::graphics::Rgba8;
using platform::graphics::Size;

namespace {

// Pixel sizes are truncated toward zero; a size outside 1...int is none.
std::optional<std::pair<int, int>> pixelDimensions(Size size) {
    // Tested first because comparisons with NaN are false, so NaN would pass the range test below
    // and reach the conversion to int.
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
        return std::nullopt;
    }
    const double w = std::trunc(size.width), h = std::trunc(size.height);
    // The range is checked on the truncated values: 0.9 becomes 0 and is refused, while 1.9
    // becomes 1 and passes. It must precede the conversion, which is undefined for a double that
    // int cannot hold.
    if (w < 1 || h < 1 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return std::pair{int(w), int(h)};
}

// Clamping before scaling keeps components outside 0...1 from wrapping round in the byte. Halves
// round up: 0.5 gives 127.5 and so 128.
std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

Rgba8 toRgba8(Color color) {
    auto c = color.converted(ColorSpace::sRGB);
    return {channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha)};
}

// Draws `source` over `target` with its top-left pixel at (x, y), source over, clipped.
void drawOver(Image& target, const Image& source, int x, int y) {
    for (int sy = 0; sy < source.height(); ++sy) {
        const int ty = y + sy;
        if (ty < 0 || ty >= target.height()) {
            continue;
        }
        for (int sx = 0; sx < source.width(); ++sx) {
            const int tx = x + sx;
            if (tx < 0 || tx >= target.width()) {
                continue;
            }
            const Rgba8 s = source.pixel(sx, sy);
            if (s.a == 255) {
                target.setPixel(tx, ty, s);
                continue;
            }
            // Skipping fully transparent pixels leaves the target as it was, and also guarantees
            // that the divisor oa below is above zero.
            if (s.a == 0) {
                continue;
            }
            // Colours are weighted by their alpha and divided by the combined alpha. With source
            // alpha 128 over an opaque target, sa is about 0.502 and oa is 1, so 200 over 100
            // gives 150. Over a transparent target da is 0, so the source colour and alpha come
            // through unchanged.
            const Rgba8 d = target.pixel(tx, ty);
            const double sa = s.a / 255.0, da = d.a / 255.0;
            const double oa = sa + da * (1 - sa);
            auto mix = [&](std::uint8_t sc, std::uint8_t dc) {
                return static_cast<std::uint8_t>(
                    std::lround(std::clamp((sc * sa + dc * da * (1 - sa)) / oa, 0.0, 255.0)));
            };
            target.setPixel(tx, ty, {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), channel(oa)});
        }
    }
}

int roundedInt(double v) {
    return static_cast<int>(std::lround(v));
}

// An empty image, an encoder that returns no bytes and a GraphicsError all end as none. Other
// exceptions pass through to the caller.
std::optional<Bytes> encodeOrNone(const Image& image, auto&& encode) {
    if (image.isEmpty()) {
        return std::nullopt;
    }
    try {
        auto bytes = encode(image);
        if (bytes.empty()) {
            return std::nullopt;
        }
        return bytes;
    } catch (const platform::graphics::GraphicsError&) {
        return std::nullopt;
    }
}

void writeEncoded(const std::optional<Bytes>& bytes, const std::filesystem::path& file) {
    if (!bytes) {
        return;
    }
    using std::filesystem::perms;
    platform::foundation::writeFileAtomically(file, platform::foundation::Data(*bytes),
                                              perms::owner_read | perms::owner_write | perms::group_read |
                                                  perms::others_read);
}

} // namespace

std::optional<Image> resized(const Image& image, Size target, ResizeMode mode,
                             std::optional<Color> background) {
    auto dimensions = pixelDimensions(target);
    if (!dimensions || image.isEmpty()) {
        return std::nullopt;
    }
    const auto [tw, th] = *dimensions;
    const double w = image.width(), h = image.height();
    try {
        Image out(tw, th, image.format());
        if (background) {
            out.fill(toRgba8(*background));
        }
        if (mode == ResizeMode::stretch) {
            Image drawn = platform::graphics::resized(image, tw, th);
            // The resampled picture already has the target's size. It is drawn over the filled one
            // just when a background was asked for, so that the background shows through
            // translucent pixels.
            if (!background) {
                return drawn;
            }
            drawOver(out, drawn, 0, 0);
            return out;
        }
        // The larger ratio covers the target and the smaller fits inside it. For 400 x 200 into
        // 100 x 100, fill takes 0.5, giving a 200 x 100 drawing at x = -50; fit takes 0.25, giving
        // 100 x 50 at y = 25.
        const double s = mode == ResizeMode::aspectFill ? std::max(target.width / w, target.height / h)
                                                        : std::min(target.width / w, target.height / h);
        const double dw = s * w, dh = s * h;
        const double x = (target.width - dw) * 0.5, y = (target.height - dh) * 0.5;
        if (mode == ResizeMode::aspectFill) {
            // The part of the source that lands inside the target, resampled onto all of it: the
            // overflow is cut evenly on both sides.
            const Rect visible(-x / s, -y / s, tw / s, th / s);
            // Continuing that example, the visible part is (100, 0, 200, 200) in source pixels.
            // The origin is clamped first, to a pixel inside the source, so at least one pixel
            // remains as the upper bound for the width and height; std::clamp needs its bounds in
            // order.
            int cx = std::clamp(roundedInt(visible.origin.x), 0, image.width() - 1);
            int cy = std::clamp(roundedInt(visible.origin.y), 0, image.height() - 1);
            int cw = std::clamp(roundedInt(visible.size.width), 1, image.width() - cx);
            int ch = std::clamp(roundedInt(visible.size.height), 1, image.height() - cy);
            Image drawn = platform::graphics::resized(image.cropped(Rect(cx, cy, cw, ch)), tw, th);
            if (!background) {
                return drawn;
            }
            drawOver(out, drawn, 0, 0);
            return out;
        }
        // Fit: the whole source scaled into the centred rectangle, placed on whole pixels.
        const int left = std::max(0, roundedInt(x)), top = std::max(0, roundedInt(y));
        // The far edge is rounded and the near one subtracted, so the drawing ends at the pixel
        // nearest its true edge. For 300 x 100 into 100 x 100, the top 33.3 rounds to 33 and the
        // bottom 66.7 to 67, giving a height of 34. The minimum of one keeps a very flat source
        // from vanishing.
        const int fw = std::clamp(roundedInt(x + dw) - left, 1, tw - left);
        const int fh = std::clamp(roundedInt(y + dh) - top, 1, th - top);
        drawOver(out, platform::graphics::resized(image, fw, fh), left, top);
        return out;
    } catch (const platform::graphics::GraphicsError&) {
        return std::nullopt;
    }
}

std::optional<Image> solidColorImage(Color color, Size size) {
    auto dimensions = pixelDimensions(size);
    if (!dimensions) {
        return std::nullopt;
    }
    try {
        Image out(dimensions->first, dimensions->second, PixelFormat::RGBA8Premultiplied);
        out.fill(toRgba8(color));
        return out;
    } catch (const platform::graphics::GraphicsError&) {
        return std::nullopt;
    }
}

std::optional<Image> circleImage(Color color, Size size) {
    auto dimensions = pixelDimensions(size);
    if (!dimensions) {
        return std::nullopt;
    }
    const auto [w, h] = *dimensions;
    try {
        Image out(w, h, PixelFormat::RGBA8Premultiplied); // cleared: transparent
        const Rgba8 fill = toRgba8(color);
        // The ellipse inscribed in (1, 1, w - 2, h - 2); each pixel covered by the share of its
        // 4 x 4 sample points inside it.
        const double cx = w / 2.0, cy = h / 2.0, rx = (w - 2) / 2.0, ry = (h - 2) / 2.0;
        // A width or height of 1 or 2 leaves nothing inside the inset, so the picture stays
        // transparent. Returning here also keeps the divisions by rx and ry away from zero.
        if (rx <= 0 || ry <= 0) {
            return out;
        }
        constexpr int samples = 4;
        for (int py = 0; py < h; ++py) {
            for (int px = 0; px < w; ++px) {
                int inside = 0;
                for (int sy = 0; sy < samples; ++sy) {
                    for (int sx = 0; sx < samples; ++sx) {
                        // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on each axis.
                        // Dividing by the radii turns the ellipse into a unit circle, so one
                        // comparison decides each sample.
                        const double dx = (px + (sx + 0.5) / samples - cx) / rx;
                        const double dy = (py + (sy + 0.5) / samples - cy) / ry;
                        inside += dx * dx + dy * dy <= 1 ? 1 : 0;
                    }
                }
                if (inside > 0) {
                    Rgba8 p = fill;
                    // Coverage scales just the alpha and leaves the colour alone: an opaque fill
                    // with 8 of 16 samples inside gets alpha 128.
                    p.a =
                        static_cast<std::uint8_t>(std::lround(fill.a * double(inside) / (samples * samples)));
                    out.setPixel(px, py, p);
                }
            }
        }
        return out;
    } catch (const platform::graphics::GraphicsError&) {
        return std::nullopt;
    }
}

std::optional<Image> cgImage(const ScaledImage& image) {
    if (image.pixels.isEmpty()) {
        return std::nullopt;
    }
    return image.pixels;
}

Size pixelSize(const ScaledImage& image) {
    if (image.pixels.isEmpty()) {
        return {0, 0};
    }
    return image.pixels.size();
}

std::optional<Bytes> pngData(const ScaledImage& image) {
    return encodeOrNone(image.pixels, [](const Image& i) { return platform::graphics::encodePNG(i); });
}

std::optional<Bytes> jpegData(const ScaledImage& image, std::optional<float> factor) {
    return encodeOrNone(image.pixels, [&](const Image& i) {
        return factor ? platform::graphics::encodeJPEG(i, double(*factor))
                      : platform::graphics::encodeJPEG(i);
    });
}

std::optional<Bytes> heicData(const ScaledImage& image, double quality, bool embedsThumbnail) {
    return encodeOrNone(image.pixels, [&](const Image& i) {
        return platform::graphics::encodeHEIC(i, quality, embedsThumbnail);
    });
}

void writeJPEG(const ScaledImage& image, const std::filesystem::path& file, std::optional<float> factor) {
    writeEncoded(jpegData(image, factor), file);
}

void writePNG(const ScaledImage& image, const std::filesystem::path& file) {
    writeEncoded(pngData(image), file);
}

std::optional<ScaledImage> resized(const ScaledImage& image, Size target) {
    // Written as a negated comparison so that NaN is refused along with zero and negative scales,
    // because the crop is divided by this value.
    if (image.pixels.isEmpty() || !(image.pointsPerPixel > 0)) {
        return std::nullopt;
    }
    const Size source = image.size();
    const double a = target.width / target.height; // target aspect
    const double b = source.width / source.height; // source aspect
    double cropW = 0, cropH = 0;
    // A source relatively narrower than the target keeps its full width and loses height;
    // otherwise it keeps its height and loses width. A 300 x 200 point source for a square target
    // is cropped to 200 x 200, starting at x = 50.
    if (b < a) {
        cropW = source.width;
        cropH = source.width / a;
    } else {
        cropW = a * source.height;
        cropH = source.height;
    }
    // The crop, centred, in points and then in pixels.
    const double ppp = image.pointsPerPixel;
    const Rect crop((source.width - cropW) * 0.5 / ppp, (source.height - cropH) * 0.5 / ppp, cropW / ppp,
                    cropH / ppp);
    // A 0 x 0 target has a NaN aspect, which reaches the crop and stops here, before rounding to
    // int. Other targets below one pixel are refused by the pixel resize further down.
    if (!std::isfinite(crop.size.width) || !std::isfinite(crop.size.height)) {
        return std::nullopt;
    }
    const int cx = std::clamp(roundedInt(crop.origin.x), 0, image.pixels.width() - 1);
    const int cy = std::clamp(roundedInt(crop.origin.y), 0, image.pixels.height() - 1);
    const int cw = std::clamp(roundedInt(crop.size.width), 1, image.pixels.width() - cx);
    const int ch = std::clamp(roundedInt(crop.size.height), 1, image.pixels.height() - cy);
    // The crop already has the target's aspect, up to whole-pixel rounding, so stretching does not
    // visibly distort it. Dividing by the scale turns points into pixels: 100 points at 0.5 points
    // per pixel become 200 pixels.
    auto drawn = resized(image.pixels.cropped(Rect(cx, cy, cw, ch)),
                         Size{target.width / ppp, target.height / ppp}, ResizeMode::stretch);
    if (!drawn) {
        return std::nullopt;
    }
    return ScaledImage{std::move(*drawn), ppp};
}

// Failure yields an image without pixels instead of an absent result; the encoders above return
// none for it. At one point per pixel, the size in points is also the size in pixels.
ScaledImage imageWithColor(Color color, Size size) {
    auto pixels = solidColorImage(color, size);
    return ScaledImage{pixels ? std::move(*pixels) : Image(), 1};
}

namespace {

// Uniform values in 0...1 from a seeded generator.
class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed) : engine_(seed) {}
    // Asking for 32 bits takes a single draw from the 64-bit engine, so the number and order of
    // next() calls fix the texture that a seed produces.
    double next() { return std::generate_canonical<double, 32>(engine_); }

private:
    std::mt19937_64 engine_;
};

std::optional<std::pair<int, int>> squareSide(double side) {
    return pixelDimensions(Size{side, side});
}

} // namespace

std::optional<ScaledImage> noiseTexture(double side, std::uint64_t seed) {
    auto dimensions = squareSide(side);
    if (!dimensions) {
        return std::nullopt;
    }
    try {
        Image out(dimensions->first, dimensions->second, PixelFormat::RGBA8);
        RandomSource random(seed);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // The generator's four components; the colour matrix reads only green.
                random.next();
                // Green is the second of the four draws. The others are discarded but still
                // advance the engine, so leaving them out would change the texture of every seed.
                const double g = random.next();
                random.next();
                random.next();
                // Both values come from the same g, so lighter grains are also more opaque: g =
                // 0.8 gives grey 20 and alpha 122.
                const std::uint8_t grey = channel(0.1 * g);
                out.setPixel(x, y, {grey, grey, grey, channel(0.6 * g)});
            }
        }
        return ScaledImage{std::move(out), 1};
    } catch (const platform::graphics::GraphicsError&) {
        return std::nullopt;
    }
}

std::optional<ScaledImage> monochromeNoise(double side, std::uint64_t seed) {
    auto dimensions = squareSide(side);
    if (!dimensions) {
        return std::nullopt;
    }
    // The monochrome filter's defaults.
    constexpr double tint[3] = {0.6, 0.45, 0.3};
    constexpr double intensity = 1.0;
    try {
        Image out(dimensions->first, dimensions->second, PixelFormat::RGBA8);
        RandomSource random(seed);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // Declarators in one declaration are initialised from left to right, which fixes
                // which draw goes to which component. As arguments of a single call their order
                // would be unspecified.
                const double r = random.next(), g = random.next(), b = random.next(), a = random.next();
                // The weights add up to 1, so the luminance stays within 0...1.
                const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                const double in[3] = {r, g, b};
                std::uint8_t c[3];
                for (int i = 0; i < 3; ++i) {
                    // Moves each component toward the tinted luminance by the intensity. At 1 the
                    // original colour cancels out: luminance 0.4 gives 61, 46 and 31.
                    c[i] = channel(in[i] + (luminance * tint[i] - in[i]) * intensity);
                }
                out.setPixel(x, y, {c[0], c[1], c[2], channel(a)});
            }
        }
        return ScaledImage{std::move(out), 1};
    } catch (const platform::graphics::GraphicsError&) {
        return std::nullopt;
    }
}

} // namespace pelwarn
