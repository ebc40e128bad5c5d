#include "Marivolt/Discover/DiscoverShelfCells.hpp"

#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"
#include "Marivolt/Discover/DiscoverPerfDiagnostics.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/declarative/ScrollViewBounds.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView DiscoverShelfCardCell::body() const {
    MarivoltPerformanceIsolation::traceChanges([] { return std::string("DiscoverShelfCardCell"); },
                                               [] { declarative::printChanges("DiscoverShelfCardCell"); });
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    if (diagnostics.enabled())
        diagnostics.recordBodyPass(DiscoverPerfDiagnostics::BodyKind::shelfCell);
    return AnyView(declarative::ZStack({content}))
        .frame(width, height)
        .contentShape(declarative::AnyShape(declarative::Rectangle()));
}

AnyView DiscoverShelfFocusMirror::body(AnyView content) const {
    const auto mirror = isFocused;
    return declarative::focusable(std::move(content), isFocusable, [mirror](bool focused, declarative::FocusReason) {
        if (mirror.get() != focused)
            mirror.set(focused);
    });
}

AnyView DiscoverDeferredShelf::body() const {
    const bool shows = *isNearViewport || keepsContentMounted;
    AnyView inner = shows && content ? AnyView(declarative::Group({content()})) : AnyView(declarative::Color::clear());
    inner = inner.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                   .minHeight = height,
                                                   .maxHeight = height});
    std::weak_ptr<declarative::NodeToken> node;
    if (auto* evaluating = declarative::detail::evaluatingNode())
        node = evaluating->token();
    const auto near = isNearViewport;
    return observeGeometry<bool>(
        inner,
        [node](const declarative::GeometryProxy& proxy) {
            std::optional<platform::graphics::Rect> bounds;
            if (auto token = node.lock(); token && token->node)
                bounds = declarative::enclosingScrollBounds(*token->node, proxy, declarative::Axes::vertical);
            return discover_shelf::isNearViewport(bounds, proxy.size());
        },
        [near](const bool& answer) {
            if (near.get() != answer)
                near.set(answer);
        });
}

AnyView discoverWallpaperCard(const MarivoltCatalogItem& item) {
    MarivoltSourceCardView card;
    card.title = item.title;
    card.thumbnailId = item.thumbnailId;
    return AnyView(card);
}

void DiscoverShelfVisibleItemModifier::deliver(
    const std::optional<DiscoverShelfScrollNavigationState>& before, const DiscoverShelfScrollNavigationState& now,
    const std::vector<std::string>& itemIDs,
    const std::function<void(const DiscoverShelfScrollNavigationState&)>& updateNavigationState,
    const std::function<void(int, const std::string&)>& updateVisibleItem) {
    if (updateNavigationState)
        updateNavigationState(now);
    const bool indexChanged = !before || before->visibleIndex != now.visibleIndex;
    if (!indexChanged || now.visibleIndex < 0 || std::size_t(now.visibleIndex) >= itemIDs.size())
        return;
    const std::string& itemID = itemIDs[std::size_t(now.visibleIndex)];
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    if (diagnostics.enabled())
        diagnostics.record(DiscoverPerfDiagnostics::Counter::shelfScrollPositionChanges);
    if (!MarivoltPerformanceIsolation::isMode("noDiscoverShelfScrollPositionWrites")) {
        if (updateVisibleItem)
            updateVisibleItem(now.visibleIndex, itemID);
    } else if (diagnostics.enabled()) {
        diagnostics.record(DiscoverPerfDiagnostics::Counter::shelfScrollPositionWritesSuppressed);
    }
}

AnyView DiscoverShelfVisibleItemModifier::body(AnyView content) const {
    if (MarivoltPerformanceIsolation::isMode("noDiscoverShelfScrollPosition"))
        return content;
    const auto last = previous.get();
    const auto direction = *layoutDirection;
    const auto ids = itemIDs;
    const double width = itemWidth;
    const double spacing = itemSpacing;
    const auto navigation = updateNavigationState;
    const auto visible = updateVisibleItem;
    return declarative::onScrollGeometryChange(
        std::move(content), [last, direction, ids, width, spacing, navigation,
                             visible](const declarative::ScrollGeometry& geometry) {
            const auto now = discover_shelf::navigationState(geometry, ids.size(), width, spacing, direction);
            // The first value is where the observer starts: only changes are reported.
            if (!*last) {
                *last = now;
                return;
            }
            if (**last == now)
                return;
            const auto before = *last;
            *last = now;
            deliver(before, now, ids, navigation, visible);
        });
}

} // namespace marivolt
