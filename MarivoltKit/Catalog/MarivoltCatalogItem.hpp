#pragma once

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace marivolt {

// The compact catalog entry of one wallpaper, as screens and the agent pass it around. It holds
// either an archived copy of the wallpaper's record or the Discover feed item it was made from,
// from which its record can be built.
struct MarivoltCatalogItem {
    std::string marivoltId;  // the wallpaper's record name
    std::string thumbnailId; // record name of its thumbnail record
    std::string title;
    std::int64_t version = 0;
    std::optional<std::string> previewId;
    std::optional<platform::foundation::Data> recordData; // the archived wallpaper record
    std::optional<std::vector<std::string>> keywords;
    std::optional<std::string> editorialDescription; // JSON key "description"
    // The feed item it came from (null for none); never written to JSON, absent after reading.
    // Immutable and shared, so that copying a catalog item (the feed plan copies every shelf)
    // does not copy the whole feed item; it compares and hashes by the item's value.
    std::shared_ptr<const DiscoverCatalogV3::Item> catalogV3Item;

    // Equality and hashing cover all nine fields (the feed item by value).
    bool operator==(const MarivoltCatalogItem& other) const;

    // The entry of a feed item: its id, thumbnail and preview ids, title, version, keywords and
    // description, no record data, and the item itself.
    static MarivoltCatalogItem fromCatalogV3Item(const DiscoverCatalogV3::Item& item);

    // "marivoltId", "thumbnailId", "title" and "version" are required; the optional keys are left
    // out when absent and read as absent when missing or null.
    platform::foundation::Json toJSON() const;
    static MarivoltCatalogItem fromJSON(const platform::foundation::Json& json);

    // The wallpaper record unarchived from recordData, or none (without data, or when the data is
    // not a record archive; that is reported on standard output).
    std::optional<MarivoltRecord> makeRecord() const;
    // The record built from the feed item when there is one, else makeRecord().
    std::optional<MarivoltRecord> record() const;

    // The description to show: the editorial description (or the record's, when the item has
    // none) trimmed, when that is not blank; else the record's details; else none.
    std::optional<std::string> displayDescription(const std::optional<MarivoltRecord>& record) const;

    // Whether one of the item's tags, lower-cased, is in `blockedTags` (compared as given). The
    // tags are the item's keywords, or when it has none the keywords of the record that
    // `record` returns; `record` is not called for an empty set.
    bool isBlocked(const std::unordered_set<std::string>& blockedTags,
                   const std::function<std::optional<MarivoltRecord>()>& record) const;
};

} // namespace marivolt

template <> struct std::hash<marivolt::MarivoltCatalogItem> {
    std::size_t operator()(const marivolt::MarivoltCatalogItem& item) const noexcept;
};

namespace marivolt {

// The records made from catalog items, each made at most once while its item stays cached.
struct MarivoltCatalogRecordCache {
    std::unordered_map<MarivoltCatalogItem, MarivoltRecord> records;

    // The cached record of the item, else its record made now and kept; none (and nothing kept,
    // so a later call tries again) when the item gives no record.
    std::optional<MarivoltRecord> record(const MarivoltCatalogItem& item);
    // Keeps only the records of the given items.
    void retainRecords(const std::vector<MarivoltCatalogItem>& items);
};

} // namespace marivolt
