#include "MarivoltUI/Hero/HeroPagingViews.hpp"

#include "MarivoltUI/Hero/HeroCarouselRules.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"
#include "MarivoltUI/Hero/PageView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyView;

AnyView PagingView::body() const {
    const auto layers = heroPageLayers(items.size(), currentIndex, settledIndex, scrollOffset, progressStride,
                                       slideDistance, horizontalBleed);
    const auto ids = items;
    const auto build = content;
    const double bleed = horizontalBleed;
    return AnyView(declarative::GeometryReader([layers, ids, build,
                                                bleed](const declarative::GeometryProxy& proxy) {
               std::vector<AnyView> drawn;
               drawn.reserve(layers.size());
               for (const auto& layer : layers) {
                   const std::size_t index = layer.index;
                   drawn.push_back(AnyView(PageView(
                                               proxy, [&build, index] { return build(index); }, bleed))
                                       .id(ids[index])
                                       .offset(layer.offsetX, 0)
                                       .opacity(layer.opacity)
                                       .zIndex(layer.zIndex));
               }
               return AnyView(declarative::ZStack(std::move(drawn)));
           }))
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
