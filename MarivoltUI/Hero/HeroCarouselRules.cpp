/*
 * Turns the carousel's width and scroll position into page sizes, landing points and layer
 * placements, by arithmetic that keeps no state. Snapping and position reading rest on the same
 * page width and side inset: a gesture lands on the inset plus whole pages, and reading takes the
 * inset off again to get the page offset. The layer functions turn that offset into slides,
 * opacities and z order.
 */
#include "MarivoltUI/Hero/HeroCarouselRules.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;

// The floor of 1 keeps this positive before a width is known, because heroCarouselScrollPosition
// divides by it.
double HeroCarouselGeometry::pageWidth() const {
    return std::max(1.0, 0.7 * width);
}

// A width of 1000 gives a page of 700 and 150 on each side; at width 0 the page's floor would make
// this -0.5, hence the lower bound.
double HeroCarouselGeometry::sideInset() const {
    return std::max(0.0, (width - pageWidth()) / 2);
}

double HeroCarouselGeometry::slideDistance() const {
    if (width <= 0)
        return 240;
    return std::min(360.0, std::max(180.0, 0.24 * width));
}

double HeroCarouselGeometry::horizontalBleed() const {
    return 2 * std::max(slideDistance(), heroCarouselPageStride);
}

// The padding comes off both inputs and goes back on the result. With five pages of 700 and a
// padding of 150, a gesture from 850 starts on page 1 (700). Proposed 1100 lies 250 further, past
// the threshold of 233.3, and lands at 1550; proposed 1050 lies 200 further and returns to 850.
double HeroSnapBehavior::snappedX(double originalX, double proposedX) const {
    const double w = pageWidth;
    const double p = leadingPadding;
    const double last = w * double(pageCount - 1);
    const auto clamp = [last](double v) { return v <= 0 ? 0.0 : std::min(last, v); };
    const double start = clamp(originalX - p);
    const double proposed = clamp(proposedX - p);
    // std::round rounds half away from zero.
    const double base = clamp(w * std::round(start / w));
    // Travel counts from the page base, not from where the gesture began, so one that starts
    // between pages is judged by its distance from the nearest page.
    const double d = proposed - base;
    if (std::abs(d) <= heroCarouselSnapEpsilon)
        return p + base;
    const double room = d > 0 ? last - base : base;
    const double threshold = thresholdRatio * std::min(room, w);
    double result = base;
    if (std::abs(d) > threshold)
        result = d > 0 ? base + w : base - w;
    return p + clamp(result);
}

void HeroSnapBehavior::updateTarget(declarative::ScrollTarget& target,
                                    const declarative::ScrollTargetContext& context) const {
    // Without pages the proposed target stands as it is; with a single page the next check pins it
    // to the padding.
    if (pageWidth <= 0 || pageCount < 1)
        return;
    if (pageWidth * double(pageCount - 1) <= 0) {
        target.rect.origin.x = leadingPadding;
        return;
    }
    target.rect.origin.x = snappedX(context.originalTarget.rect.origin.x, target.rect.origin.x);
}

HeroCarouselScrollMetrics HeroCarouselScrollMetrics::of(const declarative::ScrollGeometry& geometry) {
    return {geometry.contentOffset.x, geometry.contentInsets.leading, geometry.contentInsets.trailing};
}

HeroCarouselScrollPosition heroCarouselScrollPosition(const HeroCarouselScrollMetrics& metrics,
                                                      const HeroCarouselGeometry& geometry,
                                                      std::size_t itemCount) {
    const double w = geometry.pageWidth();
    // With no content insets, a raw position of 850 on pages of 700 inset by 150 gives x = 700, a
    // page offset of 180 and index 1.
    const double x = metrics.rawX + metrics.leadingInset - geometry.sideInset();
    const double last = w * double(itemCount > 0 ? itemCount - 1 : 0);
    const double clamped = x <= 0 ? 0.0 : std::min(x, last);
    HeroCarouselScrollPosition position;
    position.pageOffset = clamped / w * heroCarouselPageStride;
    const double maxIndex = itemCount > 0 ? double(itemCount - 1) : 0.0;
    const double k = std::clamp(std::round(position.pageOffset / heroCarouselPageStride), 0.0, maxIndex);
    if (itemCount > 0)
        position.nearestIndex = std::size_t(k);
    return position;
}

