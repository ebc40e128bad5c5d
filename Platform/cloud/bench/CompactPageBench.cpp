// Both sides of a catalog page: reading a compact page of 60 catalog records (the fields and
// system fields the record server hands out for the catalog's browse queries) into records, and
// freeing the page before, as a client paging on does; and the record server's writing of that
// page from the stored archives of the same records, and from their stored compact forms. Steady
// under callgrind, where the paged benchmarks through a server are not.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/RecordArchiveReader.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace platform::cloud;

namespace {

constexpr int kPageRecords = 60;

// The page's records, as the store holds them.
std::vector<Record> catalogRecords() {
    static const char* const categories[] = {"abstract", "anime", "gaming", "fantasy"};
    std::vector<Record> records;
    for (int i = 0; i < kPageRecords; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "wallpaper-%06d", i);
        Record record("Marivolt", RecordID(name));
        record.storeFetchedValue("aspectRatio", FieldValue(i % 9 ? 1.78 : 2.39));
        record.storeFetchedValue("categoryIdentifier", FieldValue(categories[i % 4]));
        record.storeFetchedValue("colors", FieldValue(std::vector<std::string>{i % 2 ? "red" : "blue", "gray"}));
        record.storeFetchedValue("keywords",
                                 FieldValue(std::vector<std::string>{"sunset", "beach", "k" + std::to_string(i % 37)}));
        record.storeFetchedValue("motionLevel", FieldValue(i % 3 ? "calm" : "lively"));
        record.storeFetchedValue("popularityScore", FieldValue(i % 500));
        record.storeFetchedValue("resolutionTier", FieldValue(i % 3 ? "4K" : "QHD"));
        record.storeFetchedValue("title", FieldValue(std::string("Wallpaper ") + name));
        Record::SystemFields system;
        system.creationDate = Date(8.0e8 + i);
        system.modificationDate = Date(8.0e8 + i);
        system.creatorUserRecordID = RecordID("_localUser");
        system.lastModifiedUserRecordID = RecordID("_localUser");
        system.recordChangeTag = "1";
        record.setSystemFields(std::move(system));
        records.push_back(std::move(record));
    }
    return records;
}

std::string catalogPage() {
    std::string body;
    wire::CompactPageWriter writer(body);
    for (const auto& record : catalogRecords())
        writer.record(record, nullptr);
    writer.finish(std::string(96, 'c'));
    return body;
}

void BM_ReadCompactCatalogPage(benchmark::State& state) {
    const std::string body = catalogPage();
    wire::StreamedPage previous;
    for (auto _ : state) {
        wire::StreamedPage page;
        wire::readCompactPage(body, page);
        benchmark::DoNotOptimize(page.records.data());
        previous = std::move(page); // the page before goes as the client takes the next
    }
    state.SetItemsProcessed(state.iterations() * kPageRecords);
}
BENCHMARK(BM_ReadCompactCatalogPage);

// The record server's page: each stored archive written straight into the compact page.
void BM_WriteCompactCatalogPage(benchmark::State& state) {
    std::vector<Data> archives;
    for (const auto& record : catalogRecords())
        archives.push_back(RecordArchive::archive(record));
    std::string body;
    for (auto _ : state) {
        wire::CompactPageWriter writer(body);
        for (const auto& archive : archives)
            if (!RecordArchiveReader::writeCompact(std::span<const std::uint8_t>(archive.data(), archive.size()),
                                                   std::nullopt, writer, nullptr))
                state.SkipWithError("an archive was not written directly");
        writer.finish(std::string(96, 'c'));
        benchmark::DoNotOptimize(body.data());
    }
    if (body != catalogPage())
        state.SkipWithError("the page differs from the records' own");
    state.SetItemsProcessed(state.iterations() * kPageRecords);
}
BENCHMARK(BM_WriteCompactCatalogPage);

// The same page from the records' stored compact forms (what the store keeps beside each archive),
// as the page worker copies them: whole (argument 0) or trimmed to desired keys naming every
// field the records hold (1), the walk of each form's lengths included.
void BM_CopyStoredCompactCatalogPage(benchmark::State& state) {
    std::vector<std::string> forms;
    DesiredKeys desiredKeys;
    if (state.range(0) == 1)
        desiredKeys = std::vector<std::string>{"aspectRatio",     "categoryIdentifier", "colors", "keywords",
                                               "motionLevel",     "popularityScore",    "resolutionTier",
                                               "title"};
    for (const auto& record : catalogRecords()) {
        std::string page;
        wire::CompactPageWriter writer(page);
        const std::size_t header = page.size();
        writer.record(record, nullptr);
        forms.push_back(page.substr(header));
    }
    std::string body;
    for (auto _ : state) {
        wire::CompactPageWriter writer(body);
        for (const auto& form : forms)
            if (!wire::appendStoredRecord(writer, form, desiredKeys))
                state.SkipWithError("a stored form was not copied");
        writer.finish(std::string(96, 'c'));
        benchmark::DoNotOptimize(body.data());
    }
    if (body != catalogPage())
        state.SkipWithError("the page differs from the records' own");
    state.SetItemsProcessed(state.iterations() * kPageRecords);
}
BENCHMARK(BM_CopyStoredCompactCatalogPage)->Arg(0)->Arg(1);

} // namespace
