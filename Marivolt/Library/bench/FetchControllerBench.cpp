// One saved insert reaching a FetchController over 5,000 wallpapers (the library screen's query:
// videos, newest first): the save, the context's change processing, the controller's update and
// the publication of the new results on the main executor. Beside it, the sqlite3 tool running the
// same query on the same file (process start and text output included); the counter
// "controller/tool" is the ratio of the two means.
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/FetchController.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace marivolt;
using platform::core::MainExecutor;

constexpr int kCount = 5'000;
// Same filter and order as the controller's request. It contains no double quotes, so it can go
// between the shell's double quotes as it is.
const std::string kSql =
    "SELECT * FROM Marivolt t WHERE t.Z_ENT IN ('Marivolt') AND t.type = 'video' ORDER BY "
    "t.insertedAt DESC, t.Z_PK;";

// Members are destroyed in reverse order: the subscription ends first, then the controller goes,
// then the store, then the folder.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"fetch-controller-bench"};
    std::shared_ptr<DataStore> store;
    std::shared_ptr<FetchController<Marivolt>> controller;
    std::size_t publications = 0;
    platform::reactive::AnyCancellable counting;
    Fixture() {
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path()), "Marivolt");
        auto& context = *store->context();
        for (int i = 0; i < kCount; ++i) {
            auto m = Marivolt::make(context);
            m->setIdentifier("wallpaper-" + std::to_string(i));
            m->setTitle("Wallpaper " + std::to_string(i));
            m->setType(std::string("video"));
            // Dates rise with the index up to 800,004,999, below those of the benchmark's own
            // inserts, which therefore sort to the top.
            m->setInsertedAt(platform::foundation::Date(800'000'000.0 + i));
            m->setDuration(12.5);
        }
        context.save();
        // Lets work queued by the seeding save finish before the controller exists.
        MainExecutor::shared().runUntilIdle();
        auto request = Marivolt::fetchRequest();
        request.where("type == %@", {std::string("video")}).sortedBy("insertedAt", false);
        controller = FetchController<Marivolt>::make(request, store->context());
        controller->performFetch();
        // The callback holds this fixture's address, so the fixture must stay where it is; the
        // static instance does.
        counting = controller->resultsPublisher().sink([this](const auto&) { ++publications; });
    }
    std::string path() const { return (folder.path() / "Marivolt.sqlite").string(); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Handed from the first benchmark to the second, so it relies on their registration order. It
// stays 0 when the first one is filtered out, and the ratio is then left out.
double controllerMeanMs = 0;

void BM_FetchControllerSavedInsert(benchmark::State& state) {
    auto& f = fixture();
    auto& context = *f.store->context();
    int n = 0;
    double total = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto m = Marivolt::make(context);
        m->setIdentifier("new-" + std::to_string(n++));
        m->setType(std::string("video"));
        // The counter was already raised for the identifier, so "new-0" gets 900,000,001. Each
        // insert is newer than every seeded row.
        m->setInsertedAt(platform::foundation::Date(900'000'000.0 + n));
        // Only the difference counts, so publications from earlier passes or from subscribing do
        // not matter.
        const auto before = f.publications;
        context.save();
        MainExecutor::shared().runUntilIdle();
        // The span is summed here as well because the other benchmark needs the mean; it ends
        // before the checks and the cleanup.
        total +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // Exactly one publication is accepted, with 5,001 results and the new object first.
        if (f.publications != before + 1 || f.controller->results().size() != kCount + 1 ||
            f.controller->results().front() != m) {
            state.SkipWithError("the insert did not reach the results once, at the top");
            return;
        }
        // Untimed cleanup back to 5,000 rows. The executor is drained so that the deletion's
        // publication arrives before the next pass takes its count.
        state.PauseTiming();
        context.deleteObject(m);
        context.save();
        MainExecutor::shared().runUntilIdle();
        state.ResumeTiming();
    }
    controllerMeanMs = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FetchControllerSavedInsert)->Unit(benchmark::kMillisecond);

void BM_Sqlite3ToolSameQuery(benchmark::State& state) {
    auto& f = fixture();
    const std::string command = "sqlite3 -readonly '" + f.path() + "' \"" + kSql + "\"";
    std::size_t lines = 0;
    double total = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) {
            state.SkipWithError("sqlite3 did not start");
            return;
        }
        char buffer[8192];
        lines = 0;
        while (std::fgets(buffer, sizeof buffer, out))
            ++lines;
        // The shell starts even when the tool is missing, so that case is noticed only through
        // this exit status.
        if (::pclose(out) != 0) {
            state.SkipWithError("sqlite3 failed (is it installed?)");
            return;
        }
        total +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    // Holds after the first benchmark too, because each completed pass there deleted its insert
    // and saved.
    if (lines != kCount)
        state.SkipWithError("the tool's rows differ");
    const double toolMeanMs = total / static_cast<double>(state.iterations());
    // A value below 1 means the controller was faster: 2 ms against 10 ms gives 0.2.
    if (controllerMeanMs > 0 && toolMeanMs > 0)
        state.counters["controller/tool"] = controllerMeanMs / toolMeanMs;
}
BENCHMARK(BM_Sqlite3ToolSameQuery)->Unit(benchmark::kMillisecond);

} // namespace
