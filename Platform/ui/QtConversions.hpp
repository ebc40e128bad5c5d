#pragma once

// Conversions between the graphics types and Qt's, for the ui area's own sources.

#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

#include <QColor>
#include <QImage>
#include <QRectF>

namespace platform::ui::qt {

inline QColor toQColor(const graphics::Color& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

inline QRectF toQRectF(const graphics::Rect& r) {
    auto s = r.standardized();
    return {s.origin.x, s.origin.y, s.size.width, s.size.height};
}

inline graphics::Rect fromQRect(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

/// A QImage over the image's own pixels (no copy): valid while `image` lives unchanged.
QImage wrap(const graphics::Image& image);
/// The same for a picture whose pixels are all opaque (alpha 255), such as a video frame: Qt
/// draws it with a plain copy, without premultiplying or blending a pixel.
QImage wrapOpaque(const graphics::Image& image);
/// A copy of `image` as premultiplied BGRA.
graphics::Image toImage(const QImage& image);

} // namespace platform::ui::qt
