#pragma once

// One row of the modern Discover page: an ordinary shelf of wallpapers or a shelf of curated
// collections. The Discover page's state builds them from its feed; this library reads them (the
// presentation index of DiscoverModernLayout.hpp), so the type lives here, below the page.
// Entries have no equality: the page compares them by `id`.

#include "Marivolt/Catalog/MarivoltSection.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"

#include <string>
#include <variant>

namespace marivolt {

struct DiscoverPresentationEntry {
    // What the row shows: exactly one of the two cases, with its payload.
    class Content {
    public:
        enum class Case { ordinary, collection };

        static Content ordinary(MarivoltSection section) { return Content(std::move(section)); }
        static Content collection(DiscoverCollectionPlacement placement) { return Content(std::move(placement)); }

        Case kind() const { return value_.index() == 0 ? Case::ordinary : Case::collection; }
        // The payload of the case, or null for the other case.
        const MarivoltSection* section() const { return std::get_if<MarivoltSection>(&value_); }
        const DiscoverCollectionPlacement* placement() const {
            return std::get_if<DiscoverCollectionPlacement>(&value_);
        }

    private:
        explicit Content(MarivoltSection section) : value_(std::move(section)) {}
        explicit Content(DiscoverCollectionPlacement placement) : value_(std::move(placement)) {}
        std::variant<MarivoltSection, DiscoverCollectionPlacement> value_;
    };

    std::string id; // the placement identifier the feed plan gives the shelf
    Content content;

    // An ordinary shelf, identified by its section's id; a collection shelf, by its placement's.
    static DiscoverPresentationEntry ordinary(MarivoltSection section) {
        std::string id = section.id;
        return {std::move(id), Content::ordinary(std::move(section))};
    }
    static DiscoverPresentationEntry collection(DiscoverCollectionPlacement placement) {
        std::string id = placement.id();
        return {std::move(id), Content::collection(std::move(placement))};
    }
};

} // namespace marivolt
