#pragma once

// The face of a curated collection on the Discover page, and the promoted copy of a shelf card that
// the interaction host draws while the card is lifted under the pointer.
//
// A collection card is a flat titled rectangle under "plainShelves", the poster with its live
// cover and the caption material under "liveCollectionCaptions", and the cached poster otherwise.
// A promoted card is the collection card with the card hover effects (no parallax under
// "noCardParallax") when the payload names a collection card, else the wallpaper card of the
// shelf's item (a flat titled rectangle under "plainShelves"; no preview under "noCardPreview"),
// else nothing. Main thread only.

#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/Discover/DiscoverShelfPromotion.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The performance switches the cards read, once per process from the performance mode.
struct DiscoverCardModes {
    bool plainShelves = false;
    bool liveCollectionCaptions = false;
    bool noCardPreview = false;
    bool noCardParallax = false;
    static const DiscoverCardModes& current();
};

enum class DiscoverCollectionCardRendering { plain, liveCaptions, cachedPoster };
DiscoverCollectionCardRendering discoverCollectionCardRendering(const DiscoverCardModes& modes);

// The card of a collection in a shelf (both flags false) or in the promotion overlay.
platform::declarative::AnyView discoverCollectionCard(const DiscoverCollection& collection, bool previewIsActive,
                                                      bool isPromoted,
                                                      const DiscoverCardModes& modes = DiscoverCardModes::current());

// What a promoted card stands for.
struct DiscoverPromotedCard {
    enum class Kind { none, collection, plainWallpaper, wallpaper };
    Kind kind = Kind::none;
    std::optional<DiscoverCollection> collection;
    std::optional<MarivoltCatalogItem> item;
};

using DiscoverCollectionLookup =
    std::function<std::optional<DiscoverCollection>(const std::string& sectionID, const std::string& itemID)>;
using DiscoverSectionItemsLookup =
    std::function<std::optional<std::vector<MarivoltCatalogItem>>(const std::string& sectionID)>;

// The first item of the shelf whose id is `itemID`, if any.
std::optional<MarivoltCatalogItem> discoverShelfItem(const DiscoverSectionItemsLookup& items,
                                                     const std::string& sectionID, const std::string& itemID);

DiscoverPromotedCard resolveDiscoverPromotedCard(const DiscoverShelfPromotionPayload& payload,
                                                 const DiscoverCollectionLookup& collections,
                                                 const DiscoverSectionItemsLookup& items,
                                                 const DiscoverCardModes& modes);

// The wallpaper card of a promoted shelf item: a copy in the overlay, hovered as the host says.
MarivoltCardView discoverPromotedWallpaperCard(const MarivoltCatalogItem& item, const CardHoverState& hoverState,
                                               const DiscoverCardModes& modes);

// The promoted copy for the host; none when the card cannot be resolved.
std::optional<platform::declarative::AnyView>
discoverPromotedContent(const DiscoverShelfPromotionPayload& payload, const platform::graphics::Rect& frame,
                        const std::optional<platform::graphics::Point>& location, bool isHovered,
                        const DiscoverCollectionLookup& collections, const DiscoverSectionItemsLookup& items,
                        const DiscoverCardModes& modes = DiscoverCardModes::current());

} // namespace marivolt
