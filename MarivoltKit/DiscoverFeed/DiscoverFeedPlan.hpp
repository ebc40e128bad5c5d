#pragma once

// What the Discover page shows for one user: the sections of the pages that match the user's
// interests, without blocked wallpapers, a hero strip, and the ordinary shelves prioritised,
// de-duplicated against each other and the hero, cut to length and thinned.

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace marivolt {

struct DiscoverFeedPlan {
    static constexpr const char* kTrendingIdentifier = "discover_trending";
    static constexpr const char* kNewIdentifier = "discover_new";
    static constexpr std::int64_t kDefaultHeroLimit = 10;
    static constexpr std::size_t kDisplayLimit = 20;
    static constexpr std::size_t kNewDisplayLimit = 30;
    static constexpr std::size_t kMinimumDisplayed = 10;

    struct Shelf {
        std::string placementID; // "<page id>|<section key>"
        std::optional<std::string> identifier;
        std::string title;
        std::string style;
        std::optional<std::string> detailRoute;
        std::vector<MarivoltCatalogItem> items;
        bool operator==(const Shelf&) const = default;
    };

    // A collection section, its payload as the content holds it.
    struct CollectionEntry {
        std::string placementID;
        std::string title;
        std::string style;
        CollectionShelfItems payload;
        bool operator==(const CollectionEntry&) const = default;
    };

    // One placed section: `ordinary` (a Shelf) or `collection`.
    using Entry = std::variant<Shelf, CollectionEntry>;

    // One selected page places the same section twice.
    class DuplicatePlacement : public pelwarn::LocalizedError {
    public:
        explicit DuplicatePlacement(std::string placementID);
        const std::string& placementID() const { return placementID_; }
        bool operator==(const DuplicatePlacement& other) const { return placementID_ == other.placementID_; }

    private:
        std::string placementID_;
    };

    // The record of an item, asked only for the tags of an item without keywords.
    using RecordLookup = std::function<std::optional<MarivoltRecord>(const MarivoltCatalogItem&)>;

    std::vector<Entry> entries;
    std::vector<Shelf> displayedShelves;
    std::vector<Shelf> filteredShelves;
    std::vector<MarivoltCatalogItem> heroItems;
    std::optional<std::string> heroTitle;

    bool operator==(const DiscoverFeedPlan&) const = default;

    // Plans the content for a user's interests and blocked tags; throws DuplicatePlacement.
    static DiscoverFeedPlan make(const DiscoverCatalogContent& content,
                                 const std::unordered_set<std::string>& interests,
                                 const std::unordered_set<std::string>& blockedTags,
                                 const RecordLookup& recordLookup);

    // 0 for "discover_trending", 2 for "discover_new", 1 for any other identifier or none.
    static int priority(const Shelf& shelf);
    // A stable sort by priority.
    static std::vector<Shelf> prioritized(std::vector<Shelf> shelves);
    // The items in order, each marivoltId once, at most `limit` of them.
    static std::vector<MarivoltCatalogItem> uniqueItems(const std::vector<MarivoltCatalogItem>& items,
                                                        std::int64_t limit);
    // The prioritised shelves with the wallpapers not seen before (the excluded ones, then every
    // earlier shelf's, cut or not), cut to 20 (30 for "discover_new"), kept with at least 10.
    static std::vector<Shelf> displayShelves(const std::vector<Shelf>& shelves,
                                             const std::vector<MarivoltCatalogItem>& excluding);
};

} // namespace marivolt
