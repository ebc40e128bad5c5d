/*
 * Collects a view's size and enclosing scroll bounds, then hands them to isMostlyVisible to decide
 * half visibility.
 */
#include "Marivolt/Shell/ScrollVisibility.hpp"

#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/ScrollViewBounds.hpp"

namespace marivolt {

ScrollViewsGeometry ScrollViewsGeometry::of(const platform::declarative::Node& node,
                                            const platform::declarative::GeometryProxy& proxy) {
    namespace declarative = platform::declarative;
    // The values fill the fields in declaration order, and both bounds have the same type, so
    // swapping the two axis calls would still compile and give wrong results.
    return {proxy.size(), declarative::enclosingScrollBounds(node, proxy, declarative::Axes::horizontal),
            declarative::enclosingScrollBounds(node, proxy, declarative::Axes::vertical)};
}

bool isHalfVisibleInScrollViews(const ScrollViewsGeometry& geometry) {
    // The view's own rectangle is its size at the origin of its own coordinates.
    return isMostlyVisible(platform::graphics::Rect(0, 0, geometry.size.width, geometry.size.height),
                           geometry.horizontalScrollBounds, geometry.verticalScrollBounds);
}

} // namespace marivolt
