/*
 * Builds the views for collection cards and for the promoted copy of a shelf card. For a
 * promotion, discoverPromotedContent first resolves the payload to a collection, an item or
 * nothing, then builds the view for that kind. The mode switches are passed down through these
 * steps, so the choice of card and its drawing follow the same settings.
 */
#include "Marivolt/Discover/DiscoverCollectionCard.hpp"

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverViews.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCachedCollectionPoster.hpp"
#include "MarivoltUI/Cards/CardHoverEffects.hpp"
#include "MarivoltUI/Cards/CardParallax.hpp"
#include "MarivoltUI/Cards/DiscoverCollectionPoster.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

const DiscoverCardModes& DiscoverCardModes::current() {
    // The values fill the struct by position, so their order must match its fields; all four are
    // bool, and a swap would still compile.
    static const DiscoverCardModes modes{MarivoltPerformanceIsolation::isMode("plainShelves"),
                                         MarivoltPerformanceIsolation::isMode("liveCollectionCaptions"),
                                         MarivoltPerformanceIsolation::isMode("noCardPreview"),
                                         MarivoltPerformanceIsolation::isMode("noCardParallax")};
    return modes;
}

DiscoverCollectionCardRendering discoverCollectionCardRendering(const DiscoverCardModes& modes) {
    // plainShelves is tested first and wins when both switches are on.
    if (modes.plainShelves)
        return DiscoverCollectionCardRendering::plain;
    if (modes.liveCollectionCaptions)
        return DiscoverCollectionCardRendering::liveCaptions;
    return DiscoverCollectionCardRendering::cachedPoster;
}

namespace {

// A flat translucent card with one caption at its bottom leading corner.
AnyView plainCard(const std::string& title, double cornerRadius, double padding, std::optional<declarative::Font> font,
                  bool secondaryText) {
    AnyView text = AnyView(declarative::Text(title));
    // Giving a font also limits the caption to one line; without one the text keeps its default
    // font and may wrap.
    if (font)
        text = text.font(*font).lineLimit(1);
    if (secondaryText)
        text = text.foregroundColor(declarative::Color::hierarchical(1));
    // The text comes after the rectangle so that it is drawn on top of it.
    return AnyView(declarative::ZStack(
        declarative::Alignment::bottomLeading(),
        {AnyView(declarative::RoundedRectangle(cornerRadius, declarative::RoundedCornerStyle::continuous)
                     .fill(declarative::Color::hierarchical(1).opacity(0.18))),
         text.padding(padding)}));
}

} // namespace

AnyView discoverCollectionCard(const DiscoverCollection& collection, bool previewIsActive, bool isPromoted,
                               const DiscoverCardModes& modes) {
    switch (discoverCollectionCardRendering(modes)) {
    case DiscoverCollectionCardRendering::plain:
        return plainCard(collection.title, 18, 20, std::nullopt, false);
    case DiscoverCollectionCardRendering::liveCaptions: {
        const auto cover = DiscoverCollectionCover::make(collection, DiscoverCollectionArtworkVariant::card,
                                                         previewIsActive, isPromoted);
        return AnyView(DiscoverCollectionPoster(collection.title,
                                                static_cast<std::int64_t>(collection.marivoltIDs.size()),
                                                collection.collectionDescription, CardImage(),
                                                [&cover] { return AnyView(cover); }));
    }
    // Leaves the switch for the return below, which keeps a return on every path out of the
    // function.
    case DiscoverCollectionCardRendering::cachedPoster:
        break;
    }
    return AnyView(DiscoverCachedCollectionPoster(collection, previewIsActive, isPromoted));
}

std::optional<MarivoltCatalogItem> discoverShelfItem(const DiscoverSectionItemsLookup& items,
                                                     const std::string& sectionID, const std::string& itemID) {
    // Calling an empty std::function throws, so an unset lookup is treated like an unknown shelf.
    if (!items)
        return std::nullopt;
    const auto shelf = items(sectionID);
    if (!shelf)
        return std::nullopt;
    for (const auto& item : *shelf)
        if (item.marivoltId == itemID)
            return item;
    return std::nullopt;
}

