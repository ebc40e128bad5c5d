#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The compact catalog entry of one wallpaper, as screens and the agent pass it around.
struct MarivoltCatalogItem {
    std::string marivoltId;  // the wallpaper's record name
    std::string thumbnailId; // record name of its thumbnail record
    std::string title;
    std::int64_t version = 0;
    std::optional<std::string> previewId;
    std::optional<platform::foundation::Data> recordData; // the archived wallpaper record
    std::optional<std::vector<std::string>> keywords;
    std::optional<std::string> editorialDescription; // JSON key "description"

    bool operator==(const MarivoltCatalogItem&) const = default;

    // "marivoltId", "thumbnailId", "title" and "version" are required; the optional keys are left
    // out when absent and read as absent when missing or null.
    platform::foundation::Json toJSON() const;
    static MarivoltCatalogItem fromJSON(const platform::foundation::Json& json);
};

} // namespace marivolt

template <> struct std::hash<marivolt::MarivoltCatalogItem> {
    std::size_t operator()(const marivolt::MarivoltCatalogItem& item) const noexcept;
};
