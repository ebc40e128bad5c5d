/*
 * Wraps the catalog service's browse query as the gallery's fetch function, turning its cursor and
 * records into the gallery's own plain types.
 */
#include "Marivolt/ComponentGallery/GalleryBrowseFetch.hpp"

#include "MarivoltKit/Catalog/CatalogService.hpp"

namespace marivolt {

namespace core = platform::core;

GalleryBrowseFetch catalogBrowseFetch(std::optional<std::vector<std::string>> keywordPrefixes) {
    auto service = std::make_shared<CatalogService>();
    // The closure shares ownership of the service, so all pages go through one instance that lives
    // as long as the function does.
    return [service, keywordPrefixes](std::shared_ptr<const MarivoltPaginationCursor> cursor,
                                      int limit) -> core::Task<GalleryBrowsePage> {
        std::optional<MarivoltPaginationCursor> from;
        if (cursor)
            from = *cursor;
        auto page = co_await service->fetchBrowsePage(std::move(from), limit, keywordPrefixes);
        GalleryBrowsePage out;
        for (const auto& record : page.records) {
            // The record name is also the fallback: a record "abc" with neither title nor
            // thumbnail becomes title "abc" and thumbnail "abc-thumbnail".
            const auto name = record.recordID().recordName;
            const auto thumbnail = record.thumbnail();
            out.records.push_back({name, record.title().value_or(name),
                                   thumbnail ? thumbnail->recordID.recordName : name + "-thumbnail"});
        }
        if (page.cursor)
            out.next = std::make_shared<const MarivoltPaginationCursor>(std::move(*page.cursor));
        co_return out;
    };
}

} // namespace marivolt