double heroCarouselProgress(double pageOffset, std::size_t itemCount) {
    const double last = itemCount > 0 ? double(itemCount - 1) : 0.0;
    return std::min(std::max(0.0, pageOffset / heroCarouselPageStride), last);
}

HeroPagingPosition HeroPagingPosition::of(double scrollOffset, double progressStride, long currentIndex) {
    HeroPagingPosition position;
    position.fractionalPage = progressStride > 0 ? scrollOffset / progressStride : 0.0;
    position.delta = position.fractionalPage - double(currentIndex);
    position.transition = std::min(1.0, std::abs(position.delta));
    return position;
}

std::vector<HeroPagingLayer> heroPageLayers(std::size_t itemCount, long currentIndex, long settledIndex,
                                            double scrollOffset, double progressStride, double slideDistance,
                                            double horizontalBleed) {
    const auto position = HeroPagingPosition::of(scrollOffset, progressStride, currentIndex);
    const double t = position.transition;
    const long n = long(itemCount);
    // Goes by the settled index, not the role, so the page at rest stays on top when the current
    // index changes in mid-scroll. Settled on 1 at page 1.6, item 1 has opacity 0.4 and sits at
    // -0.6 of the slide distance, whether it is drawn as current or, once item 2 is current, as
    // previous.
    const auto faded = [&](HeroPagingLayer layer) {
        if (long(layer.index) == settledIndex) {
            layer.opacity = 1 - std::min(1.0, std::abs(position.fractionalPage - double(layer.index)));
            layer.zIndex = 1;
        }
        return layer;
    };
    std::vector<HeroPagingLayer> layers;
    // The bounds are checked on signed values before the cast, so a neighbour outside the items
    // gives no layer instead of a wrapped index.
    if (position.delta > heroCarouselNeighbourDeadBand && currentIndex + 1 < n && currentIndex + 1 >= 0)
        layers.push_back(faded({HeroPagingRole::next, std::size_t(currentIndex + 1),
                                slideDistance * (1 - t) - horizontalBleed, 1, 0}));
    if (position.delta < -heroCarouselNeighbourDeadBand && currentIndex >= 1 && currentIndex - 1 < n)
        layers.push_back(faded({HeroPagingRole::previous, std::size_t(currentIndex - 1),
                                -slideDistance * (1 - t) - horizontalBleed, 1, 0}));
    if (currentIndex >= 0 && currentIndex < n) {
        const double slide = position.delta >= 0 ? -t * slideDistance : t * slideDistance;
        layers.push_back(
            faded({HeroPagingRole::current, std::size_t(currentIndex), slide - horizontalBleed, 1, 0}));
    }
    return layers;
}

std::vector<HeroPagingLayer> heroOverlayLayers(std::size_t itemCount, long currentIndex, double scrollOffset,
                                               double progressStride) {
    const auto position = HeroPagingPosition::of(scrollOffset, progressStride, currentIndex);
    const double t = position.transition;
    const long n = long(itemCount);
    // At a transition of 0.75 the neighbour's opacity is 0.5.
    const double incoming = std::max(0.0, 2 * (t - 0.5));
    std::vector<HeroPagingLayer> layers;
    if (position.delta > heroCarouselNeighbourDeadBand && currentIndex + 1 < n && currentIndex + 1 >= 0)
        layers.push_back({HeroPagingRole::next, std::size_t(currentIndex + 1), 0, incoming, 0});
    if (position.delta < -heroCarouselNeighbourDeadBand && currentIndex >= 1 && currentIndex - 1 < n)
        layers.push_back({HeroPagingRole::previous, std::size_t(currentIndex - 1), 0, incoming, 0});
    if (currentIndex >= 0 && currentIndex < n)
        layers.push_back(
            {HeroPagingRole::current, std::size_t(currentIndex), 0, std::max(0.0, 1 - 4 * t), 1});
    return layers;
}

} // namespace marivolt
