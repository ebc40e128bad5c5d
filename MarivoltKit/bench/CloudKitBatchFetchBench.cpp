// The batched fetch by identifier (2,000 records in batches of 400, through the operation bridge,
// progress and accumulator) beside the same identifiers read with the database's direct call in
// the same batches, so the ratio is what the fetch machinery costs over the engine's own work.
#include "MarivoltKit/Cloud/CloudKitManager.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace marivolt;
namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

// Reads one set of stored records in two ways, through the manager's coroutine fetch and through
// plain calls on the same database. The shared fixture writes the records into a container in a
// temporary folder and keeps their identifiers in the order of writing, and both benchmarks cut
// that list into batches of the same size. The record count has to stay a multiple of the batch
// size: the fixture saves full batches only, and the direct loop takes a full batch at each step.
constexpr int kRecords = 2000;
constexpr int kBatch = 400;

struct Fixture {
    platform::foundation::TemporaryDirectory folder{"kit-cloudkit-bench"};
    std::shared_ptr<cloud::Container> container;
    std::vector<cloud::RecordID> ids;

    Fixture() {
        cloud::ContainerSettings settings;
        settings.folder = folder.path();
        // A wait that goes through this hook returns at once and adds nothing to the times.
        settings.sleep = [](double) {};
        container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        std::vector<cloud::RecordPtr> batch;
        for (int index = 0; index < kRecords; ++index) {
            auto record = cloud::Record::make("Marivolt", cloud::RecordID("W-" + std::to_string(index)));
            record->setValue("title", cloud::FieldValue(std::string("Wallpaper ") + std::to_string(index)));
            ids.push_back(record->recordID());
            batch.push_back(record);
            // Saves after each 400 records, which makes five writes for the 2,000. A shorter rest
            // at the end would not be saved.
            if (batch.size() == kBatch) {
                container->publicCloudDatabase().modifyRecords(batch, {});
                batch.clear();
            }
        }
    }
};

Fixture& fixture() {
    static Fixture value;
    return value;
}

void BM_BatchedFetch(benchmark::State& state) {
    auto& f = fixture();
    auto& database = f.container->publicCloudDatabase();
    std::function<void(std::shared_ptr<cloud::DatabaseOperation>)> add =
        [&database](std::shared_ptr<cloud::DatabaseOperation> operation) {
            database.add(std::move(operation));
        };
    double last = 0;
    std::function<void(double)> progress = [&last](double value) { last = value; };
    for (auto _ : state) {
        // The coroutine reaches its captures through this closure, so the closure is a named
        // variable that lives until the result has been read.
        auto body = [&]() -> core::Task<std::vector<cloud::RecordPtr>> {
            co_return co_await CloudKitManager::fetch(f.ids, kBatch, CloudKitRequestPolicy::interactive,
                                                      progress, add);
        };
        auto handle = core::spawnOnMain(body);
        core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(60));
        auto records = handle.result();
        // A fetch counts as complete when it returns as many records as were asked for and the
        // last progress value is exactly 1.
        if (records.size() != f.ids.size() || last != 1.0)
            state.SkipWithError("incomplete fetch");
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
// Wall-clock time sets the number of passes and the item rate, so waiting and work on other
// threads would be counted too.
BENCHMARK(BM_BatchedFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectBatchReads(benchmark::State& state) {
    auto& f = fixture();
    auto& database = f.container->publicCloudDatabase();
    for (auto _ : state) {
        std::size_t count = 0;
        // Starts at 0, 400, 800, 1200 and 1600, and the last batch ends exactly at 2000.
        for (std::size_t start = 0; start < f.ids.size(); start += kBatch) {
            std::vector<cloud::RecordID> batch(f.ids.begin() + static_cast<std::ptrdiff_t>(start),
                                               f.ids.begin() + static_cast<std::ptrdiff_t>(start + kBatch));
            count += database.records(batch).size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DirectBatchReads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
