#pragma once

#include "Platform/graphics/Image.hpp"

namespace platform::graphics {

// Resamples `image` to width x height with a separable Lanczos-3 filter whose support widens
// with the reduction, so downscaling averages every source pixel instead of skipping. Reductions
// by 4 or more first average blocks of half the factor, then filter the smaller picture. Colours
// are filtered premultiplied, so transparent pixels do not bleed their colour. The result has
// the source's pixel format. Throws GraphicsError for a size below 1 or above the image limit.
Image resized(const Image& image, int width, int height);

} // namespace platform::graphics
