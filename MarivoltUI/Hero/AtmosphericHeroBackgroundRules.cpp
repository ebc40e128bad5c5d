/*
 * Computes paging, tint, fill sizes and masks purely from the arguments, so no order of calls
 * matters. Special cases such as no items, an image without height or a layer wholly outside its
 * ramp are settled before the general formula runs.
 */
#include "MarivoltUI/Hero/AtmosphericHeroBackgroundRules.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

using platform::graphics::Size;

AtmosphericHeroPaging AtmosphericHeroPaging::at(std::size_t count, double fractionalPage) {
    AtmosphericHeroPaging paging;
    // Returns before `count - 1`, which would wrap around for an unsigned zero.
    if (count == 0)
        return paging;
    const double last = double(count - 1);
    // NaN is tested apart because it would pass through both min and max and reach the integer
    // conversion below.
    const double page = std::isnan(fractionalPage) ? 0.0 : std::min(std::max(fractionalPage, 0.0), last);
    const double whole = std::floor(page);
    paging.page = page;
    paging.current = std::size_t(whole);
    if (*paging.current + 1 < count)
        paging.next = *paging.current + 1;
    // With 3 items, page 1.25 gives current 1, next 2 and progress 0.25; page 5 is clamped to 2,
    // with no next item and progress 0.
    paging.transitionProgress = page - whole;
    return paging;
}

double atmosphericScrollTint(const AtmosphericHeroScrollConfiguration& c, double scrollOffset,
                             double heroHeight) {
    const double share = std::min(1.0, std::max(0.0, scrollOffset / (heroHeight + c.scrollFadeExtension)));
    return std::min(
        1.0, std::max(0.0, c.transitionMaterialTintOpacity + c.transitionMaterialScrollTintBoost * share));
}

Size atmosphericImageFillSize(Size image, Size container, double minimumHeight) {
    // Written as a negation so that a NaN height takes this branch too.
    if (!(image.height > 0)) {
        const double side = std::max({container.width, container.height, minimumHeight});
        return {side, side};
    }
    const double aspect = image.width / image.height;
    const double least = std::max(container.height, minimumHeight);
    // A 200 x 100 image with minimum height 100 becomes 400 x 200 in a 300 x 200 container, and
    // 600 x 300 in a 600 x 200 one.
    const double width = std::max(container.width, least * aspect);
    return {width, std::max(least, width / aspect)};
}

Size atmosphericPlaceholderFillSize(Size image, Size container) {
    const double aspect = image.height > 0 ? image.width / image.height : 1.0;
    return {std::max(container.width, aspect * container.height),
            std::max(container.height, container.width / aspect)};
}

AtmosphericLayerMask atmosphericBoundaryFadeMask(const AtmosphericHeroScrollConfiguration& c,
                                                 double maskOffset, double layerHeight, double topInset,
                                                 double heroHeight, double limitedScroll) {
    // With the edge at 500, a fade of 100 and a continuation of 50, a layer 1000 high gets a ramp
    // from 0.4 to 0.55.
    const double edge = maskOffset + topInset + heroHeight - limitedScroll;
    const double start = edge - c.transitionMaterialFadeHeight;
    const double end = edge + c.transitionMaterialContinuationHeight;
    if (end <= 0)
        return {AtmosphericLayerMask::Kind::shown, 0, 0};
    if (layerHeight <= start)
        return {AtmosphericLayerMask::Kind::hidden, 0, 0};
    auto unit = [](double x) { return std::min(1.0, std::max(0.0, x)); };
    if (layerHeight > 1)
        return {AtmosphericLayerMask::Kind::ramp, unit(start / layerHeight), unit(end / layerHeight)};
    // A layer at most 1 high is not divided by its height; the positions are clamped as they are.
    // The end needs no lower bound, since values up to 0 have returned above.
    return {AtmosphericLayerMask::Kind::ramp, unit(start), std::min(1.0, end)};
}

std::optional<AtmosphericBandStops> atmosphericBoundaryBandStops(double layerHeight, double start,
                                                                 double middle, double end) {
    if (end <= 0 || layerHeight <= start)
        return std::nullopt;
    // Clamping and dividing by a positive height keep order, so stops given in ascending order
    // stay ascending, though some may coincide at 0 or 1.
    auto f = [layerHeight](double x) {
        return layerHeight > 1 ? std::min(1.0, std::max(0.0, x / layerHeight))
                               : std::min(1.0, std::max(0.0, x));
    };
    return AtmosphericBandStops{f(start), f(middle), f(end)};
}

} // namespace marivolt
