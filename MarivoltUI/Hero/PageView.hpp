#pragma once

// One page of hero artwork at exactly a geometry reader's size, with `horizontalBleed` points of
// room on the leading and trailing sides. From system 26 the background extension effect fills
// that room from the page's own edges; before, the room stays transparent. The page view is as
// tall as the proxy and as wide as the proxy plus twice the bleed, cut to those bounds; callers
// that want the page over the proxy shift it left by the bleed.

#include "Platform/declarative/Declarative.hpp"

#include <functional>

namespace marivolt {

struct PageView : platform::declarative::View<PageView> {
    platform::declarative::AnyView content;
    platform::declarative::GeometryProxy geo;
    double horizontalBleed = 0;

    // The builder runs once, here.
    PageView(const platform::declarative::GeometryProxy& geo,
             const std::function<platform::declarative::AnyView()>& content, double horizontalBleed)
        : content(content()), geo(geo), horizontalBleed(horizontalBleed) {}

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
