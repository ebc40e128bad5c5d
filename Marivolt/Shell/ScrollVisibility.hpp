#pragma once

// The half-visibility test of impressions (beside the impression log of AppAnalytics.hpp): whether
// a laid-out view counts as seen inside the scroll views around it, computed from the declarative
// layer's geometry (frames in the enclosing scroll views' coordinate spaces).

#include "Platform/graphics/Geometry.hpp"

#include <optional>

namespace platform::declarative {
class GeometryProxy;
class Node;
} // namespace platform::declarative

namespace marivolt {

// What the test reads of a view: its size, and the visible bounds of the nearest enclosing
// horizontal and vertical scroll views in the view's own coordinates (none where no such scroll
// view encloses it).
struct ScrollViewsGeometry {
    platform::graphics::Size size;
    std::optional<platform::graphics::Rect> horizontalScrollBounds;
    std::optional<platform::graphics::Rect> verticalScrollBounds;

    // The geometry of the view whose body node is `node`, from a geometry reader inside it.
    static ScrollViewsGeometry of(const platform::declarative::Node& node,
                                  const platform::declarative::GeometryProxy& proxy);
    bool operator==(const ScrollViewsGeometry&) const = default;
};

// A positive area, at least half of it inside the horizontal scroll view's bounds (when there is
// one) and inside the vertical one's (when there is one); an empty intersection with either is
// false.
bool isHalfVisibleInScrollViews(const ScrollViewsGeometry& geometry);

} // namespace marivolt
