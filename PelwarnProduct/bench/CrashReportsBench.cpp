// A bug report's crash collection over a folder of 512 candidate reports of 100 KB each (every one
// listed, opened, parsed, dated and hashed; the three newest sent, read and hashed again), beside
// `find DIR -newer REF -name '*.ips' -exec sha256sum {} +` over the same folder, which lists,
// reads and hashes the same files once. Best of the rounds for each, printed with their ratio.
#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Json;

void BM_CollectCrashReports(benchmark::State& state) {
    platform::foundation::TemporaryDirectory folder{"crash-reports-bench"};
    const auto reports = folder.path() / "DiagnosticReports";
    fs::create_directories(reports);
    const auto reference = folder.path() / "reference";
    std::ofstream(reference) << "";
    // Dated eight days back, so the reports written below are all newer and pass find's -newer
    // test.
    fs::last_write_time(reference, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
    const auto now = platform::foundation::Date::now();
    for (int i = 0; i < 512; ++i) {
        // Report i is dated i + 1 minutes before now: report 0 one minute ago, report 511 512
        // minutes ago. The lowest numbers are therefore the newest.
        const auto seconds = static_cast<std::time_t>(now.timeIntervalSince1970()) - 60 * (i + 1);
        std::tm parts{};
        ::gmtime_r(&seconds, &parts);
        char date[64];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S.0000 +0000", &parts);
        Json header{{"bug_type", "309"}, {"bundleID", "com.pelwarn.Marivolt"}, {"incident_id", ""}};
        Json body{{"captureTime", date},
                  {"exception", {{"type", "EXC_BAD_ACCESS"}}},
                  {"threads", Json::array({Json{{"id", i}}})},
                  {"usedImages", Json::array({Json{{"name", "Marivolt"}}})},
                  {"padding", ""}};
        // Written once with empty padding to learn its size, then filled up to exactly 102,400
        // bytes; a 400-byte text would get 102,000 letters, each adding one byte. The unpadded
        // text must stay below that total, as the subtraction is unsigned.
        auto text = header.dump() + "\n" + body.dump();
        body["padding"] = std::string(100 * 1024 - text.size(), 'p');
        text = header.dump() + "\n" + body.dump();
        // The temporary stream closes at the end of the statement, so each file is complete before
        // anything reads it.
        std::ofstream(reports / ("Marivolt-" + std::to_string(i) + ".ips"), std::ios::binary) << text;
    }
    const pelwarn::FeedbackCrashReports collector{
        {reports}, {"com.pelwarn.Marivolt", std::nullopt}, {604800, 3, 2000000, 6000000, 512}};

    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Uses the same now that the capture times were counted from, so the reports' ages do not
        // shift between iterations.
        auto found = collector.collectAttachments(now);
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(found);
        // Guards the figure: a run that returned fewer reports would look fast without having done
        // the work.
        if (found.size() != 3)
            state.SkipWithError("the collection did not find the three newest reports");
    }
    double tools = 1e300;
    for (int round = 0; round < 10; ++round) {
        platform::foundation::Process::Configuration find;
        find.executable = "/usr/bin/find";
        // The closing + hands many file names to each sha256sum, so process starts add little to
        // the time.
        find.arguments = {reports.string(), "-newer", reference.string(),
                          "-name",          "*.ips",  "-exec",
                          "sha256sum",      "{}",     "+"};
        const auto start = std::chrono::steady_clock::now();
        const auto result = platform::foundation::Process::run(find);
        tools = std::min(
            tools,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // sha256sum prints one line per file, so 512 newlines show that every report was read and
        // hashed.
        if (!result.termination.succeeded() ||
            std::count(result.output.begin(), result.output.end(), '\n') != 512) {
            state.SkipWithError("find and sha256sum did not list the 512 reports");
            return;
        }
    }
    state.counters["ours_ms"] = best;
    state.counters["tools_ms"] = tools;
    state.counters["ratio"] = best / tools;
}
// Ten iterations match the ten rounds of find, so both best times come from the same number of
// tries.
BENCHMARK(BM_CollectCrashReports)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
