#pragma once

// The Discover page's view of a catalog, whatever its source: pages with the interests that
// select them, their sections (catalog items, or a collection payload) and the optional hero.

#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/Records/CollectionShelfItems.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace marivolt {

struct DiscoverCatalogContent {
    // Where the content came from: the feed (with its catalog's revision) or the cloud catalog.
    class Source {
    public:
        static Source v3(std::string revision) { return Source(std::move(revision)); }
        static Source v2() { return Source(std::nullopt); }
        bool isV3() const { return revision_.has_value(); }
        // The feed catalog's revision; none for the cloud catalog.
        const std::optional<std::string>& revision() const { return revision_; }
        bool operator==(const Source&) const = default;

    private:
        explicit Source(std::optional<std::string> revision) : revision_(std::move(revision)) {}
        std::optional<std::string> revision_;
    };

    struct Section {
        // What a shelf shows: its wallpapers (`items`), or a collection payload (`collection`).
        using Content = std::variant<std::vector<MarivoltCatalogItem>, CollectionShelfItems>;

        std::string key; // the catalog id for feed content
        std::optional<std::string> identifier;
        std::string title;
        std::string style;
        std::optional<std::string> detailRoute;
        Content content;

        const std::vector<MarivoltCatalogItem>* items() const {
            return std::get_if<std::vector<MarivoltCatalogItem>>(&content);
        }
        const CollectionShelfItems* collection() const { return std::get_if<CollectionShelfItems>(&content); }
        bool operator==(const Section&) const = default;
    };

    struct Page {
        std::string id;
        std::unordered_set<std::string> interests;
        std::vector<Section> sections; // in display order
        bool operator==(const Page&) const = default;
    };

    struct Hero {
        std::string sectionIdentifier;
        std::int64_t limit = 0;
        bool operator==(const Hero&) const = default;
    };

    Source source = Source::v2();
    std::vector<Page> pages;
    std::optional<Hero> hero;

    bool operator==(const DiscoverCatalogContent&) const = default;

    // The content of a validated feed catalog: every manifest page in order, each with the
    // sections the catalog holds for its ids (others skipped), converted; the hero as the
    // manifest names it. Cannot fail.
    static DiscoverCatalogContent fromCatalog(const DiscoverCatalogV3::Catalog& catalog);

    // The conversions of one feed item and one feed collection.
    static MarivoltCatalogItem catalogItem(const DiscoverCatalogV3::Item& item);
    static CollectionShelfSummary collectionSummary(const DiscoverCatalogV3::Collection& collection);
};

} // namespace marivolt
