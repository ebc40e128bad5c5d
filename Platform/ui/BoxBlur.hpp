#pragma once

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

/// How far, in pixels, `boxBlurImage` of `sigma` carries a pixel along a row or column.
int boxBlurReach(double sigma);

/// `plain` with `side` pixels on its left and right: its outermost `side` columns mirrored about
/// each edge, blurred by `sigma` pixels with the image's own edges repeated, `plain` on top.
/// Only the sides and the part of the middle the blur reaches from them are blurred, which gives
/// the pixels a blur of the whole widened image would (the middle is covered by `plain`).
QImage edgeExtendedImage(const QImage& plain, int side, double sigma);

} // namespace platform::ui::detail
