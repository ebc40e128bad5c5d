#pragma once

// The arithmetic of the atmospheric hero background, apart from its views: which items the
// cross-fade shows at a paging position and how strongly, the material's scroll tint, how large
// an artwork is drawn to cover its area, and the masks that reveal the layers below the hero's
// bottom edge. The views draw exactly what these give; the tests read them directly.

#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <cstddef>
#include <optional>

namespace marivolt {

// The paging position clamped to the items: P in 0 ... count - 1 (0 for none or NaN), the
// current item at floor(P), the next one after it when there is one, and the share of the way
// to it (0 for no items and for one).
struct AtmosphericHeroPaging {
    double page = 0;
    std::optional<std::size_t> current;
    std::optional<std::size_t> next;
    double transitionProgress = 0;
    bool operator==(const AtmosphericHeroPaging&) const = default;

    static AtmosphericHeroPaging at(std::size_t count, double fractionalPage);
    // Whether the next item's artwork is asked for: only past 0.001 of the way to it.
    bool wantsNextImage() const { return next.has_value() && transitionProgress > 0.001; }
};

// The tint over the material: transitionMaterialTintOpacity plus the scroll boost in proportion
// to scrollOffset / (heroHeight + scrollFadeExtension), each share and the sum within 0 ... 1.
double atmosphericScrollTint(const AtmosphericHeroScrollConfiguration& configuration, double scrollOffset,
                             double heroHeight);

// The size an artwork of `imageSize` is drawn at to cover `container` and at least
// `minimumHeight`, its aspect ratio kept; an image without height makes a square of the largest
// of the three lengths.
platform::graphics::Size atmosphericImageFillSize(platform::graphics::Size imageSize,
                                                  platform::graphics::Size container, double minimumHeight);

// The placeholder's fill: the artwork's aspect ratio (1 without height) covering W x H.
platform::graphics::Size atmosphericPlaceholderFillSize(platform::graphics::Size imageSize,
                                                        platform::graphics::Size container);

// A mask over a layer of height H: wholly shown, wholly hidden, or an eased ramp from `from` to
// `to` (fractions of H from the top) made by easedFadeGradient.
struct AtmosphericLayerMask {
    enum class Kind { shown, hidden, ramp };
    Kind kind = Kind::shown;
    double from = 0;
    double to = 0;
    bool operator==(const AtmosphericLayerMask&) const = default;
};

// The boundary fade mask for mask offset m: the hero's bottom edge in the layer, e = m +
// topInset + heroHeight - s, the ramp from e - transitionMaterialFadeHeight to e +
// transitionMaterialContinuationHeight; shown when that end is at or above the top (<= 0),
// hidden when its start is at or below the bottom (H <= start).
AtmosphericLayerMask atmosphericBoundaryFadeMask(const AtmosphericHeroScrollConfiguration& configuration,
                                                 double maskOffset, double layerHeight, double topInset,
                                                 double heroHeight, double limitedScroll);

// The boundary band's three stop locations (transparent, opaque, transparent) for a layer of
// height H, or none when the band lies wholly outside (end <= 0 or H <= start).
struct AtmosphericBandStops {
    double start = 0;
    double middle = 0;
    double end = 0;
    bool operator==(const AtmosphericBandStops&) const = default;
};
std::optional<AtmosphericBandStops> atmosphericBoundaryBandStops(double layerHeight, double start,
                                                                 double middle, double end);

} // namespace marivolt
