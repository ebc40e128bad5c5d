// The catalog snapshot graph of 8 pages with 25 shelves each (200 sections, 8 of them collection
// shelves) loaded through an in-memory fetch, beside decoding and validating the 8 shelf payloads
// alone; and the summaries of 1,000 curated lists in a preferred order, beside a plain sort by
// identifier followed by the same summary construction.
#include "MarivoltKit/Catalog/CatalogSnapshotGraph.hpp"
#include "MarivoltKit/Catalog/CuratedListService.hpp"
#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;

namespace {

// Times two pairs of work on records made in memory: a graph load beside the decoding of its card
// payloads, and a service's ordered summaries beside a plain sort with the same summary
// construction. Function-local statics build the graph and the curated lists once per process, and
// the benchmarks share them read-only. The coroutine benchmarks spawn a task on the main executor,
// drive that executor until the handle is done, then read the result. The two baselines use no
// task or executor, so the gap within a pair includes that machinery.
fd::Data cardsPayload(int shelf) {
    CollectionShelfItems items;
    items.kind = CollectionShelfItems::kCollectionCards;
    for (int index = 0; index < 2; ++index) {
        std::string identifier = "shelf" + std::to_string(shelf) + "-c" + std::to_string(index);
        CollectionShelfSummary summary;
        summary.identifier = identifier;
        summary.recordName = "collection-" + identifier;
        summary.title = identifier;
        summary.thumbnailID = identifier + "-thumb";
        summary.largeThumbnailID = identifier + "-large";
        summary.artworkSourceID = identifier + "-art";
        for (int member = 0; member < 12; ++member)
            summary.marivoltIDs.push_back(identifier + "-w" + std::to_string(member));
        items.collections.push_back(summary);
    }
    return items.encodedPayload();
}

// The root is held apart from the map, which has 208 entries: 200 sections and 8 pages. The
// payloads are the same bytes that were set on the 8 card shelves, so they can be decoded without
// walking the graph.
struct Graph {
    cloud::RecordPtr root;
    std::map<cloud::RecordID, cloud::RecordPtr> records;
    std::vector<fd::Data> payloads;
};

// Built on the first call and kept until the process ends, so references into it stay valid from
// one benchmark to the next. Callers take it before their timed loop, which keeps the building out
// of the measurement.
const Graph& graph() {
    static const Graph value = [] {
        Graph out;
        CatalogRecord root(
            cloud::Record::make(CatalogRecord::recordType, cloud::RecordID("main_discover_v2")));
        std::vector<Reference> pages;
        for (int page = 0; page < 8; ++page) {
            CatalogPageRecord record(cloud::Record::make(CatalogPageRecord::recordType,
                                                         cloud::RecordID("page-" + std::to_string(page))));
            record.setIdentifier("page" + std::to_string(page));
            std::vector<Reference> sections;
            for (int index = 0; index < 25; ++index) {
                std::string name = "section-" + std::to_string(page) + "-" + std::to_string(index);
                ShelfSectionRecord section(
                    cloud::Record::make(ShelfSectionRecord::recordType, cloud::RecordID(name)));
                section.setIdentifier(name);
                // The first section of a page carries an encoded payload and the other 24 carry
                // one wallpaper reference, which makes 8 card shelves and 192 wallpaper shelves.
                if (index == 0) {
                    section.setStyle(CollectionShelfItems::kCollectionCards);
                    out.payloads.push_back(cardsPayload(page));
                    section.setItems(out.payloads.back());
                } else {
                    section.setStyle("wallpapers");
                    section.setMarivolts({Reference(cloud::RecordID("w" + std::to_string(index)))});
                }
                out.records[section.recordID()] = section.record();
                sections.emplace_back(section.recordID());
            }
            record.setSections(sections);
            out.records[record.recordID()] = record.record();
            pages.emplace_back(record.recordID());
        }
        root.setPages(pages);
        out.root = root.record();
        return out;
    }();
    return value;
}

void BM_LoadSnapshotGraph(benchmark::State& state) {
    const auto& g = graph();
    CatalogSnapshotGraph::Fetch fetch =
        [&g](std::vector<cloud::RecordID> ids) -> core::Task<std::vector<cloud::RecordPtr>> {
        std::vector<cloud::RecordPtr> out;
        out.reserve(ids.size());
        for (const auto& id : ids)
            out.push_back(g.records.at(id));
        co_return out;
    };
    for (auto _ : state) {
        auto handle = core::spawnOnMain([&]() -> core::Task<std::size_t> {
            auto loaded = co_await CatalogSnapshotGraph::load(g.root, fetch);
            co_return loaded.sections.size();
        });
        // Drives the executor until the task is done, so the result must be read after this call.
        // The 10 seconds bound the wait if the task does not finish.
        core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s);
        benchmark::DoNotOptimize(handle.result());
    }
}
BENCHMARK(BM_LoadSnapshotGraph)->Unit(benchmark::kMicrosecond);

