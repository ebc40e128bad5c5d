#pragma once

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// Shows the pinned atmosphere canvas only from the shelf atmosphere's top edge downward, fading
// it in over a band of `fadeHeight` points there. In the canvas's coordinates (y = 0 at the
// viewport's top) that edge lies at y = -canvasOffset.
struct DiscoverShelfAtmosphereMask {
    double fadeHeight = 0;
    double canvasOffset = 0;   // the viewport's top minus the shelf atmosphere's top (global)
    double viewportHeight = 0; // points

    static constexpr int fadeStopCount = 25;

    // Transparent at the top to opaque at the bottom along the quintic smootherstep.
    static platform::declarative::Gradient fadeGradient();
    // Where the fade band ends inside the viewport.
    double bandEnd() const;
    // Whether the fade band shows at all (it is above the viewport, below it, or of no height).
    bool showsFade() const;
    platform::declarative::AnyView maskShape() const;
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

} // namespace marivolt