// Keeps kind and payload in step: a collection kind has collection set, both wallpaper kinds have
// item set, and none has neither. discoverPromotedContent dereferences these optionals on the
// strength of the kind alone.
DiscoverPromotedCard resolveDiscoverPromotedCard(const DiscoverShelfPromotionPayload& payload,
                                                 const DiscoverCollectionLookup& collections,
                                                 const DiscoverSectionItemsLookup& items,
                                                 const DiscoverCardModes& modes) {
    DiscoverPromotedCard card;
    // Collections are asked first, so an ID known to both lookups becomes a collection card and
    // the shelf's items are never searched.
    if (collections) {
        if (auto collection = collections(payload.sectionID, payload.itemID)) {
            card.kind = DiscoverPromotedCard::Kind::collection;
            card.collection = std::move(collection);
            return card;
        }
    }
    auto item = discoverShelfItem(items, payload.sectionID, payload.itemID);
    if (!item)
        return card;
    // The plain switch is settled here for wallpapers, whereas collections settle it later in
    // discoverCollectionCard.
    card.kind = modes.plainShelves ? DiscoverPromotedCard::Kind::plainWallpaper : DiscoverPromotedCard::Kind::wallpaper;
    card.item = std::move(item);
    return card;
}

MarivoltCardView discoverPromotedWallpaperCard(const MarivoltCatalogItem& item, const CardHoverState& hoverState,
                                               const DiscoverCardModes& modes) {
    MarivoltCardView card;
    card.title = item.title;
    card.thumbnailId = item.thumbnailId;
    card.previewRecordID = modes.noCardPreview ? std::nullopt : item.previewId;
    card.marivoltId = item.marivoltId;
    card.disabled = false;
    card.hoverState = hoverState;
    // Hover comes in through hoverState from the caller, so the card does not track it itself and
    // the location callback below does nothing.
    card.tracksHover = false;
    card.keepsHoverLayersMounted = true;
    card.isPromoted = true;
    card.capabilities = SceneCapabilities{};
    card.onHoverLocationChanged = [](MarivoltCardView::Location) {};
    return card;
}

std::optional<AnyView> discoverPromotedContent(const DiscoverShelfPromotionPayload& payload,
                                               const platform::graphics::Rect& frame,
                                               const std::optional<platform::graphics::Point>& location,
                                               bool isHovered, const DiscoverCollectionLookup& collections,
                                               const DiscoverSectionItemsLookup& items,
                                               const DiscoverCardModes& modes) {
    const auto card = resolveDiscoverPromotedCard(payload, collections, items, modes);
    const CardHoverState hover{isHovered, location};
    switch (card.kind) {
    case DiscoverPromotedCard::Kind::none:
        return std::nullopt;
    case DiscoverPromotedCard::Kind::collection: {
        // Left empty under noCardParallax; the other hover effects are still applied.
        std::optional<CardParallax> parallax;
        if (!modes.noCardParallax)
            parallax = CardParallax::standard();
        // isHovered doubles as the preview flag, so a promoted collection asks for its preview
        // only while hovered. The radius 18 matches the one the plain collection card is drawn
        // with.
        return cardHoverEffects(discoverCollectionCard(*card.collection, isHovered, true, modes), hover, frame.size,
                                18, declarative::RoundedCornerStyle::continuous, parallax);
    }
    case DiscoverPromotedCard::Kind::plainWallpaper:
        // Uses neither the hover state nor the frame, so this card looks the same wherever the
        // pointer is.
        return plainCard(card.item->title, 14, 16, declarative::Font::system(14, declarative::FontWeight::semibold),
                         true);
    case DiscoverPromotedCard::Kind::wallpaper:
        break;
    }
    // The item's ID becomes the view's identity, so promoting another item gives a view with a
    // different identity.
    return AnyView(discoverPromotedWallpaperCard(*card.item, hover, modes)).id(card.item->marivoltId);
}

} // namespace marivolt
