#pragma once

// The identity of one card of one Discover shelf, as card promotion carries it: the payload the
// shelf hands to the page's interaction host and activation, and the key the promotion host keeps
// the card's source under. The same item shown in two shelves is two cards: the shelf's
// `sectionID` tells them apart.

#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace marivolt {

struct DiscoverShelfPromotionPayload {
    std::string itemID;    // a wallpaper's marivoltId, or a collection's id on a collection-card shelf
    std::string sectionID; // the shelf that shows the card

    bool operator==(const DiscoverShelfPromotionPayload&) const = default;
};

struct DiscoverShelfPromotionID {
    std::string sectionID;
    std::string itemID;

    bool operator==(const DiscoverShelfPromotionID&) const = default;
};

} // namespace marivolt

// Combines `sectionID`, then `itemID`.
template <> struct std::hash<marivolt::DiscoverShelfPromotionID> {
    std::size_t operator()(const marivolt::DiscoverShelfPromotionID& id) const noexcept {
        marivolt::ValueHasher hasher;
        hasher.add(id.sectionID);
        hasher.add(id.itemID);
        return hasher.value();
    }
};
