#pragma once

#include <cstdint>

namespace platform::ui::detail {

/// Counts of the renderer's own that tests read beside `Renderer::statistics()` (main thread).
struct RendererCounters {
    std::uint64_t rasterPixelsComposited = 0; // raster pixels drawn onto their parents
};
RendererCounters& rendererCounters();

} // namespace platform::ui::detail
