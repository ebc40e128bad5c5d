/*
 * Derives a hero page's values once, in the constructor, from a catalog entry and an optional
 * record, and builds its keys from them on request. The id, title and thumbnail id are copies, so
 * a later change to `catalogItem` does not reach them.
 */
#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"

#include "Platform/foundation/TextCase.hpp"

namespace marivolt {

std::string DiscoverHeroPreviewAsset::assetID() const {
    return (kind == Kind::large ? "large:" : "standard:") + recordName;
}

DiscoverHeroItem::DiscoverHeroItem(MarivoltCatalogItem item, const std::optional<MarivoltRecord>& record)
    : catalogItem(std::move(item)) {
    id = catalogItem.marivoltId;
    title = catalogItem.title;
    thumbnailId = catalogItem.thumbnailId;

    if (record) {
        if (const auto reference = record->largePreview(); reference && !reference->recordID.recordName.empty())
            previewAsset = DiscoverHeroPreviewAsset::large(reference->recordID.recordName);
    }
    if (!previewAsset && catalogItem.previewId && !catalogItem.previewId->empty())
        previewAsset = DiscoverHeroPreviewAsset::standard(*catalogItem.previewId);

    if (record) {
        const auto keywords = record->keywords();
        // The keywords sea, sky, sun and fog give "Sea · Sky · Sun": the separator precedes every
        // keyword but the first, and the fourth is dropped.
        for (std::size_t i = 0; i < keywords.size() && i < 3; ++i) {
            if (i > 0)
                tags += " \u00B7 ";
            tags += platform::foundation::capitalized(keywords[i]);
        }
    }

    details = catalogItem.displayDescription(record).value_or("");
}

std::string DiscoverHeroItem::mediaSignature() const {
    // Both separators stay when a part is empty: id "a" without thumbnail or preview gives "a||".
    return id + "|" + thumbnailId + "|" + (previewAsset ? previewAsset->assetID() : std::string());
}

} // namespace marivolt

std::size_t std::hash<marivolt::DiscoverHeroPreviewAsset>::operator()(
    const marivolt::DiscoverHeroPreviewAsset& asset) const noexcept {
    // The case first (as a flag that is true for a standard preview), then the name.
    const std::size_t flag = asset.kind == marivolt::DiscoverHeroPreviewAsset::Kind::standard ? 1 : 0;
    const std::size_t name = std::hash<std::string>{}(asset.recordName);
    // For a large preview the flag is 0, which leaves just the name's hash plus the constant.
    return (flag * 0x9e3779b97f4a7c15ULL) ^ (name + 0x9e3779b97f4a7c15ULL + (flag << 6) + (flag >> 2));
}
