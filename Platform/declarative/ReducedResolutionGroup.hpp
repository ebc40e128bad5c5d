#pragma once

// A compositing group whose raster is made at a share of the resolution and scaled up smoothly
// as it is drawn (Platform/ui's layers of reduced raster resolution): for content with no detail
// finer than a few of those pixels (a heavy blur, a tint under wide gradient masks), the same
// picture at a fraction of the cost. A soft mask inside keeps its share of the resolution the
// group is drawn at.

#include "Platform/declarative/Effects.hpp"
#include "Platform/ui/RasterResolution.hpp"

namespace platform::declarative {

/// How the compositing group made at this place reduces its raster (full by default).
/// reducedResolutionGroup sets it for its group alone: the content inside sees full again.
struct RasterResolutionKey {
    using Value = ui::RasterResolution;
    static ui::RasterResolution defaultValue() { return {}; }
};

/// The view flattened into one group whose raster is made at `share` of the full resolution in
/// each direction (clamped to 1/16 .. 1), but with at least `minimumPixelsPerPoint`, and scaled
/// up as it is drawn.
AnyView reducedResolutionGroup(AnyView view, double share, double minimumPixelsPerPoint = 0);

} // namespace platform::declarative
