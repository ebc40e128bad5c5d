#pragma once

// One page of a hero carousel (the Discover page's and the wallpaper detail pager's): the catalog
// entry it was built from, its title, thumbnail, optional preview movie, keyword line and details,
// and the two keys the hero media work is organised by (the preview asset ID and the media
// signature). Plain values; no I/O.

#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace marivolt {

// The preview movie that may play behind a hero page: the record name of a preview asset record,
// either the wallpaper record's large preview or the catalog entry's standard preview.
struct DiscoverHeroPreviewAsset {
    enum class Kind { large, standard };
    Kind kind = Kind::standard;
    std::string recordName;

    static DiscoverHeroPreviewAsset large(std::string name) { return {Kind::large, std::move(name)}; }
    static DiscoverHeroPreviewAsset standard(std::string name) { return {Kind::standard, std::move(name)}; }

    // "large:<name>" or "standard:<name>": the key of everything the media store keeps per
    // preview, so a wallpaper's large and standard movies never mix.
    std::string assetID() const;

    bool operator==(const DiscoverHeroPreviewAsset&) const = default;
};

struct DiscoverHeroItem {
    MarivoltCatalogItem catalogItem;
    std::string id; // the catalog entry's marivoltId
    std::string title;
    std::string thumbnailId; // may be empty
    std::optional<DiscoverHeroPreviewAsset> previewAsset;
    std::string tags;    // up to three keywords joined with " · "; empty when none
    std::string details; // the description under the title; empty when none

    // The page of a catalog entry and, when known, its wallpaper record: a large preview when
    // the record's large-preview reference names a record, else the entry's preview id, else
    // none (an empty name never makes an asset); the record's first three keywords capitalised;
    // the entry's display description for the record, else empty.
    DiscoverHeroItem(MarivoltCatalogItem catalogItem, const std::optional<MarivoltRecord>& record);

    // "<id>|<thumbnailId>|<preview asset ID or nothing>": two item lists with equal signatures
    // need no new media work, whatever else differs.
    std::string mediaSignature() const;
};

} // namespace marivolt

template <> struct std::hash<marivolt::DiscoverHeroPreviewAsset> {
    std::size_t operator()(const marivolt::DiscoverHeroPreviewAsset& asset) const noexcept;
};
