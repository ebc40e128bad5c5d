#pragma once

// Image resizing, conversion and encoding over Platform/graphics' images, placeholder pictures
// and noise textures. Every operation makes what it returns and keeps nothing between calls;
// failure is an absent result (the two writers alone throw, for the file system's errors).
//
// A pixel image is `platform::graphics::Image`. Where sizes are in points, an image is a
// `ScaledImage`: the pixels and how many points one pixel covers.

#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pelwarn {

using Bytes = std::vector<std::uint8_t>;

// How a picture fills a target size.
enum class ResizeMode {
    aspectFill, // scaled uniformly to cover the target, centred, the overflow cropped evenly
    aspectFit,  // scaled uniformly to fit inside, centred, margins left (or filled)
    stretch,    // each axis scaled to the target
};

// A picture of `target` pixels (fractions truncated toward zero) in the source's pixel format,
// drawn with high-quality (Lanczos) interpolation. With a background colour the whole picture is
// filled with it first (what aspectFit's margins show); without one the margins stay transparent.
// None for a target below one pixel, a non-finite one, or an empty source.
std::optional<platform::graphics::Image>
resized(const platform::graphics::Image& image, platform::graphics::Size target, ResizeMode mode,
        std::optional<platform::graphics::Color> backgroundColor = {});

// A picture of `size` pixels (truncated) filled with the colour; none below one pixel.
std::optional<platform::graphics::Image> solidColorImage(platform::graphics::Color color,
                                                         platform::graphics::Size size);
// A transparent picture holding an antialiased filled ellipse inscribed in the rectangle inset
// by one pixel on every side (so the border ring stays transparent); none below one pixel.
std::optional<platform::graphics::Image> circleImage(platform::graphics::Color color,
                                                     platform::graphics::Size size);

struct ScaledImage {
    platform::graphics::Image pixels;
    double pointsPerPixel = 1;
    // The size in points.
    platform::graphics::Size size() const {
        return {pixels.width() * pointsPerPixel, pixels.height() * pointsPerPixel};
    }
};

// The pixels, or none for an image without any.
std::optional<platform::graphics::Image> cgImage(const ScaledImage& image);
// The size in pixels; (0, 0) for an image without pixels.
platform::graphics::Size pixelSize(const ScaledImage& image);

std::optional<Bytes> pngData(const ScaledImage& image);
// At the given compression factor (0 smallest, 1 best), else the encoder's default quality.
std::optional<Bytes> jpegData(const ScaledImage& image, std::optional<float> compressionFactor = {});
// With the thumbnail flag off no thumbnail is embedded; on, the encoder embeds its thumbnail.
std::optional<Bytes> heicData(const ScaledImage& image, double compressionQuality, bool embedsThumbnail);

// Replace the file atomically with the encoded picture. When encoding gives nothing the file is
// left as it was and nothing is thrown; a failed write throws std::system_error.
void writeJPEG(const ScaledImage& image, const std::filesystem::path& file,
               std::optional<float> compressionFactor = {});
void writePNG(const ScaledImage& image, const std::filesystem::path& file);

// A picture of `target` points (at the source's points per pixel) filled by the centred crop of
// the source that has the target's aspect ratio. None when the source has no pixels or the
// target is below one pixel.
std::optional<ScaledImage> resized(const ScaledImage& image, platform::graphics::Size target);
// A picture of `size` points filled with the colour.
ScaledImage imageWithColor(platform::graphics::Color color, platform::graphics::Size size);

// The seed the noise textures use unless given another: the same texture on every run.
inline constexpr std::uint64_t defaultNoiseSeed = 0x6e6f697365ull;
// A square of `side` points of dark, translucent grey grain: for each pixel a uniformly random
// value g in 0...1, colour 0.1 g in every channel and alpha 0.6 g. None below one pixel.
std::optional<ScaledImage> noiseTexture(double side, std::uint64_t seed = defaultNoiseSeed);
// A square of random pixels (four independent random components) through a monochrome filter at
// its defaults (colour (0.6, 0.45, 0.3), intensity 1): each colour is the pixel's luminance times
// that colour; the random alpha stays. None below one pixel.
std::optional<ScaledImage> monochromeNoise(double side, std::uint64_t seed = defaultNoiseSeed);

} // namespace pelwarn
