/*
 * Builds collections and shelf placements from shelf data, filters their wallpapers by blocked
 * tags and hashes them by value. A shelf payload passes through fromShelf, which converts its
 * summaries, and then through make, which checks the whole placement before it builds one. All
 * refusals in make are thrown as the same invalidPresentation error, so a caller gets either a
 * complete placement or none. Filtering happens later and on request: visibleItems returns a new
 * list and leaves the stored items unchanged.
 */
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"

#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/cloud/RecordArchive.hpp"

#include <algorithm>
#include <cctype>

namespace marivolt {

namespace {

// Folds one byte at a time, so a letter encoded in several bytes is not treated as one letter. The
// lambda takes unsigned char because tolower is undefined for negative values other than EOF.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The keywords of the wallpaper record archived in an item; nothing when it does not read.
std::optional<std::vector<std::string>> archivedKeywords(const MarivoltCatalogItem& item) {
    if (!item.recordData)
        return std::nullopt;
    try {
        auto record = platform::cloud::RecordArchive::unarchive(*item.recordData);
        if (!record)
            return std::nullopt;
        return MarivoltRecord(record).keywords();
    } catch (const std::exception&) {
        // A damaged archive counts as unknown keywords and does not end the filtering of the other
        // items. Unknown is not the same as an empty list: visibleItems drops an item with unknown
        // keywords but keeps one known to have none.
        return std::nullopt;
    }
}

} // namespace

DiscoverCollection DiscoverCollection::fromSummary(const CollectionShelfSummary& summary,
                                                   std::vector<MarivoltCatalogItem> items) {
    DiscoverCollection out;
    out.id = summary.identifier;
    out.recordID = summary.recordName;
    out.title = summary.title;
    out.collectionDescription = summary.description;
    out.marivoltIDs = summary.marivoltIDs;
    out.thumbnailID = summary.thumbnailID;
    out.largeThumbnailID = summary.largeThumbnailID;
    out.previewID = summary.previewID;
    out.artworkSourceID = summary.artworkSourceID;
    // This flag makes visibleItems rely on the items' own keywords alone and never open their
    // archived records.
    out.usesPreparedArtwork = true;
    out.items = std::move(items);
    return out;
}

// Keeps the order of the items. Whole tags are compared without regard to case: blocking "Anime
// Girl" hides an item with the keyword "anime girl", but not one whose only keyword is "anime
// girls".
std::vector<MarivoltCatalogItem>
DiscoverCollection::visibleItems(const std::set<std::string>& blockedTags) const {
    std::set<std::string> blocked;
    for (const auto& tag : blockedTags)
        blocked.insert(lowercased(tag));
    // With nothing blocked, all items are returned, including those whose keywords are unknown.
    if (blocked.empty())
        return items;
    std::vector<MarivoltCatalogItem> out;
    for (const auto& item : items) {
        std::optional<std::vector<std::string>> keywords = item.keywords;
        if (!keywords) {
            // While tags are blocked, an item that cannot be checked is left out. For prepared
            // artwork that is decided here, without the cost of unarchiving a record.
            if (usesPreparedArtwork)
                continue;
            keywords = archivedKeywords(item);
            if (!keywords)
                continue;
        }
        // One blocked keyword is enough to hide the item; an empty keyword list matches nothing,
        // so that item stays.
        const bool hidden = std::any_of(keywords->begin(), keywords->end(), [&](const std::string& k) {
            return blocked.contains(lowercased(k));
        });
        if (!hidden)
            out.push_back(item);
    }
    return out;
}

// The inverse of presentationStyleFromRawValue; a new style has to be added to both. The
// placement's hash uses this text as well.
std::string_view rawValue(DiscoverCollectionPresentationStyle style) {
    return style == DiscoverCollectionPresentationStyle::collectionCards
               ? CollectionShelfItems::kCollectionCards
               : CollectionShelfItems::kCollectionWallpapers;
}

// The match is exact, including case. Unknown text gives nullopt, which make turns into an error.
std::optional<DiscoverCollectionPresentationStyle> presentationStyleFromRawValue(std::string_view raw) {
    if (raw == CollectionShelfItems::kCollectionCards)
        return DiscoverCollectionPresentationStyle::collectionCards;
    if (raw == CollectionShelfItems::kCollectionWallpapers)
        return DiscoverCollectionPresentationStyle::collectionWallpapers;
    return std::nullopt;
}

// The message is fixed when the error is made, and it depends on the case alone. The record name
// is kept beside it and does not appear in the text.
DiscoverCollectionLoadError::DiscoverCollectionLoadError(Case errorCase, std::string recordName)
    : LocalizedError(description(errorCase)), case_(errorCase), recordName_(std::move(recordName)) {}

DiscoverCollectionLoadError DiscoverCollectionLoadError::unavailableMember(std::string recordName) {
    return DiscoverCollectionLoadError(Case::unavailableMember, std::move(recordName));
}
DiscoverCollectionLoadError DiscoverCollectionLoadError::fixtureRecordMissing() {
    return DiscoverCollectionLoadError(Case::fixtureRecordMissing, {});
}
DiscoverCollectionLoadError DiscoverCollectionLoadError::invalidPresentation() {
    return DiscoverCollectionLoadError(Case::invalidPresentation, {});
}

std::string DiscoverCollectionLoadError::description(Case errorCase) {
    switch (errorCase) {
    case Case::unavailableMember:
        // The English sentence is itself the argument of the look-up, so a change of wording here
        // also changes what is looked up.
        return pelwarn::Bundle::main().localizedString(
            "A wallpaper in this collection is currently unavailable. Try again to load the complete "
            "collection.");
    case Case::fixtureRecordMissing:
        // A developer's text: never looked up.
        return "The local collection fixture is missing a wallpaper record.";
    case Case::invalidPresentation:
        return pelwarn::Bundle::main().localizedString(
            "This collection section is incomplete. Refresh Discover to try again.");
    }
    // Reached only by a value that is none of the cases above.
    return {};
}

// Checks everything before it moves anything into the result. An unknown style or an empty list of
// collections is refused first.
DiscoverCollectionPlacement
DiscoverCollectionPlacement::make(std::string id, std::string title, std::string_view style,
                                  std::vector<DiscoverCollection> collections,
                                  std::optional<std::int64_t> afterOrdinaryShelfCount) {
    const auto parsed = presentationStyleFromRawValue(style);
    if (!parsed || collections.empty())
        throw DiscoverCollectionLoadError::invalidPresentation();
    std::set<std::string> ids, recordIDs;
    // insert(...).second is false for a value already in the set. Ids and record ids must each be
    // unique: collections with ids "a" and "b" that share one record id are refused.
    for (const auto& collection : collections)
        if (!ids.insert(collection.id).second || !recordIDs.insert(collection.recordID).second)
            throw DiscoverCollectionLoadError::invalidPresentation();
    // The wallpapers style shows exactly one collection, while the cards style takes one or more.
    const bool wallpapers = *parsed == DiscoverCollectionPresentationStyle::collectionWallpapers;
    if (wallpapers && collections.size() != 1)
        throw DiscoverCollectionLoadError::invalidPresentation();
    // A position is optional, but only the wallpapers style may have one, and it must lie from 0
    // to 100 inclusive: 0 and 100 pass, -1 and 101 throw, and so does 5 on a cards shelf.
    if (afterOrdinaryShelfCount &&
        (!wallpapers || *afterOrdinaryShelfCount < 0 || *afterOrdinaryShelfCount > 100))
        throw DiscoverCollectionLoadError::invalidPresentation();
    DiscoverCollectionPlacement out;
    out.id_ = std::move(id);
    out.title_ = std::move(title);
    out.style_ = *parsed;
    out.collections_ = std::move(collections);
    out.afterOrdinaryShelfCount_ = afterOrdinaryShelfCount;
    return out;
}

DiscoverCollectionPlacement DiscoverCollectionPlacement::fromShelf(std::string id, std::string title,
                                                                   std::string_view style,
                                                                   const CollectionShelfItems& payload) {
    // The payload has one list of wallpapers for the whole shelf, so each collection receives its
    // own copy of that full list, or an empty list when the payload has none.
    std::vector<DiscoverCollection> collections;
    for (const auto& summary : payload.collections)
        collections.push_back(DiscoverCollection::fromSummary(
            summary, payload.wallpaperItems.value_or(std::vector<MarivoltCatalogItem>{})));
    return make(std::move(id), std::move(title), style, std::move(collections),
                payload.afterOrdinaryShelfCount);
}

} // namespace marivolt

