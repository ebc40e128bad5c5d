#pragma once

#include <cstdint>

class QImage;
class QPoint;
class QRect;

namespace platform::ui::detail {

/// Counts of the renderer's own that tests read beside `Renderer::statistics()` (main thread).
struct RendererCounters {
    std::uint64_t rasterPixelsComposited = 0; // raster pixels drawn onto their parents
};
RendererCounters& rendererCounters();

/// Moves the pixels of `rect` (pixels of the image) by `delta` within the image; what moves out
/// of the rectangle is dropped, what comes in is left as it was (to be drawn). A window's
/// backing store and a group's raster are scrolled with it.
void shiftPixels(QImage& image, const QRect& rect, QPoint delta);

} // namespace platform::ui::detail
