#pragma once

// The part of a raster that hides whatever lies beneath it: the renderer leaves a shadow out
// there, since the raster drawn over it covers it whole.

#include <QImage>
#include <QRect>

namespace platform::ui::detail {

/// A rectangle of `image` (premultiplied ARGB, in its pixels) every pixel of which is fully
/// opaque, about the image's centre and as large as a symmetric search finds (a rounded card
/// gives the rectangle between its corners); empty when the centre pixel is not opaque.
QRect opaqueInterior(const QImage& image);

} // namespace platform::ui::detail
