#pragma once

#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// One curated collection as a collection shelf carries it.
struct CollectionShelfSummary {
    std::string identifier;
    std::string recordName; // "collection-" followed by identifier
    std::string title;
    std::string description;
    std::string thumbnailID;
    std::string largeThumbnailID;
    std::string artworkSourceID;
    std::vector<std::string> marivoltIDs;
    std::optional<std::string> previewID;

    bool operator==(const CollectionShelfSummary&) const = default;

    // The summary of a curated list, or nothing when the list is not a complete, canonical
    // collection (non-canonical name, blank title, a missing artwork reference, no members or a
    // repeated member).
    static std::optional<CollectionShelfSummary> fromCuratedList(const CuratedListRecord& list);

    platform::foundation::Json toJSON() const;
    static CollectionShelfSummary fromJSON(const platform::foundation::Json& json);
};

// The versioned JSON payload in a collection shelf's "items": a row of collection cards, or the
// wallpapers of exactly one collection.
struct CollectionShelfItems {
    static constexpr std::int64_t kSupportedVersion = 1;
    static constexpr std::size_t kMaximumPayloadBytes = 600'000;
    static constexpr const char* kCollectionCards = "collectionCards";
    static constexpr const char* kCollectionWallpapers = "collectionWallpapers";

    // A refused payload; the reason is already localised.
    class InvalidPayload : public pelwarn::LocalizedError {
    public:
        explicit InvalidPayload(std::string reason);
        const std::string& reason() const { return reason_; }

    private:
        std::string reason_;
    };

    std::int64_t version = kSupportedVersion;
    std::string kind;
    std::vector<CollectionShelfSummary> collections;
    std::optional<std::vector<MarivoltCatalogItem>> wallpaperItems;
    std::optional<std::int64_t> afterOrdinaryShelfCount;

    bool operator==(const CollectionShelfItems&) const = default;

    // Reads a payload without validating it. Throws InvalidPayload for more than 600,000 bytes
    // (before any parsing) and the JSON reader's JsonError for anything it cannot decode.
    static CollectionShelfItems fromPayload(const platform::foundation::Data& payload);
    // Throws InvalidPayload with the reason of the first rule the payload breaks for a section
    // of this style.
    void validate(const std::string& style) const;
    // The compact JSON bytes; throws InvalidPayload when they come to 600,001 bytes or more.
    platform::foundation::Data encodedPayload() const;

    platform::foundation::Json toJSON() const;
    static CollectionShelfItems fromJSON(const platform::foundation::Json& json);
};

} // namespace marivolt
