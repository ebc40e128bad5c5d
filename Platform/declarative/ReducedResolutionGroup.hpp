#pragma once

// A compositing group whose raster is made at a share of the resolution and scaled up smoothly
// as it is drawn (Platform/ui's layers of reduced raster resolution): for content with no detail
// finer than a few of those pixels (a heavy blur, a tint under wide gradient masks), the same
// picture at a fraction of the cost. Masks inside apply at the reduced raster's resolution, so a
// soft mask there needs no reduction of its own.

#include "Platform/declarative/Effects.hpp"

namespace platform::declarative {

/// The share of the resolution the compositing group made at this place draws at (1 for full).
/// reducedResolutionGroup sets it for its group alone: the content inside sees 1 again.
struct RasterResolutionKey {
    using Value = double;
    static double defaultValue() { return 1; }
};

/// The view flattened into one group whose raster is made at `resolution` of the full one in
/// each direction (clamped to 1/16 .. 1) and scaled up as it is drawn.
AnyView reducedResolutionGroup(AnyView view, double resolution);

} // namespace platform::declarative
