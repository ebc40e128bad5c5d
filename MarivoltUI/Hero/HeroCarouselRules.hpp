#pragma once

// The arithmetic of the hero carousel, apart from its views so that it can be read and tested
// alone: the sizes derived from the ghost scroll view's width, the snapping of a gesture to at
// most one page from where it began, the scroll metrics and the page offset of 180 units per
// page they become, and which page and overlay layers show at a page offset, where and how
// opaque.

#include "Platform/declarative/Scroll.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace marivolt {

// Page-offset units per page: the offset the layers read does not depend on the width.
inline constexpr double heroCarouselPageStride = 180;
// How far past the current item the offset must be before a neighbour's layer is drawn.
inline constexpr double heroCarouselNeighbourDeadBand = 0.001;
// The share of a page a gesture travels to move on to the neighbouring page.
inline constexpr double heroCarouselSnapThresholdRatio = 1.0 / 3.0;
// The tolerance under which a gesture counts as not having moved (double's machine epsilon).
inline constexpr double heroCarouselSnapEpsilon = 2.220446049250313e-16;

// Sizes that follow from the ghost scroll view's width W: the page slot w = max(1, 0.7 W), the
// inset s on each side = max(0, (W - w) / 2), and the distance D a page slides in one transition
// (240 before the width is known, else 0.24 W within 180 ... 360).
struct HeroCarouselGeometry {
    double width = 0;
    double pageWidth() const;
    double sideInset() const;
    double slideDistance() const;
    // The room each page gets on both sides, so that its slide never shows an edge.
    double horizontalBleed() const;
};

// Lands a gesture on the page nearest to where it began, or on the neighbour in its direction
// when it travelled more than `thresholdRatio` of a page (of the room left, near an end), never
// further, however long the drag or fast the flick.
struct HeroSnapBehavior final : platform::declarative::ScrollTargetBehavior {
    double pageWidth = 0;
    long pageCount = 0;
    double leadingPadding = 0;
    double thresholdRatio = heroCarouselSnapThresholdRatio;

    HeroSnapBehavior(double pageWidth_, long pageCount_, double leadingPadding_, double thresholdRatio_)
        : pageWidth(pageWidth_), pageCount(pageCount_), leadingPadding(leadingPadding_),
          thresholdRatio(thresholdRatio_) {}

    void updateTarget(platform::declarative::ScrollTarget& target,
                      const platform::declarative::ScrollTargetContext& context) const override;
    // The same rule on the leading x of where the gesture began and where it would land.
    double snappedX(double originalX, double proposedX) const;
};

// What the carousel reads of its ghost scroll view's geometry; equal metrics are not reported
// twice.
struct HeroCarouselScrollMetrics {
    double rawX = 0;
    double leadingInset = 0;
    double trailingInset = 0;

    static HeroCarouselScrollMetrics of(const platform::declarative::ScrollGeometry& geometry);
    bool operator==(const HeroCarouselScrollMetrics&) const = default;
};

// Where the ghost scroll view stands for `itemCount` items at a width: the page offset
// (180 per page, clamped to the first and last page) and the index of the nearest item (none
// without items).
struct HeroCarouselScrollPosition {
    double pageOffset = 0;
    std::optional<std::size_t> nearestIndex;
};
HeroCarouselScrollPosition heroCarouselScrollPosition(const HeroCarouselScrollMetrics& metrics,
                                                      const HeroCarouselGeometry& geometry,
                                                      std::size_t itemCount);

// The progress reported for a page offset: offset / 180 within 0 ... max(0, n - 1).
double heroCarouselProgress(double pageOffset, std::size_t itemCount);

enum class HeroPagingRole { next, previous, current };

// One drawn layer: which item, in which role, moved by `offsetX` points (the bleed included),
// at an opacity and a z order.
struct HeroPagingLayer {
    HeroPagingRole role = HeroPagingRole::current;
    std::size_t index = 0;
    double offsetX = 0;
    double opacity = 1;
    double zIndex = 0;
    bool operator==(const HeroPagingLayer&) const = default;
};

// The fractional page f = offset / stride (0 for a stride of 0 or less), δ = f - current index
// and the transition t = min(1, |δ|).
struct HeroPagingPosition {
    double fractionalPage = 0;
    double delta = 0;
    double transition = 0;
    static HeroPagingPosition of(double scrollOffset, double progressStride, long currentIndex);
};

// The page layers behind the carousel, back to front in the order next, previous, current
// (those present): the page the carousel rests on stays on top and fades as the scroll moves
// away from it, both sliding by up to `slideDistance` the way the content moves.
std::vector<HeroPagingLayer> heroPageLayers(std::size_t itemCount, long currentIndex, long settledIndex,
                                            double scrollOffset, double progressStride, double slideDistance,
                                            double horizontalBleed);

// The overlay layers: the current one gone after a quarter of a page, the neighbour's shown
// from half a page to a whole one; nothing moves.
std::vector<HeroPagingLayer> heroOverlayLayers(std::size_t itemCount, long currentIndex, double scrollOffset,
                                               double progressStride);

} // namespace marivolt
