#pragma once

#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <vector>

namespace platform::graphics {

// Encoders take an image in any pixel format. Quality is 0...1 (clamped). Each throws
// GraphicsError (`invalidArgument` for an empty image, `codecFailure` when the codec refuses).

// Lossless PNG; the alpha channel is kept when any pixel is not opaque.
std::vector<std::uint8_t> encodePNG(const Image& image);
// Baseline JPEG, 4:2:0 below quality 0.9 and 4:4:4 from there; alpha is dropped after
// compositing onto black (the premultiplied colour).
std::vector<std::uint8_t> encodeJPEG(const Image& image, double quality = 0.9);
// HEIC (HEVC in a HEIF container), with alpha when any pixel is not opaque. With
// `embedThumbnail` a thumbnail of at most 320 pixels on its longer side joins the primary image.
std::vector<std::uint8_t> encodeHEIC(const Image& image, double quality = 0.9, bool embedThumbnail = false);
// WebP, lossy at the given quality or lossless.
std::vector<std::uint8_t> encodeWebP(const Image& image, double quality = 0.9, bool lossless = false);

} // namespace platform::graphics
