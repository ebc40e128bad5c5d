// The default catalog's seed on a fresh machine and at every later start: the first load into an
// empty local store (decode, digest checks, asset copies, one save per record) beside `cp -r` of
// the same folder, the copy alone that any loader has to make; and the start that finds the
// revision already loaded.

#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "Platform/cloud/CloudSeed.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::cloud::CloudSeed;

fs::path seed() {
    auto folder = marivolt::DefaultCatalog::seedFolder();
    if (!folder)
        throw std::runtime_error(
            "no default catalog seed beside the kit bundle; build MarivoltDefaultCatalog");
    return *folder;
}

CloudSeed::LoadResult loadInto(const fs::path& store) {
    return CloudSeed::load(seed(), store / "seed.sqlite", store / "seed.assets");
}

// An empty folder per iteration, made and removed outside the timed part.
constexpr int kIterations = 5;

void BM_SeedFirstLoad(benchmark::State& state) {
    std::vector<platform::foundation::TemporaryDirectory> stores(kIterations);
    std::size_t next = 0;
    for (auto _ : state) {
        auto result = loadInto(stores.at(next++).path());
        benchmark::DoNotOptimize(result);
        state.counters["records"] = static_cast<double>(result.saved);
    }
}
BENCHMARK(BM_SeedFirstLoad)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_SeedFolderCopiedByCp(benchmark::State& state) {
    std::vector<platform::foundation::TemporaryDirectory> stores(kIterations);
    std::size_t next = 0;
    for (auto _ : state) {
        platform::foundation::Process::Configuration copy;
        copy.executable = "/bin/cp";
        copy.arguments = {"-r", seed().string(), (stores.at(next++) / "copy").string()};
        auto result = platform::foundation::Process::run(copy);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SeedFolderCopiedByCp)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_SeedAlreadyLoaded(benchmark::State& state) {
    platform::foundation::TemporaryDirectory store;
    loadInto(store.path());
    for (auto _ : state) {
        auto result = loadInto(store.path());
        if (result.loaded)
            state.SkipWithError("the seed was loaded again");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SeedAlreadyLoaded)->Unit(benchmark::kMillisecond);

} // namespace
