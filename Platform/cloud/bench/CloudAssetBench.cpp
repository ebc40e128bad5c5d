// A 256 MiB asset fetched over loopback from a record server: through the client engine (a record
// fetch, the download into the fetch folder, the size and digest check) beside the curl tool
// writing the same asset address to a file. One run of this executable gives both figures; the
// ratio of their throughputs is what the README records.
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace platform::cloud;

namespace {

constexpr std::size_t kAssetBytes = 256u * 1024 * 1024;
constexpr const char* kContainer = "bench.assets";

struct AssetFixture {
    platform::foundation::TemporaryDirectory folder{"cloud-asset-bench"};
    std::unique_ptr<cloudtest::ServerProcess> server;
    std::shared_ptr<Container> client;
    std::string digest;

    AssetFixture() {
        server = std::make_unique<cloudtest::ServerProcess>(
            folder / "server", "_localUser", std::vector<std::string>{"--container", kContainer});
        ContainerSettings settings;
        settings.serverURL = server->url();
        settings.folder = folder / "client";
        settings.tokenFile = settings.folder / "no-token.json";
        client = Container::make(kContainer, settings);
        // Bytes that do not compress: a simple generator's output.
        const auto file = folder / "asset.bin";
        {
            std::ofstream out(file, std::ios::binary);
            std::vector<std::uint64_t> block(1 << 16);
            std::uint64_t state = 0x9E3779B97F4A7C15ull;
            for (std::size_t written = 0; written < kAssetBytes; written += block.size() * 8) {
                for (auto& word : block) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    word = state;
                }
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size() * 8));
            }
        }
        digest = platform::foundation::Sha256::hashFile(file).hexString();
        auto record = Record::make("Asset", RecordID("big"));
        record->setValue("resource", Asset(file));
        client->publicCloudDatabase().save(*record);
        std::filesystem::remove(file);
    }

    std::string assetURL() const { return server->url() + "/v1/" + kContainer + "/assets/" + digest; }
};

AssetFixture& assets() {
    static AssetFixture shared;
    return shared;
}

// The record fetch hands out the whole file, checked; it is removed again after each pass.
void BM_FetchAssetClientEngine(benchmark::State& state) {
    auto& shared = assets();
    for (auto _ : state) {
        auto results = shared.client->publicCloudDatabase().records({RecordID("big")});
        const auto& record = results.at(0).second.record;
        if (!record) {
            state.SkipWithError("the fetch failed");
            break;
        }
        const auto file = record->valueForKey("resource")->asset()->fileURL;
        if (std::filesystem::file_size(file) != kAssetBytes)
            state.SkipWithError("the file is not whole");
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAssetBytes));
}
BENCHMARK(BM_FetchAssetClientEngine)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// curl writing the same address to a file (its process start is part of the time).
void BM_FetchAssetCurl(benchmark::State& state) {
    auto& shared = assets();
    const auto file = shared.folder / "curl.bin";
    platform::foundation::Process::Configuration configuration;
    configuration.executable = "/usr/bin/curl";
    configuration.arguments = {"-s", "-f", "-o", file.string(), shared.assetURL()};
    for (auto _ : state) {
        auto result = platform::foundation::Process::run(configuration);
        if (!result.termination.succeeded() || std::filesystem::file_size(file) != kAssetBytes)
            state.SkipWithError("curl failed");
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAssetBytes));
}
BENCHMARK(BM_FetchAssetCurl)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
