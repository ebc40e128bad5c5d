#pragma once

// The values every Discover collection screen passes around: a curated collection, the shelf that
// places collections on the page, which artwork of a collection to show, why a collection does not
// load, and the payload of the page listing all collections. Plain values, compared and hashed
// field by field.

#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// A named, ordered set of wallpapers of the catalog.
struct DiscoverCollection {
    std::string id;       // identity on the Discover page
    std::string recordID; // record name of the collection's catalog record
    std::string title;
    std::string collectionDescription;
    std::vector<std::string> marivoltIDs; // members in display order, duplicates kept
    std::optional<std::string> thumbnailID;
    std::optional<std::string> largeThumbnailID;
    std::optional<std::string> previewID;
    std::optional<std::string> artworkSourceID;
    bool usesPreparedArtwork = false; // the cover is the prepared artwork, not a member
    std::vector<MarivoltCatalogItem> items;
    std::optional<std::string> coverWallpaperID;
    std::optional<std::string> legacyArtworkFingerprint;

    bool operator==(const DiscoverCollection&) const = default;

    // A collection of a collection-shelf payload: prepared artwork, the given items, no cover or
    // legacy fingerprint.
    static DiscoverCollection fromSummary(const CollectionShelfSummary& summary,
                                          std::vector<MarivoltCatalogItem> items = {});

    // The items no blocked tag hides (tags and keywords compared lower-cased), in order. An item
    // without keywords of its own is judged by its archived record's keywords, unless the
    // collection uses prepared artwork (then, or when the record does not read, it is hidden).
    // No blocked tag: every item.
    std::vector<MarivoltCatalogItem> visibleItems(const std::set<std::string>& blockedTags) const;
};

enum class DiscoverCollectionPresentationStyle { collectionCards, collectionWallpapers };
std::string_view rawValue(DiscoverCollectionPresentationStyle style);
// Exactly "collectionCards" or "collectionWallpapers".
std::optional<DiscoverCollectionPresentationStyle> presentationStyleFromRawValue(std::string_view raw);

// Why a collection or its shelf does not load.
class DiscoverCollectionLoadError : public pelwarn::LocalizedError {
public:
    enum class Case { unavailableMember, fixtureRecordMissing, invalidPresentation };

    static DiscoverCollectionLoadError unavailableMember(std::string recordName);
    static DiscoverCollectionLoadError fixtureRecordMissing();
    static DiscoverCollectionLoadError invalidPresentation();

    Case errorCase() const { return case_; }
    // The member of unavailableMember (never shown); empty otherwise.
    const std::string& recordName() const { return recordName_; }
    // Localised through the main bundle's strings, the English text as key, except the fixture's.
    static std::string description(Case errorCase);

private:
    DiscoverCollectionLoadError(Case errorCase, std::string recordName);
    Case case_;
    std::string recordName_;
};

// One collection shelf of the Discover page; made only through `make`, which keeps its rules.
class DiscoverCollectionPlacement {
public:
    // Throws DiscoverCollectionLoadError::invalidPresentation unless the style is one of the two
    // raw values, there is at least one collection, no two share an id or a record id, a wallpapers
    // shelf holds exactly one collection, and a count is given only for a wallpapers shelf, from 0
    // to 100.
    static DiscoverCollectionPlacement
    make(std::string id, std::string title, std::string_view style,
         std::vector<DiscoverCollection> collections,
         std::optional<std::int64_t> afterOrdinaryShelfCount = std::nullopt);
    // The collections of a collection-shelf payload (each with the payload's wallpaper items)
    // placed by `make` with the payload's count.
    static DiscoverCollectionPlacement fromShelf(std::string id, std::string title, std::string_view style,
                                                 const CollectionShelfItems& payload);

    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    DiscoverCollectionPresentationStyle style() const { return style_; }
    const std::vector<DiscoverCollection>& collections() const { return collections_; }
    const std::optional<std::int64_t>& afterOrdinaryShelfCount() const { return afterOrdinaryShelfCount_; }

    bool operator==(const DiscoverCollectionPlacement&) const = default;

private:
    DiscoverCollectionPlacement() = default;
    std::string id_;
    std::string title_;
    DiscoverCollectionPresentationStyle style_ = DiscoverCollectionPresentationStyle::collectionCards;
    std::vector<DiscoverCollection> collections_;
    std::optional<std::int64_t> afterOrdinaryShelfCount_;
};

// Which artwork of a collection: the card's (`thumbnailID`) or the full one (`largeThumbnailID`).
enum class DiscoverCollectionArtworkVariant { card, full };

// The payload of the page that lists all collections.
struct DiscoverAllCollectionsRoute {
    // The public database's curated lists, those named in `leading` first, in that order.
    struct Source {
        std::vector<std::string> leading;
        static Source cloudKit(std::vector<std::string> leading) { return Source{std::move(leading)}; }
        bool operator==(const Source&) const = default;
    };
    std::string title;
    Source source;
    bool operator==(const DiscoverAllCollectionsRoute&) const = default;
};

// Feeds values into one running hash, in the order given.
class ValueHasher {
public:
    void add(std::size_t value) { state_ ^= value + 0x9e3779b97f4a7c15ull + (state_ << 6) + (state_ >> 2); }
    void add(std::string_view text) { add(std::hash<std::string_view>()(text)); }
    void add(bool flag) { add(std::size_t(flag ? 1 : 0)); }
    template <class T> void add(const std::optional<T>& value) {
        add(std::size_t(value ? 1 : 0));
        if (value)
            add(*value);
    }
    void add(const std::vector<std::string>& values) {
        add(values.size());
        for (const auto& v : values)
            add(std::string_view(v));
    }
    void add(const std::string& text) { add(std::string_view(text)); }
    void add(std::int64_t value) { add(std::size_t(value)); }
    std::size_t value() const { return state_; }

private:
    std::size_t state_ = 0;
};

} // namespace marivolt

template <> struct std::hash<marivolt::DiscoverCollection> {
    std::size_t operator()(const marivolt::DiscoverCollection& collection) const noexcept;
};
template <> struct std::hash<marivolt::DiscoverCollectionPlacement> {
    std::size_t operator()(const marivolt::DiscoverCollectionPlacement& placement) const noexcept;
};
template <> struct std::hash<marivolt::DiscoverAllCollectionsRoute> {
    std::size_t operator()(const marivolt::DiscoverAllCollectionsRoute& route) const noexcept;
};
