#pragma once

// The blur and the saturation of backdrops and layer filters, on premultiplied ARGB images.

#include <cstdint>

class QColor;
class QImage;

namespace platform::ui::detail {

/// `x`'s four channels times `a` / 255, rounded as the raster engine does it.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

/// Three box passes over every channel of a premultiplied ARGB image (close to a Gaussian of
/// `sigma` pixels), in place. With `clampEdges` the pixels past an edge repeat the edge's;
/// otherwise they are transparent. Each pass runs along the rows and then down the columns with
/// running integer sums, four channels at a time.
void boxBlurImage(QImage& image, double sigma, bool clampEdges);

/// The same blur one channel and one pixel at a time, with no vector instructions: what
/// `boxBlurImage` must give exactly (the tests and the benchmark compare them).
void boxBlurImageReference(QImage& image, double sigma, bool clampEdges);

/// Rec. 709 luminance weights, as the colour filters use them.
constexpr float kLuminanceRed = 0.2126f, kLuminanceGreen = 0.7152f, kLuminanceBlue = 0.0722f;

/// Saturation about each pixel's luminance (0 grey, 1 unchanged) of a premultiplied ARGB image,
/// in place; premultiplied values stay within their alpha. Four pixels at a time, in bands of
/// rows for a large image; each pixel's value is computed in single-precision floats, the same
/// steps in the same order as `saturateImageReference`, so both give the same bytes.
void saturateImage(QImage& image, double amount);

/// The same saturation one pixel at a time, with no vector instructions: what `saturateImage`
/// must give exactly.
void saturateImageReference(QImage& image, double amount);

/// The premultiplied pixel a painter's fill of `colour` lays over a premultiplied ARGB image (its
/// fill over a clear pixel): 0 for a clear colour.
std::uint32_t tintPixel(const QColor& colour);

/// `saturateImage` by `amount` and then, pixel by pixel in the same pass, `tint` (a premultiplied
/// pixel from `tintPixel`; 0 lays nothing) laid over each pixel as a painter's source-over fill of
/// that colour lays it: the tint plus the pixel times the tint's remaining transparency, rounded
/// as the raster engine rounds it. The same bytes as `saturateImage` followed by a painter's
/// `fillRect` of the colour over the whole image, without a painter and without a second pass over
/// the pixels. Rows in bands for a large image.
void saturateAndTintImage(QImage& image, double amount, std::uint32_t tint);

/// How far, in pixels, `boxBlurImage` of `sigma` carries a pixel along a row or column.
int boxBlurReach(double sigma);

/// `plain` with `side` pixels on its left and right: its outermost `side` columns mirrored about
/// each edge, blurred by `sigma` pixels with the image's own edges repeated, `plain` on top.
/// Only the sides and the part of the middle the blur reaches from them are blurred, which gives
/// the pixels a blur of the whole widened image would (the middle is covered by `plain`).
QImage edgeExtendedImage(const QImage& plain, int side, double sigma);

} // namespace platform::ui::detail
