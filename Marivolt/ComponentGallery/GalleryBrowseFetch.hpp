#pragma once

// One page of the catalog's browse query for the gallery's grids, reduced to what a card shows:
// the wallpaper's identifier and title and its thumbnail's media record. The kit's service stays
// behind this file (its page template shares a name with the store's page entity).

#include "Platform/core/Task.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class MarivoltPaginationCursor;

struct GalleryBrowseRecord {
    std::string identifier;
    std::string title;
    std::string thumbnailIdentifier;
};

struct GalleryBrowsePage {
    std::vector<GalleryBrowseRecord> records;
    // Where the next page starts; none after the last page.
    std::shared_ptr<const MarivoltPaginationCursor> next;
};

using GalleryBrowseFetch = std::function<platform::core::Task<GalleryBrowsePage>(
    std::shared_ptr<const MarivoltPaginationCursor> cursor, int limit)>;

// The catalog's browse pages (`CatalogService::fetchBrowsePage`, newest first), limited to the
// keyword prefixes when given.
GalleryBrowseFetch catalogBrowseFetch(std::optional<std::vector<std::string>> keywordPrefixes = std::nullopt);

} // namespace marivolt
