/*
 * Turns a decoded feed catalog into the pages the Discover page shows. The work starts from the
 * manifest's pages: each section id is looked up in the catalog's map, and the kind found there
 * decides whether the section becomes a plain item list or a collection payload. The catalog is
 * only read, and an id that cannot be resolved drops out without an error.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"

namespace marivolt {

namespace v3 = DiscoverCatalogV3;

MarivoltCatalogItem DiscoverCatalogContent::catalogItem(const v3::Item& item) {
    return MarivoltCatalogItem::fromCatalogV3Item(item);
}

CollectionShelfSummary DiscoverCatalogContent::collectionSummary(const v3::Collection& collection) {
    CollectionShelfSummary summary;
    summary.identifier = collection.identifier;
    summary.recordName = collection.recordName;
    summary.title = collection.title;
    summary.description = collection.description;
    summary.thumbnailID = collection.media.thumbnail.id;
    summary.largeThumbnailID = collection.media.largeThumbnail.id;
    summary.artworkSourceID = collection.artworkSourceId;
    summary.marivoltIDs = collection.marivoltIds;
    // A collection may have no preview; previewID then keeps its default.
    if (collection.media.preview)
        summary.previewID = collection.media.preview->id;
    return summary;
}

namespace {

DiscoverCatalogContent::Section converted(const v3::Section& section, v3::Kind kind) {
    std::vector<MarivoltCatalogItem> items;
    items.reserve(section.items.size());
    for (const auto& item : section.items)
        items.push_back(DiscoverCatalogContent::catalogItem(item));

    DiscoverCatalogContent::Section out;
    out.key = section.id;
    out.identifier = section.id;
    out.title = section.title;
    out.style = section.style;
    if (section.detail)
        out.detailRoute = section.detail->route;
    // This kind stores the bare item list in the variant, so items() is non-null and collection()
    // is null; the section's collections are not carried over.
    if (kind == v3::Kind::wallpapers) {
        out.content = std::move(items);
        return out;
    }
    CollectionShelfItems payload;
    payload.version = 1;
    payload.kind = section.kind;
    for (const auto& collection : section.collections)
        payload.collections.push_back(DiscoverCatalogContent::collectionSummary(collection));
    // For collectionCards the converted items are left out and the payload carries just the
    // collection summaries.
    if (kind == v3::Kind::collectionWallpapers)
        payload.wallpaperItems = std::move(items);
    payload.afterOrdinaryShelfCount = section.afterOrdinaryShelfCount;
    out.content = std::move(payload);
    return out;
}

} // namespace

DiscoverCatalogContent DiscoverCatalogContent::fromCatalog(const v3::Catalog& catalog) {
    DiscoverCatalogContent content;
    content.source = Source::v3(catalog.revision);
    content.pages.reserve(catalog.manifest.pages.size());
    for (const auto& page : catalog.manifest.pages) {
        Page out;
        out.id = page.id;
        out.interests.insert(page.interests.begin(), page.interests.end());
        for (const auto& id : page.sections) {
            // Catalog::make stores sections of known kinds only, so a page can name an id that has
            // no entry here. The page keeps its other sections in order.
            const auto stored = catalog.sections.find(id);
            if (stored == catalog.sections.end())
                continue;
            const auto kind = v3::kindFromRawValue(stored->second.kind);
            if (!kind)
                continue;
            out.sections.push_back(converted(stored->second, *kind));
        }
        // A page is kept even when none of its sections could be resolved.
        content.pages.push_back(std::move(out));
    }
    if (catalog.manifest.hero)
        content.hero = Hero{catalog.manifest.hero->section, catalog.manifest.hero->limit};
    return content;
}

} // namespace marivolt
