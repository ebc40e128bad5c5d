/*
 * Turns a curated-list record into a shelf summary, moves shelf payloads to and from JSON, and
 * checks a decoded payload against the rules for its section style. Decoding and rule checking are
 * separate steps: fromPayload limits the size and reads the fields, so a caller has to run
 * validate before relying on counts, identities or order. Encoding does not run validate either.
 * Broken rules end in refuse, which throws InvalidPayload, while JSON of the wrong shape fails in
 * the reader instead.
 */
#include "MarivoltKit/Records/CollectionShelfItems.hpp"

#include "MarivoltKit/Records/KitResources.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/Json.hpp"

#include <unordered_set>

namespace marivolt {

namespace fd = platform::foundation;

namespace {

// The reason is an English text that doubles as the lookup key for its translation. The
// InvalidPayload constructor looks up the prefix separately, so the full message joins two
// localized texts.
[[noreturn]] void refuse(const char* reason) {
    throw CollectionShelfItems::InvalidPayload(KitResources::localized(reason));
}

bool isBlank(const std::string& value) {
    return text::trimmed(value).empty();
}

} // namespace

// ---- CollectionShelfSummary --------------------------------------------------------------------

std::optional<CollectionShelfSummary> CollectionShelfSummary::fromCuratedList(const CuratedListRecord& list) {
    // Member names keep the list's order, because validate later compares wallpapers with them
    // position by position.
    std::vector<std::string> members;
    for (const auto& reference : list.marivolts())
        members.push_back(reference.recordID.recordName);
    auto identifier = list.identifier();
    const auto& recordName = list.recordID().recordName;
    // With identifier "space", only the record name "collection-space" passes.
    if (!CuratedListRecord::isCanonical(identifier, recordName))
        return std::nullopt;
    auto title = list.title();
    if (isBlank(title))
        return std::nullopt;
    // These three references are mandatory; the preview is read further down because a list may do
    // without one.
    auto thumbnail = list.thumbnail();
    auto largeThumbnail = list.largeThumbnail();
    auto artworkSource = list.artworkSource();
    if (!thumbnail || !largeThumbnail || !artworkSource)
        return std::nullopt;
    if (members.empty())
        return std::nullopt;
    // insert reports false for a name already in the set, so members a, b, a fail at the third one
    // and the whole list yields no summary.
    std::unordered_set<std::string> seen;
    for (const auto& member : members)
        if (!seen.insert(member).second)
            return std::nullopt;

    CollectionShelfSummary summary;
    summary.identifier = identifier;
    summary.recordName = recordName;
    summary.title = title;
    // A list without a description gets an empty string, since fromJSON requires the key to be
    // present.
    summary.description = list.collectionDescription().value_or("");
    summary.thumbnailID = thumbnail->recordID.recordName;
    summary.largeThumbnailID = largeThumbnail->recordID.recordName;
    summary.artworkSourceID = artworkSource->recordID.recordName;
    // The move empties the local list, so it has to follow the emptiness and duplicate checks.
    summary.marivoltIDs = std::move(members);
    if (auto preview = list.preview())
        summary.previewID = preview->recordID.recordName;
    return summary;
}

// The eight plain fields are written even when empty because fromJSON requires their keys. Only
// previewID is left out when unset.
fd::Json CollectionShelfSummary::toJSON() const {
    fd::Json out = fd::Json::object();
    out["identifier"] = identifier;
    out["recordName"] = recordName;
    out["title"] = title;
    out["description"] = description;
    out["thumbnailID"] = thumbnailID;
    out["largeThumbnailID"] = largeThumbnailID;
    out["artworkSourceID"] = artworkSourceID;
    out["marivoltIDs"] = fd::json::encode(marivoltIDs);
    if (previewID)
        out["previewID"] = *previewID;
    return out;
}

CollectionShelfSummary CollectionShelfSummary::fromJSON(const fd::Json& json) {
    CollectionShelfSummary summary;
    summary.identifier = fd::json::require<std::string>(json, "identifier");
    summary.recordName = fd::json::require<std::string>(json, "recordName");
    summary.title = fd::json::require<std::string>(json, "title");
    summary.description = fd::json::require<std::string>(json, "description");
    summary.thumbnailID = fd::json::require<std::string>(json, "thumbnailID");
    summary.largeThumbnailID = fd::json::require<std::string>(json, "largeThumbnailID");
    summary.artworkSourceID = fd::json::require<std::string>(json, "artworkSourceID");
    summary.marivoltIDs = fd::json::require<std::vector<std::string>>(json, "marivoltIDs");
    summary.previewID = fd::json::optional<std::string>(json, "previewID");
    return summary;
}

// ---- CollectionShelfItems ----------------------------------------------------------------------

CollectionShelfItems::InvalidPayload::InvalidPayload(std::string reason)
    : pelwarn::LocalizedError(KitResources::localized("Invalid collection shelf: ") + reason),
      reason_(std::move(reason)) {}

CollectionShelfItems CollectionShelfItems::fromPayload(const fd::Data& payload) {
    // The same bound applies in encodedPayload, so a payload written there is not refused here for
    // its size.
    if (payload.size() > kMaximumPayloadBytes)
        refuse("payload exceeds 600,000 bytes");
    return fromJSON(fd::parseJson(payload));
}

fd::Data CollectionShelfItems::encodedPayload() const {
    // The size is known only once the JSON has been written out, so the limit is checked on the
    // finished bytes.
    auto bytes = fd::writeJsonData(toJSON());
    if (bytes.size() > kMaximumPayloadBytes)
        refuse("payload exceeds 600,000 bytes");
    return bytes;
}

fd::Json CollectionShelfItems::toJSON() const {
    fd::Json out = fd::Json::object();
    out["version"] = version;
    out["kind"] = kind;
    out["collections"] = fd::json::encode(collections);
    // Tests whether the list is set, not whether it has items: a set but empty list still gets its
    // key.
    if (wallpaperItems)
        out["wallpaperItems"] = fd::json::encode(*wallpaperItems);
    if (afterOrdinaryShelfCount)
        out["afterOrdinaryShelfCount"] = *afterOrdinaryShelfCount;
    return out;
}

// Checks presence and type only. A version of 7 or an unfamiliar kind decodes normally and is
// refused later by validate.
CollectionShelfItems CollectionShelfItems::fromJSON(const fd::Json& json) {
    CollectionShelfItems items;
    items.version = fd::json::require<std::int64_t>(json, "version");
    items.kind = fd::json::require<std::string>(json, "kind");
    items.collections = fd::json::require<std::vector<CollectionShelfSummary>>(json, "collections");
    items.wallpaperItems = fd::json::optional<std::vector<MarivoltCatalogItem>>(json, "wallpaperItems");
    items.afterOrdinaryShelfCount = fd::json::optional<std::int64_t>(json, "afterOrdinaryShelfCount");
    return items;
}

// Runs from cheap whole-payload rules to rules per collection, then to rules for the wallpaper
// style. Later steps lean on earlier ones, so the order matters beyond which reason is reported
// first.
void CollectionShelfItems::validate(const std::string& style) const {
    // Matching the requested style is not enough: without the last test, an unknown kind would
    // pass whenever the caller asked for that same unknown style.
    if (version != kSupportedVersion || kind != style ||
        (kind != kCollectionCards && kind != kCollectionWallpapers))
        refuse("unsupported version or style");
    // Only a wallpaper section may carry a placement, and both 0 and 100 are accepted.
    if (afterOrdinaryShelfCount &&
        (kind != kCollectionWallpapers || *afterOrdinaryShelfCount < 0 || *afterOrdinaryShelfCount > 100))
        refuse("invalid ordinary shelf placement");
    if (collections.empty() || collections.size() > 24)
        refuse("invalid collection count");
    {
        std::unordered_set<std::string> recordNames;
        for (const auto& collection : collections)
            if (!recordNames.insert(collection.recordName).second)
                refuse("duplicate collection identity");
        // Record names alone do not settle uniqueness here, because the canonical check comes
        // later. "collection-a" and "collection-b" that both carry identifier "a" pass the first
        // loop and are refused in this one.
        std::unordered_set<std::string> identifiers;
        for (const auto& collection : collections)
            if (!identifiers.insert(collection.identifier).second)
                refuse("duplicate logical collection");
    }

    // Declared outside the loop so that image ids are compared across all collections: a thumbnail
    // of the first cannot return as the large thumbnail of the second. Artwork source ids are not
    // entered, so collections may share one.
    std::unordered_set<std::string> images;
    for (const auto& collection : collections) {
        if (!CuratedListRecord::isCanonical(collection.identifier, collection.recordName))
            refuse("collection identity must use its stable record name");
        // The description is not in this list because it may be empty, as fromCuratedList produces
        // for a list without one.
        for (const auto* field :
             {&collection.identifier, &collection.recordName, &collection.title, &collection.thumbnailID,
              &collection.largeThumbnailID, &collection.artworkSourceID})
            if (isBlank(*field))
                refuse("missing collection metadata");
        const auto& members = collection.marivoltIDs;
        // Between 1 and 100 members are accepted, which also guarantees a non-empty list for the
        // wallpaper comparison below.
        if (members.empty() || members.size() > 100)
            refuse("invalid ordered membership");
        std::unordered_set<std::string> seenMembers;
        for (const auto& member : members)
            if (member.empty() || !seenMembers.insert(member).second)
                refuse("invalid ordered membership");
        // Both ids go into the same set, so a collection that uses "x" for both fails on the
        // second insert.
        if (!images.insert(collection.thumbnailID).second ||
            !images.insert(collection.largeThumbnailID).second)
            refuse("artwork must be owned independently");
        // A preview may be absent, but one that is set must be non-blank and differ from the
        // thumbnails and previews entered so far.
        if (collection.previewID) {
            if (isBlank(*collection.previewID))
                refuse("empty collection preview");
            if (!images.insert(*collection.previewID).second)
                refuse("preview must be owned independently");
        }
    }

    // A card section is finished here; the remaining rules concern wallpapers only.
    if (kind == kCollectionCards) {
        if (wallpaperItems)
            refuse("card section contains wallpaper items");
        return;
    }
    if (collections.size() != 1)
        refuse("wallpaper section requires one collection");
    if (!wallpaperItems)
        refuse("missing wallpaper items");
    // Exactly one collection is left at this point, so front() is valid.
    const auto& members = collections.front().marivoltIDs;
    // Equal sizes must be settled first, since the loop below indexes both lists by the member
    // count.
    if (wallpaperItems->size() != members.size())
        refuse("wallpaper order differs from membership");
    // Members a, b with items b, a have equal sizes but differ at index 0, so the payload is
    // refused.
    for (std::size_t index = 0; index < members.size(); ++index)
        if ((*wallpaperItems)[index].marivoltId != members[index])
            refuse("wallpaper order differs from membership");
    for (const auto& item : *wallpaperItems)
        if (item.thumbnailId.empty() || !item.keywords)
            refuse("missing wallpaper rendering metadata");
}

} // namespace marivolt
