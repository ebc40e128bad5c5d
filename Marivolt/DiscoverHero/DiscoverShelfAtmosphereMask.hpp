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
    // `height` points of mask: the fade gradient over `gradientHeight` points from `gradientTop`
    // (none when 0), opaque from `opaqueTop` down, clipped to the height.
    static platform::declarative::AnyView shape(double gradientTop, double gradientHeight, double opaqueTop,
                                                double height);
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;

    // What the mask shows, as rows of the canvas in whole points: the fade band from `bandTop`
    // to `bandBottom` (its gradient beginning at `gradientTop`, above the band when the band
    // starts above the viewport, `gradientHeight` tall), and the canvas shown whole from
    // `bandBottom` to the viewport's bottom. The shelf atmosphere's top edge and the band's end
    // are rounded to whole points, so that on whole pixels the two parts meet without a seam and
    // the canvas can be drawn from its kept raster, only clipped.
    struct Rows {
        double gradientTop = 0;
        double gradientHeight = 0;
        double bandTop = 0;
        double bandBottom = 0;
        double viewportHeight = 0;
        double bandHeight() const { return bandBottom - bandTop; }
        double shownHeight() const { return viewportHeight - bandBottom; }
        bool operator==(const Rows&) const = default;
    };
    Rows rows() const;
};

} // namespace marivolt
