#include "MarivoltUI/Hero/HeroPagingViews.hpp"

#include "MarivoltUI/Hero/HeroCarouselRules.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"
#include "MarivoltUI/Hero/PageView.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyView;

AnyView PagingView::body() const {
    auto layers = heroPageLayers(items.size(), currentIndex, settledIndex, scrollOffset, progressStride,
                                 slideDistance, horizontalBleed);
    // The current item's neighbours stay in the stack while they do not show (at no opacity,
    // where they would come in): resting on a page and swiping again, the neighbour comes back
    // with the raster and extended edges it had, instead of having them made again in the
    // swipe's first frame. Their rasters are kept meanwhile.
    for (const long neighbour : {currentIndex - 1, currentIndex + 1}) {
        if (neighbour < 0 || neighbour >= long(items.size()))
            continue;
        const auto index = std::size_t(neighbour);
        if (std::any_of(layers.begin(), layers.end(),
                        [index](const auto& layer) { return layer.index == index; }))
            continue;
        const bool next = neighbour > currentIndex;
        layers.push_back({next ? HeroPagingRole::next : HeroPagingRole::previous, index,
                          (next ? slideDistance : -slideDistance) - horizontalBleed, 0, 0});
    }
    const auto ids = items;
    const auto build = content;
    const double bleed = horizontalBleed;
    // Each page is identified by its item, not by its place among the layers: the layers come
    // and go in another order as the current item changes, and a page placed by position would
    // be made again there (its raster and its extended edges with it) though it was showing a
    // frame before. The opacity is set inside the offset: the faded page is one group whose
    // raster holds while it slides, where a group around the move would be drawn again at every
    // step.
    auto pages = [layers, ids, build, bleed](const declarative::GeometryProxy& proxy) {
        auto page = [&build, &proxy, bleed](const HeroPagingLayer& layer) {
            const std::size_t index = layer.index;
            // A page kept at no opacity is hidden from accessibility too.
            return declarative::accessibilityHidden(
                       AnyView(PageView(
                                   proxy, [&build, index] { return build(index); }, bleed))
                           .opacity(layer.opacity),
                       layer.opacity <= 0)
                .offset(layer.offsetX, 0)
                .zIndex(layer.zIndex);
        };
        return AnyView(declarative::ZStack({AnyView(declarative::ForEach(
            layers, [&ids](const HeroPagingLayer& layer) { return ids[layer.index]; }, page))}));
    };
    return AnyView(declarative::GeometryReader(std::move(pages)))
        // The pages take no events (the carousel's scroll view above them does), and the group
        // this makes keeps their z order among themselves: the framework orders z indices in
        // the nearest drawn group, which without it would be the carousel's, above its controls.
        .allowsHitTesting(false);
}

AnyView OverlayPagingView::body() const {
    const auto layers = heroOverlayLayers(items.size(), currentIndex, scrollOffset, progressStride);
    std::vector<AnyView> drawn;
    drawn.reserve(layers.size());
    // The layers come in the order next, previous, current: the current one (z 1, the others 0)
    // is already on top, so no z index is set (it would order the overlay against the
    // carousel's other layers, in the framework's nearest drawn group).
    for (const auto& layer : layers)
        drawn.push_back(content(layer.index).id(items[layer.index]).opacity(layer.opacity));
    return AnyView(declarative::ZStack(Alignment::bottomLeading(), std::move(drawn)))
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = Alignment::bottomLeading()});
}

AnyView HeroCarouselEdgeVignetteView::body() const {
    return AnyView(AtmosphericHeroMediaVignetteView());
}

} // namespace marivolt
