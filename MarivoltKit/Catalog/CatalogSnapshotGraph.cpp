/*
 * Builds a checked catalog graph from a root record in three stages: page references are fetched,
 * the section references of those pages are pooled and fetched, and the result is validated. Both
 * fetches go through one helper that compares the returned records with the requested identifiers,
 * so validation can concentrate on identifiers and shelf content. Every failed check throws, so a
 * caller receives a complete graph or none.
 */
#include "MarivoltKit/Catalog/CatalogSnapshotGraph.hpp"

#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "MarivoltKit/Records/KitResources.hpp"

#include <set>
#include <string_view>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

CatalogSnapshotGraph::InvalidGraph invalid(std::string_view reason) {
    return CatalogSnapshotGraph::InvalidGraph(KitResources::localized(reason));
}

// A reason naming a record type: one localised text with the type in place of its "%@".
CatalogSnapshotGraph::InvalidGraph invalid(std::string_view reason, const std::string& recordType) {
    // The lookup uses the text with its placeholder still in it, so one entry serves all record
    // types. Only the first "%@" is replaced, and a text without one is used unchanged.
    auto text = KitResources::localized(reason);
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, recordType);
    return CatalogSnapshotGraph::InvalidGraph(text);
}

// An empty string counts as absent, just like no value.
bool hasText(const std::optional<std::string>& value) {
    return value && !value->empty();
}

void checkCollectionShelf(const ShelfSectionRecord& section, const std::string& style) {
    auto payload = section.items();
    if (!payload)
        throw invalid("missing collection shelf items");
    CollectionShelfItems::fromPayload(*payload).validate(style);
    if (!section.marivolts().empty() || hasText(section.detailRoute()) || hasText(section.detailTitle()))
        throw invalid("collection placement has conflicting content");
}

} // namespace

// The base class is initialised first and copies the reason into the description; only then is the
// reason moved into the member, which holds it without the prefix.
CatalogSnapshotGraph::InvalidGraph::InvalidGraph(std::string reason)
    : pelwarn::LocalizedError(KitResources::localized("Incomplete Discover catalog: ") + reason),
      reason_(std::move(reason)) {}

core::Task<std::map<cloud::RecordID, cloud::RecordPtr>>
CatalogSnapshotGraph::fetchRecords(std::vector<cloud::RecordID> ids, std::string recordType, Fetch fetch) {
    std::set<cloud::RecordID> requested;
    for (const auto& id : ids) {
        if (!requested.insert(id).second)
            throw invalid("duplicate %@ references", recordType);
    }
    std::map<cloud::RecordID, cloud::RecordPtr> out;
    if (ids.empty())
        co_return out;
    // The identifiers are given away here, so the later comparison relies on the set built above.
    auto records = co_await fetch(std::move(ids));
    for (auto& record : records) {
        // The null test must come first, since the other two read through the pointer.
        if (!record || record->recordType() != recordType || out.contains(record->recordID()))
            throw invalid("invalid or duplicate %@ record", recordType);
        // The key is taken before the pointer is moved into the map.
        auto id = record->recordID();
        out.emplace(std::move(id), std::move(record));
    }
    // Map keys are distinct, so equal sizes plus membership prove both sets equal. For requested
    // {A, B}, a result {A} fails on size and {A, C} fails on C.
    bool same = out.size() == requested.size();
    for (auto stored = out.begin(); same && stored != out.end(); ++stored)
        same = requested.contains(stored->first);
    if (!same)
        throw invalid("missing or unexpected %@ records", recordType);
    co_return out;
}

core::Task<CatalogSnapshotGraph> CatalogSnapshotGraph::load(cloud::RecordPtr root, Fetch fetch) {
    if (!root || root->recordType() != CatalogRecord::recordType)
        throw invalid("incorrect root record type");
    CatalogRecord catalog(root);
    std::vector<cloud::RecordID> pageIDs;
    for (const auto& reference : catalog.pages())
        pageIDs.push_back(reference.recordID);
    if (pageIDs.empty())
        throw invalid("no pages");

    std::map<cloud::RecordID, CatalogPageRecord> pages;
    for (auto& [id, record] : co_await fetchRecords(std::move(pageIDs), CatalogPageRecord::recordType, fetch))
        pages.emplace(id, CatalogPageRecord(record));

    // A section shared by several pages is fetched once.
    std::set<cloud::RecordID> distinct;
    // Pooling in a set is required, because fetchRecords rejects repeated identifiers: pages
    // listing [S1, S2] and [S2, S3] request S1, S2 and S3.
    for (const auto& [id, page] : pages) {
        for (const auto& reference : page.sections())
            distinct.insert(reference.recordID);
    }
    std::map<cloud::RecordID, ShelfSectionRecord> sections;
    for (auto& [id, record] :
         co_await fetchRecords({distinct.begin(), distinct.end()}, ShelfSectionRecord::recordType, fetch))
        sections.emplace(id, ShelfSectionRecord(record));

    // Validation must precede the moves in the return, which empty these locals.
    validate(catalog, pages, sections);
    co_return CatalogSnapshotGraph{std::move(catalog), std::move(pages), std::move(sections)};
}

// Walks the references, not the maps, so a map entry that nothing references goes unchecked. A
// page listing the same section twice is caught here by its repeated identifier.
void CatalogSnapshotGraph::validate(const CatalogRecord& catalog,
                                    const std::map<cloud::RecordID, CatalogPageRecord>& pages,
                                    const std::map<cloud::RecordID, ShelfSectionRecord>& sections) {
    std::set<std::string> pageIdentifiers;
    for (const auto& pageReference : catalog.pages()) {
        auto page = pages.find(pageReference.recordID);
        if (page == pages.end())
            throw invalid("missing page");
        auto pageIdentifier = page->second.identifier();
        if (pageIdentifier.empty() || !pageIdentifiers.insert(pageIdentifier).second)
            throw invalid("duplicate or missing page identity");

        // Starts afresh for each page, so two pages may share a section identifier.
        std::set<std::string> sectionIdentifiers;
        for (const auto& sectionReference : page->second.sections()) {
            auto section = sections.find(sectionReference.recordID);
            if (section == sections.end())
                throw invalid("missing section");
            auto sectionIdentifier = section->second.identifier();
            if (sectionIdentifier.empty() || !sectionIdentifiers.insert(sectionIdentifier).second)
                throw invalid("duplicate or missing section identity within page");
            auto style = section->second.style();
            // The two known styles are matched before the prefix test, which rejects any other
            // style starting with "collection"; remaining styles pass without a content check.
            if (style == CollectionShelfItems::kCollectionCards ||
                style == CollectionShelfItems::kCollectionWallpapers)
                checkCollectionShelf(section->second, style);
            else if (style.starts_with("collection"))
                throw invalid("unknown collection presentation style");
        }
    }
}

} // namespace marivolt