namespace {
// Shared by both hashes below, so a collection contributes the same fields alone or within a
// placement. Equal collections must hash equally, so a field that equality ignores must not be
// added here.
void feed(marivolt::ValueHasher& h, const marivolt::DiscoverCollection& c) {
    h.add(c.id);
    h.add(c.recordID);
    h.add(c.title);
    h.add(c.collectionDescription);
    h.add(c.marivoltIDs);
    h.add(c.thumbnailID);
    h.add(c.largeThumbnailID);
    h.add(c.previewID);
    h.add(c.artworkSourceID);
    h.add(c.usesPreparedArtwork);
    // The count goes in before the items, so that the end of the list is part of what is hashed.
    h.add(c.items.size());
    for (const auto& item : c.items)
        h.add(std::hash<marivolt::MarivoltCatalogItem>()(item));
    h.add(c.coverWallpaperID);
    h.add(c.legacyArtworkFingerprint);
}
} // namespace

std::size_t std::hash<marivolt::DiscoverCollection>::operator()(
    const marivolt::DiscoverCollection& collection) const noexcept {
    marivolt::ValueHasher h;
    feed(h, collection);
    return h.value();
}

std::size_t std::hash<marivolt::DiscoverCollectionPlacement>::operator()(
    const marivolt::DiscoverCollectionPlacement& p) const noexcept {
    marivolt::ValueHasher h;
    h.add(p.id());
    h.add(p.title());
    h.add(marivolt::rawValue(p.style()));
    // As with the items, the number of collections precedes their contents.
    h.add(p.collections().size());
    for (const auto& c : p.collections())
        feed(h, c);
    h.add(p.afterOrdinaryShelfCount());
    return h.value();
}

std::size_t std::hash<marivolt::DiscoverAllCollectionsRoute>::operator()(
    const marivolt::DiscoverAllCollectionsRoute& route) const noexcept {
    marivolt::ValueHasher h;
    h.add(route.title);
    // The same for every route today, so it separates none of them; the title and the leading
    // value do that.
    h.add(std::size_t(0)); // the one source kind
    h.add(route.source.leading);
    return h.value();
}
