/*
 * Turns catalog items into and out of JSON, builds wallpaper records from them and answers what
 * screens ask: the text to show and whether a tag blocks the item. An item made from a feed item
 * carries that feed item and no archived record, so its record comes straight from the feed;
 * otherwise the record is unarchived from the item's data. The cache sits on top, keyed by the
 * whole item, and therefore relies on equality and hashing agreeing on the same fields.
 */
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"

#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace marivolt {

namespace fd = platform::foundation;

MarivoltCatalogItem MarivoltCatalogItem::fromCatalogV3Item(const DiscoverCatalogV3::Item& item) {
    MarivoltCatalogItem out;
    out.marivoltId = item.id;
    out.thumbnailId = item.media.thumbnail.id;
    out.title = item.title;
    out.version = item.version;
    if (item.media.preview)
        out.previewId = item.media.preview->id;
    out.keywords = item.keywords;
    out.editorialDescription = item.description;
    // The feed item is copied once here; later copies of the catalog item share this one through
    // the pointer, which is why it has to be const.
    out.catalogV3Item = std::make_shared<const DiscoverCatalogV3::Item>(item);
    return out;
}

bool MarivoltCatalogItem::operator==(const MarivoltCatalogItem& other) const {
    // The pointer comparison comes first so that copies sharing one feed item, or both having
    // none, skip the deep comparison. Two separately made but equal feed items still match by
    // value.
    const bool sameFeedItem =
        catalogV3Item == other.catalogV3Item ||
        (catalogV3Item && other.catalogV3Item && *catalogV3Item == *other.catalogV3Item);
    return marivoltId == other.marivoltId && thumbnailId == other.thumbnailId && title == other.title &&
           version == other.version && previewId == other.previewId && recordData == other.recordData &&
           keywords == other.keywords && editorialDescription == other.editorialDescription && sameFeedItem;
}

fd::Json MarivoltCatalogItem::toJSON() const {
    fd::Json out = fd::Json::object();
    out["marivoltId"] = marivoltId;
    out["thumbnailId"] = thumbnailId;
    out["title"] = title;
    out["version"] = version;
    if (previewId)
        out["previewId"] = *previewId;
    if (recordData)
        out["recordData"] = fd::json::encode(*recordData);
    if (keywords)
        out["keywords"] = fd::json::encode(*keywords);
    if (editorialDescription)
        out["description"] = *editorialDescription;
    // The feed item is left out, so an item made by fromCatalogV3Item and read back has neither
    // source, gives no record and no longer equals the item that was written.
    return out;
}

MarivoltCatalogItem MarivoltCatalogItem::fromJSON(const fd::Json& json) {
    MarivoltCatalogItem item;
    item.marivoltId = fd::json::require<std::string>(json, "marivoltId");
    item.thumbnailId = fd::json::require<std::string>(json, "thumbnailId");
    item.title = fd::json::require<std::string>(json, "title");
    item.version = fd::json::require<std::int64_t>(json, "version");
    item.previewId = fd::json::optional<std::string>(json, "previewId");
    item.recordData = fd::json::optional<fd::Data>(json, "recordData");
    item.keywords = fd::json::optional<std::vector<std::string>>(json, "keywords");
    item.editorialDescription = fd::json::optional<std::string>(json, "description");
    return item;
}

