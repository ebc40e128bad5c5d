#pragma once

// One page of hero artwork at exactly a geometry reader's size, with `horizontalBleed` points of
// room on the leading and trailing sides. From system 26 the background extension effect fills
// that room from the page's own edges; before, the room stays transparent. The page view is as
// tall as the proxy and as wide as the proxy plus twice the bleed, cut to those bounds; callers
// that want the page over the proxy shift it left by the bleed.
//
// Live content (a playing movie) goes over the page as `liveContent`, outside the effect: the
// effect mirrors and blurs a picture of everything beneath it, which over video would be made
// again for every frame at the page's full size. The builder is told how far its content must
// extend its own edges (the bleed from system 26, else 0), and does so from its own pictures.

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>

namespace marivolt {

struct PageView : platform::declarative::View<PageView> {
    platform::declarative::AnyView content;
    platform::declarative::GeometryProxy geo;
    double horizontalBleed = 0;
    std::optional<platform::declarative::AnyView> liveContent;

    // The builders run once, here.
    PageView(const platform::declarative::GeometryProxy& geo,
             const std::function<platform::declarative::AnyView()>& content, double horizontalBleed)
        : content(content()), geo(geo), horizontalBleed(horizontalBleed) {}
    PageView(const platform::declarative::GeometryProxy& geo,
             const std::function<platform::declarative::AnyView()>& content, double horizontalBleed,
             const std::function<platform::declarative::AnyView(double extension)>& liveContent)
        : content(content()), geo(geo), horizontalBleed(horizontalBleed),
          liveContent(liveContent(extendsEdges() ? horizontalBleed : 0)) {}

    // Whether the page's edges are extended into the bleed (asked of the system's version).
    static bool extendsEdges();

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
