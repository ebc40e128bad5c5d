#pragma once

// Blurring and saturating premultiplied bitmaps in memory, without drawing: what a view that
// keeps a blurred copy of a picture makes once, off the main thread.

#include "Platform/graphics/Image.hpp"

namespace platform::graphics {

// A Gaussian blur of `sigma` pixels of a premultiplied image (RGBA8Premultiplied or
// BGRA8Premultiplied), in place, approximated by three box passes along each axis (the box
// widths chosen for that sigma). Pixels past the edges count as transparent, so the picture
// fades out towards its borders. A sigma of 0.3 pixels or less changes nothing. Other formats
// throw GraphicsError.
void gaussianBlur(Image& premultiplied, double sigma);

// Saturation about each pixel's Rec. 709 luminance, in place (0 grey, 1 unchanged, above 1
// more colourful); premultiplied values stay within their alpha. Same formats as the blur.
void saturate(Image& premultiplied, double amount);

} // namespace platform::graphics
