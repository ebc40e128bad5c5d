// Reading the extension's crash reports: twenty reports of about 2 MiB each (a header line and a
// body with many threads, frames and images), read as one drain reads them, beside Debian's
// Python doing json.loads of the same header and body texts. Python times itself, so its start-up
// is not counted; both sides are measured in the same run and reported with their ratio.
#include "MarivoltWallpaper/ExtensionBridge/ExtensionHealthDrain.hpp"
#include "Platform/foundation/Process.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using marivolt::wallpaper::ExtensionHealthDrain;
using platform::foundation::Json;
namespace fs = std::filesystem;

namespace {

// Builds one report as two JSON texts, each on a single line, so the first line break separates
// header from body. The number n goes into the build version and the frame offsets, which makes
// the twenty texts differ.
std::string makeReport(int n) {
    Json header{{"app_name", "MarivoltWallpaperExtension"},
                {"name", "MarivoltWallpaperExtension"},
                {"bug_type", "309"},
                {"os_version", "Linux 6.1"},
                {"app_version", "1.0"},
                {"build_version", std::to_string(n)}};
    Json images = Json::array();
    for (int i = 0; i < 300; ++i) {
        // Images start 0x100000 apart and are 0x80000 long, so their address ranges do not
        // overlap.
        images.push_back({{"base", 0x7f0000000000ull + std::uint64_t(i) * 0x100000},
                          {"size", 0x80000},
                          {"uuid", "0123456789abcdef0123456789abcdef" + std::to_string(i)},
                          {"name", i == 0 ? "MarivoltWallpaperExtension" : "lib" + std::to_string(i) + ".so"},
                          {"path", "/usr/lib/x86_64-linux-gnu/lib" + std::to_string(i) + ".so"}});
    }
    Json threads = Json::array();
    std::size_t size = 0;
    // Adds whole threads until threads and images together reach 2 MiB as text; the shift binds
    // before the comparison. Dumping everything again in each round is slow but happens outside
    // the timed part.
    for (int t = 0; size < 2u << 20; ++t) {
        Json frames = Json::array();
        for (int f = 0; f < 400; ++f) {
            // 7 and 300 share no factor, so the first 300 frames of a thread refer to every image
            // once.
            frames.push_back(
                {{"imageIndex", (f * 7 + t) % 300},
                 {"imageOffset", 0x1000 + f * 16 + n},
                 {"symbol", "function_" + std::to_string(f) + "_of_thread_" + std::to_string(t)}});
        }
        // Thread 3 carries the mark that faultingThread names in the body. A thread adds only some
        // tens of kilobytes, so the size limit is not reached before it exists.
        threads.push_back({{"id", 1000 + t}, {"triggered", t == 3}, {"frames", std::move(frames)}});
        size = threads.dump().size() + images.dump().size();
    }
    Json body{
        {"captureTime", "2026-01-01 00:00:05.2500 +0000"},
        {"bundleInfo", {{"CFBundleVersion", "140"}, {"CFBundleShortVersionString", "1.4"}}},
        {"exception", {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}}},
        {"termination", {{"namespace", "SIGNAL"}, {"code", 11}, {"indicator", "Segmentation fault: 11"}}},
        {"faultingThread", 3},
        {"threads", std::move(threads)},
        {"usedImages", std::move(images)}};
    return header.dump() + "\n" + body.dump();
}

void BM_ReadTwentyCrashReportsBesidePython(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("crash-report-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> reports;
    // With -c, sys.argv[0] is "-c" and the report paths follow it. The texts are loaded before the
    // clock starts, and one run warms up before the mean of five is printed.
    std::vector<std::string> arguments{"-c", R"(
import json, sys, time
texts = [open(p, encoding='utf-8').read() for p in sys.argv[1:]]
def run():
    for text in texts:
        head, body = text.split('\n', 1)
        json.loads(head); json.loads(body)
run()
n = 5
start = time.perf_counter()
for _ in range(n): run()
print((time.perf_counter() - start) / n)
)"};
    // Each report is kept in memory for the C++ side and written to a file for Python, so neither
    // timing includes disk reads.
    for (int i = 0; i < 20; ++i) {
        reports.push_back(makeReport(i));
        const auto path = folder / ("MarivoltWallpaperExtension-" + std::to_string(i) + ".ips");
        std::ofstream(path) << reports.back();
        arguments.push_back(path.string());
    }
    double bytes = 0;
    for (const auto& report : reports)
        bytes += double(report.size());

    const auto now = std::chrono::system_clock::now();
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t frames = 0;
        for (const auto& report : reports) {
            auto read = ExtensionHealthDrain::parseCrashReport(report, "MarivoltWallpaperExtension", now);
            // A report that does not parse adds nothing, which the total below then shows.
            frames += read ? read->event.exceptions.at(0).stacktrace->frames.size() : 0;
        }
        benchmark::DoNotOptimize(frames);
        // Overwritten in each iteration, so the counters below use the last one while the
        // benchmark's own time covers them all.
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ours);
        // Each report must yield the 400 frames of one thread, 8000 in total. The check follows
        // the time measurement and is not counted in it.
        if (frames != 20 * 400) {
            state.SkipWithError("a report did not read");
            break;
        }
    }
    double python = 0;
    // Without Python, or when its run fails, the time stays 0 and the C++ result is still
    // reported.
    if (::access("/usr/bin/python3", X_OK) == 0) {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = "/usr/bin/python3";
        configuration.arguments = arguments;
        const auto result = platform::foundation::Process::run(configuration);
        python = result.termination.succeeded() ? std::atof(result.output.c_str()) : 0;
    }
    // Mean size of a report in MiB.
    state.counters["report_MiB"] = bytes / 20 / (1 << 20);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["python_json_ms"] = python * 1000;
    // Below 1 the C++ side was faster; 0 means that there is no Python time to compare with.
    state.counters["ratio"] = python > 0 ? ours / python : 0;
    fs::remove_all(folder);
}
// Manual time limits the result to the parsing loop that SetIterationTime reports.
BENCHMARK(BM_ReadTwentyCrashReportsBesidePython)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
