#pragma once

#include "Platform/declarative/Core.hpp"

#include <cstdint>

namespace platform::declarative {

/// The raster twin key of the drawing groups below (0: none); see drawingGroup(view, twin).
struct RasterTwinKey {
    using Value = std::uint64_t;
    static std::uint64_t defaultValue() { return 0; }
};

/// Draws the view into one kept raster, as drawingGroup(view) does, where every drawing group given
/// `twin` (not 0) draws the very same picture at the same size, `twin` standing for all it shows:
/// one raster is drawn for them all and copied for the others (ui::setRasterTwin).
AnyView drawingGroup(AnyView view, std::uint64_t twin);

} // namespace platform::declarative