void BM_ShelfPayloadsOnly(benchmark::State& state) {
    const auto& g = graph();
    for (auto _ : state) {
        for (const auto& payload : g.payloads) {
            auto items = CollectionShelfItems::fromPayload(payload);
            // The kind is the same one that cardsPayload sets on the items.
            items.validate(CollectionShelfItems::kCollectionCards);
            benchmark::DoNotOptimize(items);
        }
    }
}
BENCHMARK(BM_ShelfPayloadsOnly)->Unit(benchmark::kMicrosecond);

const std::vector<cloud::RecordPtr>& curatedLists() {
    static const std::vector<cloud::RecordPtr> value = [] {
        std::vector<cloud::RecordPtr> out;
        for (int index = 0; index < 1000; ++index) {
            // Shuffles without a random generator: 7919 shares no factor with 1000, so the
            // products modulo 1000 take each value from 0 to 999 once. The first ones are list0,
            // list919, list838 and list757. A multiplier divisible by 2 or 5 would produce
            // duplicate identifiers.
            std::string identifier = "list" + std::to_string((index * 7919) % 1000);
            CuratedListRecord list(cloud::Record::make(CuratedListRecord::recordType,
                                                       cloud::RecordID("collection-" + identifier)));
            list.setIdentifier(identifier);
            list.setTitle("Title " + identifier);
            list.setThumbnail(Reference(cloud::RecordID(identifier + "-t")));
            list.setLargeThumbnail(Reference(cloud::RecordID(identifier + "-l")));
            list.setArtworkSource(Reference(cloud::RecordID(identifier + "-a")));
            list.setMarivolts({Reference(cloud::RecordID(identifier + "-w1")),
                               Reference(cloud::RecordID(identifier + "-w2"))});
            out.push_back(list.record());
        }
        return out;
    }();
    return value;
}

void BM_CollectionSummaries(benchmark::State& state) {
    CuratedListService service(
        []() -> core::Task<std::vector<cloud::RecordPtr>> { co_return curatedLists(); });
    // These three exist in the data, since the identifiers cover list0 to list999, and they are
    // neither in textual nor in numeric order.
    std::vector<std::string> preferred{"list10", "list500", "list3"};
    for (auto _ : state) {
        auto handle = core::spawnOnMain([&]() -> core::Task<std::size_t> {
            co_return (co_await service.fetchCollectionSummaries(preferred)).size();
        });
        core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s);
        benchmark::DoNotOptimize(handle.result());
    }
}
BENCHMARK(BM_CollectionSummaries)->Unit(benchmark::kMicrosecond);

void BM_PlainSortAndSummaries(benchmark::State& state) {
    for (auto _ : state) {
        // Filled again in each pass, because the sort works in place and a second pass would
        // otherwise get sorted input. Wrapping the 1,000 records is therefore part of the measured
        // time.
        std::vector<CuratedListRecord> lists;
        for (const auto& record : curatedLists())
            lists.emplace_back(record);
        // The order is textual, not numeric: list10 comes before list2.
        std::sort(lists.begin(), lists.end(),
                  [](const CuratedListRecord& left, const CuratedListRecord& right) {
                      return left.identifier() < right.identifier();
                  });
        std::size_t count = 0;
        for (const auto& list : lists)
            count += CollectionShelfSummary::fromCuratedList(list).has_value();
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_PlainSortAndSummaries)->Unit(benchmark::kMicrosecond);

} // namespace
