// The helper check's digest of the agent executable: the first call hashes the whole file, the
// calls after it answer from the digest kept with the file's identity (FileDigestCache). Both are
// measured beside sha256sum hashing the same 256 MiB file in the same run, reported with their
// ratios (the review saw about 240 ms per call for the 285 MB agent before the digest was kept).
#include "Marivolt/AgentControl/FileDigestCache.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Executable {
    platform::foundation::TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "MarivoltWallpaper";
    Executable() {
        std::ofstream out(file, std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131);
        for (int i = 0; i < 256; ++i)
            out << chunk;
    }
};

const Executable& executable() {
    static const Executable e;
    return e;
}

// The outside tool's time for one hash of the file, in seconds.
double sha256sumSeconds() {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = "/usr/bin/sha256sum";
    configuration.arguments = {executable().file.string()};
    const auto start = std::chrono::steady_clock::now();
    const auto result = platform::foundation::Process::run(configuration);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result.termination.succeeded() ? seconds : 0;
}

void BM_HelperDigestBesideSha256sum(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    auto cache = std::make_unique<marivolt::FileDigestCache>();
    if (kept)
        cache->digest(executable().file);
    double total = 0;
    for (auto _ : state) {
        if (!kept)
            cache = std::make_unique<marivolt::FileDigestCache>();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cache->digest(executable().file));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double ours = total / static_cast<double>(state.iterations());
    const double tool = sha256sumSeconds();
    state.counters["ours_ms"] = ours * 1000;
    state.counters["sha256sum_ms"] = tool * 1000;
    state.counters["ratio"] = tool > 0 ? ours / tool : 0;
}
BENCHMARK(BM_HelperDigestBesideSha256sum)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
