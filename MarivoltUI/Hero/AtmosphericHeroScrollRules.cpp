/*
 * Turns reported geometry, scroll offsets and page positions into the values the hero and its
 * background work from, keeping no state of its own. The update functions compare a report with
 * the value the caller last stored and return nothing for a small change, so slow movement adds up
 * against that stored value until it passes the threshold.
 */
#include "MarivoltUI/Hero/AtmosphericHeroScrollRules.hpp"

#include "MarivoltUI/Hero/AtmosphericHeroBackgroundRules.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

HeroHeightGeometry HeroHeightGeometry::of(double width, double height,
                                          platform::declarative::EdgeInsets insets,
                                          const AtmosphericHeroScrollConfiguration& c) {
    return {width,
            height,
            insets,
            c.minimumHeroHeight,
            c.maximumHeroHeight,
            c.heroAspectRatio,
            c.fillsViewportHeight};
}

double HeroHeightGeometry::heroHeight() const {
    const double fullWidth =
        width + std::max(0.0, safeAreaInsets.leading) + std::max(0.0, safeAreaInsets.trailing);
    // Written as a negation so that a NaN width also takes the minimum.
    if (!(fullWidth > 0))
        return minimumHeroHeight;
    // With bounds 300 and 450, a width of 1000 at ratio 2 gives 500, cut to 450. A ratio of 0
    // divides to infinity and ends at the maximum.
    double hero = std::min(maximumHeroHeight, std::max(minimumHeroHeight, fullWidth / heroAspectRatio));
    // Applied after the bounds, so a tall viewport can exceed the maximum.
    if (fillsViewportHeight)
        hero = std::max(hero, height + std::max(0.0, safeAreaInsets.top));
    return hero;
}

std::optional<double> updatedHeroHeight(double current, const HeroHeightGeometry& geometry) {
    const double next = geometry.heroHeight();
    if (std::abs(next - current) > 0.5)
        return next;
    return std::nullopt;
}

AtmosphericHeroScrollConfiguration shiftedBackgroundConfiguration(AtmosphericHeroScrollConfiguration c, double shift) {
    c.heroMediaVerticalOffset += shift;
    c.atmosphericImageVerticalOffset += shift;
    c.atmosphericImageMaskVerticalOffset += shift;
    c.transitionMaterialVerticalOffset += shift;
    return c;
}

std::optional<double> throttledScrollOffset(double reported, double published, double heroHeight,
                                            const AtmosphericHeroScrollConfiguration& c) {
    const double limit = heroHeight + c.scrollFadeExtension;
    const double clamped = std::min(std::max(reported, 0.0), limit);
    // The exact end tests let a last short step through: at threshold 4, published 3 and reported
    // -10 differ by only 3 once clamped, yet 0 is returned.
    if (std::abs(clamped - published) >= c.scrollOffsetUpdateThreshold || (clamped == 0 && published != 0) ||
        (clamped == limit && published != limit))
        return clamped;
    return std::nullopt;
}

std::optional<double> updatedPageProgress(double current, double reported, double threshold) {
    if (std::abs(current - reported) >= threshold)
        return reported;
    return std::nullopt;
}

double synchronizedHeroPage(std::optional<std::size_t> initialIndex, double current, std::size_t count) {
    if (initialIndex)
        return double(*initialIndex);
    // With no items count - 1 would wrap around, and a NaN would pass through the clamp below.
    if (count == 0 || std::isnan(current))
        return 0;
    return std::min(std::max(current, 0.0), double(count - 1));
}

std::vector<std::size_t> visibleAtmosphericIndices(std::size_t count, double fractionalPage) {
    const auto paging = AtmosphericHeroPaging::at(count, fractionalPage);
    std::vector<std::size_t> out;
    if (paging.current)
        out.push_back(*paging.current);
    if (paging.next)
        out.push_back(*paging.next);
    return out;
}

} // namespace marivolt