std::optional<MarivoltRecord> MarivoltCatalogItem::makeRecord() const {
    if (!recordData)
        return std::nullopt;
    // Bad data can show up as a thrown archive error or as a null record. Both end as none after a
    // line on standard output, flushed at once; other exceptions pass through to the caller.
    platform::cloud::RecordPtr record;
    try {
        record = platform::cloud::RecordArchive::unarchive(*recordData);
    } catch (const platform::cloud::RecordArchiveError& error) {
        std::printf("Failed to unarchive marivolt record: %s\n", error.what());
        std::fflush(stdout);
        return std::nullopt;
    }
    if (!record) {
        std::printf("Failed to unarchive CKRecord from data\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    return MarivoltRecord(std::move(record));
}

std::optional<MarivoltRecord> MarivoltCatalogItem::record() const {
    if (catalogV3Item)
        return MarivoltRecord::fromCatalogV3Item(*catalogV3Item);
    return makeRecord();
}

std::optional<std::string>
MarivoltCatalogItem::displayDescription(const std::optional<MarivoltRecord>& record) const {
    std::optional<std::string> candidate = editorialDescription;
    // Only an absent description falls back to the record's. A blank one counts as present: "   "
    // skips the record's editorial description and ends at its details, while "  Dawn " is shown
    // as "Dawn".
    if (!candidate && record)
        candidate = record->editorialDescription();
    if (candidate) {
        std::string trimmed = text::trimmed(*candidate);
        if (!trimmed.empty())
            return trimmed;
    }
    if (!record)
        return std::nullopt;
    return record->details();
}

bool MarivoltCatalogItem::isBlocked(const std::unordered_set<std::string>& blockedTags,
                                    const std::function<std::optional<MarivoltRecord>()>& record) const {
    if (blockedTags.empty())
        return false;
    std::vector<std::string> fromRecord;
    // An empty keyword list is still a list: the item then has no tags, nothing is blocked and the
    // callback is not called. When neither the item nor a record supplies tags, the item counts as
    // not blocked.
    if (!keywords) {
        const auto made = record ? record() : std::nullopt;
        if (!made)
            return false;
        fromRecord = made->keywords();
    }
    // Refers to one of the two lists without copying; fromRecord is declared outside the branch
    // above so that it outlives the loop.
    const std::vector<std::string>& tags = keywords ? *keywords : fromRecord;
    std::string lower;
    for (const auto& tag : tags) {
        // ASCII tags, nearly all of them, lower-case byte by byte; others go through Unicode.
        if (std::all_of(tag.begin(), tag.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            lower = tag;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
        } else {
            lower = text::lowercased(tag);
        }
        // Only the tag is lower-cased. The tag "Dark" matches a blocked "dark", but a blocked
        // "Dark" would match no ASCII tag, so callers must pass the set in lower case.
        if (blockedTags.contains(lower))
            return true;
    }
    return false;
}

std::optional<MarivoltRecord> MarivoltCatalogRecordCache::record(const MarivoltCatalogItem& item) {
    // The key is the full item, not its identifier: the same marivoltId with version 2 instead of
    // 1 is a different entry and gets a record of its own.
    if (const auto cached = records.find(item); cached != records.end())
        return cached->second;
    auto made = item.record();
    if (made)
        records.emplace(item, *made);
    return made;
}

void MarivoltCatalogRecordCache::retainRecords(const std::vector<MarivoltCatalogItem>& items) {
    // A set makes each lookup below a hash probe instead of a scan of the list. An item that
    // changed in any field no longer matches its old key, so the old record is dropped.
    const std::unordered_set<MarivoltCatalogItem> kept(items.begin(), items.end());
    std::erase_if(records, [&](const auto& entry) { return !kept.contains(entry.first); });
}

} // namespace marivolt

// Must cover no field that equality ignores, and must hash the feed item by value as equality
// does; otherwise equal items could land in different buckets and the cache would miss them.
std::size_t std::hash<marivolt::MarivoltCatalogItem>::operator()(
    const marivolt::MarivoltCatalogItem& item) const noexcept {
    std::size_t seed = 0;
    // Each step folds in the seed so far, so order matters: swapping the title and the thumbnail
    // identifier normally changes the hash.
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    std::hash<std::string> text;
    mix(text(item.marivoltId));
    mix(text(item.thumbnailId));
    mix(text(item.title));
    mix(std::hash<std::int64_t>()(item.version));
    mix(item.previewId ? text(*item.previewId) : 1);
    mix(item.recordData ? std::hash<std::string_view>()(item.recordData->view()) : 2);
    if (item.keywords) {
        // The count goes in first, so an empty list hashes differently from an absent one, which
        // mixes a fixed number instead.
        mix(item.keywords->size());
        for (const auto& keyword : *item.keywords)
            mix(text(keyword));
    } else {
        mix(3);
    }
    mix(item.editorialDescription ? text(*item.editorialDescription) : 4);
    mix(item.catalogV3Item ? std::hash<marivolt::DiscoverCatalogV3::Item>()(*item.catalogV3Item) : 5);
    return seed;
}
