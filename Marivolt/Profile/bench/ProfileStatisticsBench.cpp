// The statistics of a user with 500 published wallpapers over a period of 100,000 wallpapers:
// decoding the period's payload (raw DEFLATE + JSON) and summing the user's entries, beside
// Python doing the same with zlib and json. The Python benchmark also reports the ratio of its
// time to ours ("python_over_ours").
#include "Marivolt/Profile/ProfileStatistics.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace marivolt;
namespace cloud = platform::cloud;
namespace fd = platform::foundation;

namespace {

constexpr int kWallpapers = 100000;
constexpr int kPublished = 500;

struct Fixture {
    fd::TemporaryDirectory folder{"profile-stats-bench"};
    PeriodStatsRecord record{
        cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-w52"))};
    std::vector<std::string> published;
    std::filesystem::path payloadFile = folder.path() / "payload.deflate";
    std::filesystem::path namesFile = folder.path() / "names.txt";

    Fixture() {
        // The fixed seed gives the same names and counts on every run, so timings and totals can
        // be compared between runs.
        std::mt19937_64 random(11);
        PeriodStatsRecord::Stats stats;
        std::vector<std::string> names;
        for (int i = 0; i < kWallpapers; ++i) {
            // The index keeps the names distinct even when the random suffix repeats, so the map
            // really holds 100,000 entries.
            names.push_back("marivolt-" + std::to_string(i) + "-" + std::to_string(random() % 1000000));
            stats[names.back()] = {static_cast<std::int64_t>(random() % 400),
                                   static_cast<std::int64_t>(random() % 80)};
        }
        std::string namesText;
        for (int i = 0; i < kPublished; ++i) {
            // Every tenth published wallpaper is missing from the period.
            published.push_back(i % 10 == 9 ? "unlisted-" + std::to_string(i)
                                            : names[static_cast<std::size_t>(random() % kWallpapers)]);
            namesText += published.back() + "\n";
        }
        record.encodeStats(stats);
        // Python reads the very bytes the record holds, so both sides decode the same payload. The
        // names go one to a line, as the script splits on whitespace.
        fd::writeFileAtomically(payloadFile, *record.data());
        fd::writeFileAtomically(namesFile,
                                fd::Data(std::vector<std::uint8_t>(namesText.begin(), namesText.end())));
    }
};

// Built on the first call and shared by both benchmarks; its folder has to last until the Python
// process has read the files.
Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Decodes the payload anew on each call, so every timed pass pays for inflating and parsing as
// well as for the sums.
ProfileStatistics statistics(const Fixture& f) {
    ProfileStatistics result;
    result.submissionCount = kPublished;
    result.libraryCount = 40;
    result.favoritesCount = 12;
    result.addPeriodTotals(f.published, f.record.decodeStatsTable());
    return result;
}

void BM_ProfileStatisticsDecodeAndSum(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto result = statistics(f);
        benchmark::DoNotOptimize(result.totalDownloads);
    }
    // Computed after the loop, so this extra pass is not part of the measured time.
    state.counters["points"] = static_cast<double>(statistics(f).points());
}
BENCHMARK(BM_ProfileStatisticsDecodeAndSum)->Unit(benchmark::kMillisecond);

// The -15 tells zlib to expect raw DEFLATE with no header. One run goes untimed as a warm-up, then
// ten are averaged; the output is seconds per run, downloads and likes, in the order sscanf reads
// them. The clock runs inside the script, so interpreter start-up is not counted.
const char* kPythonScript = R"(
import json, sys, time, zlib
payload = open(sys.argv[1], 'rb').read()
names = open(sys.argv[2]).read().split()
def run():
    stats = json.loads(zlib.decompress(payload, -15))
    downloads = likes = 0
    for n in names:
        e = stats.get(n)
        if e is not None:
            downloads += e['libraryCount']
            likes += e['favoritesCount']
    return downloads, likes
run()
n = 10
start = time.perf_counter()
for _ in range(n):
    result = run()
print((time.perf_counter() - start) / n, result[0], result[1])
)";

void BM_PythonZlibJsonStatistics(benchmark::State& state) {
    auto& f = fixture();
    fd::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c", kPythonScript, f.payloadFile.string(), f.namesFile.string()};
    fd::Process::Result result = fd::Process::run(run);
    if (!result.termination.succeeded()) {
        state.SkipWithError(("python run failed: " + result.error).c_str());
        return;
    }
    double perRun = 0;
    long long downloads = 0, likes = 0;
    if (std::sscanf(result.output.c_str(), "%lf %lld %lld", &perRun, &downloads, &likes) != 3) {
        state.SkipWithError("unreadable python output");
        return;
    }
    // The same work here, timed the same way, for the ratio.
    const auto ours = statistics(f);
    // A ratio means something only if both sides did the same work, so differing totals end the
    // benchmark.
    if (ours.totalDownloads != downloads || ours.totalLikes != likes) {
        state.SkipWithError("python and this code disagree on the totals");
        return;
    }
    constexpr int kRuns = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i)
        benchmark::DoNotOptimize(statistics(f).totalLikes);
    const double oursPerRun =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
    // Python is not run again here: each iteration reports the mean the script measured, which
    // UseManualTime() makes the benchmark's time.
    for (auto _ : state)
        state.SetIterationTime(perRun);
    // Both times are in seconds, so 0.12 for Python against 0.04 here gives 3; above 1 this code
    // is the faster.
    state.counters["python_over_ours"] = perRun / oursPerRun;
}
BENCHMARK(BM_PythonZlibJsonStatistics)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
