// The trending ranking over the statistics of 100,000 wallpapers in three periods, payload
// decoding (raw DEFLATE + JSON) included: the hash-map decoding, the generic ordered-object
// decoding it replaced, and numpy computing the same scores from the same JSON texts.
#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Records/PayloadCompression.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

using namespace marivolt;
namespace cloud = platform::cloud;
namespace fd = platform::foundation;

namespace {

// Splits the trending ranking into decoding and scoring, and times each alone, both together, and
// a numpy script doing the same job. A shared fixture generates three periods from a fixed seed,
// stores them as encoded records and also writes their JSON texts to files for Python. The C++
// variants go through one function whose flags choose the decoder and the stages. Index 0 is the
// current period, 1 the previous and 2 the one before it, in the records, the tables and the files
// alike, and that order must stay the same everywhere.
constexpr int kWallpapers = 100000;

// Members are destroyed in reverse order of declaration, so the service goes before the container
// whose database it was given, and the folder goes last, after the container stored in it.
struct Fixture {
    fd::TemporaryDirectory folder{"trending-bench"};
    std::shared_ptr<cloud::Container> container;
    std::unique_ptr<CatalogTrendingService> service;
    std::array<PeriodStatsRecord, 3> records{
        PeriodStatsRecord(cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-c"))),
        PeriodStatsRecord(cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-p"))),
        PeriodStatsRecord(cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-b")))};
    std::array<std::filesystem::path, 3> jsonFiles;

    Fixture() {
        cloud::ContainerSettings settings;
        settings.folder = folder.path();
        container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        service = std::make_unique<CatalogTrendingService>(container->publicCloudDatabase());
        // The fixed seed gives the same names, counts and gaps in each run. Adding or removing a
        // draw changes all the data after it.
        std::mt19937_64 random(7);
        std::array<PeriodStatsRecord::Stats, 3> periods;
        for (int i = 0; i < kWallpapers; ++i) {
            const std::string name =
                "marivolt-" + std::to_string(i) + "-" + std::to_string(random() % 1000000);
            std::int64_t library = static_cast<std::int64_t>(random() % 400),
                         favorites = static_cast<std::int64_t>(random() % 80);
            for (auto& period : periods) {
                if (random() % 10 != 0) // a tenth of the wallpapers is missing from each period
                    period[name] = {library, favorites};
                // Counts fall from the current period towards the older ones, so growth over time
                // is zero or more where a wallpaper is present in both. A count of 300 may become
                // 260 and then 240, and one of 50 with a drop of 59 stops at 0. The drop applies
                // even when the wallpaper was left out of this period.
                library = std::max<std::int64_t>(0, library - static_cast<std::int64_t>(random() % 60));
                favorites = std::max<std::int64_t>(0, favorites - static_cast<std::int64_t>(random() % 12));
            }
        }
        for (std::size_t i = 0; i < 3; ++i) {
            records[i].encodeStats(periods[i]);
            jsonFiles[i] = folder / ("period" + std::to_string(i) + ".json");
            // Python gets the text already inflated, so its time holds the JSON parsing but no
            // DEFLATE work.
            fd::writeFileAtomically(jsonFiles[i], decompressPayload(*records[i].data()));
        }
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// The decoding that the hash-map reader replaced: the insertion-ordered JSON object.
CatalogTrendingService::StatsTable orderedDecode(const PeriodStatsRecord& record) {
    auto stats = fd::json::decode<PeriodStatsRecord::Stats>(fd::parseJson(decompressPayload(*record.data())));
    // Copies the decoded entries into the table type that the scoring takes, and this copy is part
    // of the measured decoding.
    return {stats.begin(), stats.end()};
}

// With decode off, the scoring works on the tables filled before the loop. With score off, the
// loop ends at the tables. The flag for the ordered decoder matters only when decode is on.
void rank(benchmark::State& state, bool ordered, bool decode, bool score) {
    auto& f = fixture();
    std::array<CatalogTrendingService::StatsTable, 3> tables;
    for (std::size_t i = 0; i < 3; ++i)
        tables[i] = f.records[i].decodeStatsTable();
    for (auto _ : state) {
        if (decode)
            for (std::size_t i = 0; i < 3; ++i)
                tables[i] = ordered ? orderedDecode(f.records[i]) : f.records[i].decodeStatsTable();
        if (score) {
            auto candidates = f.service->rankCandidates(tables[0], tables[1], &tables[2], {});
            benchmark::DoNotOptimize(candidates.data());
        }
    }
    // An item is one generated wallpaper, not one table entry, so the three periods together still
    // count as 100,000 per pass.
    state.SetItemsProcessed(state.iterations() * kWallpapers);
}

void BM_TrendingRankingWithHashDecoding(benchmark::State& state) {
    rank(state, false, true, true);
}
void BM_TrendingDecodingHash(benchmark::State& state) {
    rank(state, false, true, false);
}
void BM_TrendingScoringOnly(benchmark::State& state) {
    rank(state, false, false, true);
}
// One iteration: the ordered object's member insertion is linear, so this takes about a minute
// (the scoring after it is the same as above).
void BM_TrendingDecodingOrdered(benchmark::State& state) {
    rank(state, true, true, false);
}
BENCHMARK(BM_TrendingRankingWithHashDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendingDecodingHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendingScoringOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendingDecodingOrdered)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same scores with numpy from the decompressed JSON texts (json.load included).
const char* kNumpyScript = R"(
import json, sys, time
import numpy as np
def load(path):
    with open(path) as f:
        d = json.load(f)
    return {k: v['libraryCount'] + 2 * v['favoritesCount'] for k, v in d.items()}
def run(paths):
    cur, prev, before = (load(p) for p in paths)
    names = list(cur)
    c = np.fromiter((cur[n] for n in names), dtype=np.int64, count=len(names))
    p = np.fromiter((prev.get(n, 0) for n in names), dtype=np.int64, count=len(names))
    b = np.fromiter((before.get(n, 0) for n in names), dtype=np.int64, count=len(names))
    delta = c - p
    keep = delta >= 1
    delta, p, b = delta[keep], p[keep], b[keep]
    acc = np.maximum(delta - np.maximum(p - b, 0), 0).astype(np.float64)
    absolute = np.log1p(delta)
    fresh = delta / np.power(np.maximum(p, 0) + 25.0, 0.55)
    norm = lambda x: x / x.max() if x.max() > 0 else np.zeros_like(x)
    score = 0.4 * norm(fresh) + (0.45 * norm(acc) + 0.15 * norm(absolute))
    order = np.lexsort((-delta, -score))
    return [names[i] for i in np.nonzero(keep)[0][order]]
run(sys.argv[1:])
n = 5
start = time.perf_counter()
for _ in range(n):
    run(sys.argv[1:])
print((time.perf_counter() - start) / n)
)";

// Python starts once, outside the timing; the script makes one untimed run and prints the mean of
// five more. A wallpaper scoring 120 now, 100 before and 80 before that has a delta of 20, an
// acceleration of max(20 - 20, 0) = 0, and a freshness of 20 / 125^0.55, about 1.41. Names missing
// from an older period count as 0 there, and a delta below 1 is dropped.
void BM_NumpyTrendingRanking(benchmark::State& state) {
    auto& f = fixture();
    fd::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c", kNumpyScript, f.jsonFiles[0].string(), f.jsonFiles[1].string(),
                     f.jsonFiles[2].string()};
    fd::Process::Result result = fd::Process::run(run);
    if (!result.termination.succeeded()) {
        state.SkipWithError(("numpy run failed: " + result.error).c_str());
        return;
    }
    const double perRun = std::stod(result.output);
    for (auto _ : state)
        state.SetIterationTime(perRun);
    state.SetItemsProcessed(state.iterations() * kWallpapers);
}
// The fixed count keeps the library from calling the function repeatedly to settle on one, which
// would start Python each time.
BENCHMARK(BM_NumpyTrendingRanking)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
