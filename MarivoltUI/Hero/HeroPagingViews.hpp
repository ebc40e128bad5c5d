#pragma once

// The layers the hero carousel draws from its page offset: the pages behind everything
// (PagingView: the current item's page and the neighbour being revealed, sliding and
// cross-fading), the overlays in front (OverlayPagingView: cross-faded, not moved) and the edge
// vignette over the pages. At most three items are built at a time, whatever the number of
// items. The items are given by identity, with a builder for an item's index.

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <vector>

namespace marivolt {

struct PagingView : platform::declarative::View<PagingView> {
    std::vector<platform::declarative::IdentityValue> items;
    long currentIndex = 0;
    long settledIndex = 0;
    double scrollOffset = 0;
    double progressStride = 180;
    double slideDistance = 0;
    double horizontalBleed = 0;
    std::function<platform::declarative::AnyView(std::size_t)> content;

    platform::declarative::AnyView body() const;
};

struct OverlayPagingView : platform::declarative::View<OverlayPagingView> {
    std::vector<platform::declarative::IdentityValue> items;
    long currentIndex = 0;
    double scrollOffset = 0;
    double progressStride = 180;
    std::function<platform::declarative::AnyView(std::size_t)> content;

    platform::declarative::AnyView body() const;
};

// The hero media's vignette (top, leading and trailing shades) over the carousel's pages; the
// carousel switches its hit testing off where it places it.
struct HeroCarouselEdgeVignetteView : platform::declarative::View<HeroCarouselEdgeVignetteView> {
    platform::declarative::AnyView body() const;
    bool operator==(const HeroCarouselEdgeVignetteView&) const = default;
};

} // namespace marivolt
