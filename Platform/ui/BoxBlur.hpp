#pragma once

// The blur and the saturation of backdrops and layer filters, on premultiplied ARGB images.

class QImage;

namespace platform::ui::detail {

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

/// How far, in pixels, `boxBlurImage` of `sigma` carries a pixel along a row or column.
int boxBlurReach(double sigma);

/// `plain` with `side` pixels on its left and right: its outermost `side` columns mirrored about
/// each edge, blurred by `sigma` pixels with the image's own edges repeated, `plain` on top.
/// Only the sides and the part of the middle the blur reaches from them are blurred, which gives
/// the pixels a blur of the whole widened image would (the middle is covered by `plain`).
QImage edgeExtendedImage(const QImage& plain, int side, double sigma);

} // namespace platform::ui::detail
