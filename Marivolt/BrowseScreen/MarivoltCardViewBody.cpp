// The card view itself (its context menu is in MarivoltCardView.cpp).

#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"

#include "Marivolt/WallpaperDetail/PreviewPlayer.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

CardView MarivoltCardView::makeCardView(const CardImage& thumbnail, bool isLoading) const {
    // Stays empty in the "noCardParallax" mode, which is how the card is told to have no parallax.
    std::optional<CardParallax> parallax;
    if (!MarivoltPerformanceIsolation::isMode("noCardParallax"))
        parallax = CardParallax::standard();
    // Without a record name this builder stays empty, which differs from a builder that returns an
    // empty view.
    CardView::Builder preview;
    if (previewRecordID) {
        platform::cloud::RecordID record(*previewRecordID);
        // The record is captured by value and the player is made inside the closure, so building
        // the card creates no player until the builder is called.
        preview = [record] {
            PreviewPlayer player;
            player.recordID = record;
            player.autoPlay = true;
            return AnyView(std::move(player)).transition(declarative::AnyTransition::opacity());
        };
    }
    return CardView(
        title, thumbnail, isLoading, 14, disabled, parallax, hoverState, tracksHover, keepsHoverLayersMounted,
        onHoverLocationChanged, std::move(preview), [] { return AnyView(declarative::EmptyView()); }, badge,
        capabilities);
}

AnyView MarivoltCardView::body() const {
    MarivoltPerformanceIsolation::traceChanges(
        [this] { return "MarivoltCardView marivoltId=" + marivoltId; },
        [this] { declarative::printChanges("MarivoltCardView marivoltId=" + marivoltId); });
    // The surface's closure works on a copy of this card, because it can be called after this view
    // value is gone. Capturing `this` would then leave it with a dangling pointer.
    auto card = *this;
    return MarivoltCardSurface(thumbnailId, isPromoted, [card](const CardImage& image, bool isLoading) {
        return AnyView(card.makeCardView(image, isLoading));
    });
}

} // namespace marivolt
