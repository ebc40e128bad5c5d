// Hot paths of the value types: JSON parsing and writing, property-list coding and SHA-256,
// with the outside tool (sha256sum) or the library's own writer beside them for comparison.
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <fstream>

using namespace platform::foundation;

namespace {

// About a megabyte of records shaped like catalog entries.
Json sampleDocument() {
    // Values depend on the index so that entries differ: loops cycles through 0 to 6, favorite is
    // true for every third item (1334 of 4000), and duration runs from 12.5 to 4011.5.
    Json items = Json::array();
    for (int i = 0; i < 4000; ++i) {
        Json item = Json::object();
        json::set(item, "identifier", UUID());
        json::set(item, "title", std::string("Wallpaper number ") + std::to_string(i));
        json::set(item, "fileURL",
                  std::string("https://cdn.example.com/media/") + std::to_string(i) + ".mp4");
        json::set(item, "duration", 12.5 + i);
        json::set(item, "loops", i % 7);
        json::set(item, "favorite", i % 3 == 0);
        json::set(item, "created", Date(700000000.0 + i));
        items.push_back(std::move(item));
    }
    return Json{{"version", 8}, {"items", items}};
}

const Json& document() {
    // Built on the first call and then shared, so the benchmarks here work on the same document.
    static const Json d = sampleDocument();
    return d;
}

void JsonParse(benchmark::State& state) {
    // The text is made before the loop, so only parsing is timed; throughput counts bytes of input
    // text.
    const std::string text = writeJson(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJson(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JsonParse);

void JsonWriteCompact(benchmark::State& state) {
    // Kept outside the loop because each text is gone by the end of its iteration, while the byte
    // count is needed afterwards.
    std::size_t size = 0;
    for (auto _ : state) {
        const auto text = writeJson(document());
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(JsonWriteCompact);

// Reports time only; compare it with JsonWriteCompact to see what sorting the keys costs.
void JsonWriteSortedKeys(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(writeJson(document(), {.sortedKeys = true}));
}
BENCHMARK(JsonWriteSortedKeys);

// The library's own writer, for comparison with ours.
void JsonWriteLibraryDump(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(document().dump());
}
BENCHMARK(JsonWriteLibraryDump);

void PropertyListWrite(benchmark::State& state) {
    const PropertyList value = jsonToPropertyList(document());
    // The Arg values registered below are the enum's own numbers, cast to int there and back here,
    // so each format runs as its own benchmark.
    const auto format = static_cast<PropertyListFormat>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(writePropertyList(value, format));
}
BENCHMARK(PropertyListWrite)
    ->Arg(static_cast<int>(PropertyListFormat::Binary))
    ->Arg(static_cast<int>(PropertyListFormat::XML))
    ->Unit(benchmark::kMillisecond);

void PropertyListRead(benchmark::State& state) {
    const auto format = static_cast<PropertyListFormat>(state.range(0));
    // Encoding happens before the loop. Throughput is per encoded byte, so the two formats divide
    // by different sizes; compare their times rather than their rates.
    const Data bytes = writePropertyList(jsonToPropertyList(document()), format);
    for (auto _ : state)
        benchmark::DoNotOptimize(readPropertyList(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(PropertyListRead)
    ->Arg(static_cast<int>(PropertyListFormat::Binary))
    ->Arg(static_cast<int>(PropertyListFormat::XML))
    ->Unit(benchmark::kMillisecond);

// dir must stay declared before path, which is built from it. The constructor writes a 1 MiB chunk
// 64 times, giving 64 MiB.
struct HashFile {
    TemporaryDirectory dir{"sha-bench"};
    std::filesystem::path path = dir / "blob";
    HashFile() {
        std::ofstream out(path, std::ios::binary);
        std::string chunk(1 << 20, '\0');
        // Each byte is the low eight bits of i * 31, so i = 9 gives 279 - 256 = 23, and the
        // pattern repeats every 256 bytes.
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 31);
        for (int i = 0; i < 64; ++i)
            out << chunk;
    }
};

const HashFile& hashFile() {
    // One static instance serves both hashing benchmarks, so they read the same file and it is
    // written once.
    static const HashFile f;
    return f;
}

void Sha256File64MiB(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Sha256::hashFile(hashFile().path));
    state.SetBytesProcessed(state.iterations() * (std::int64_t{64} << 20));
}
BENCHMARK(Sha256File64MiB)->Unit(benchmark::kMillisecond);

// Each iteration starts a new process, so the figure includes start-up as well as hashing.
void Sha256sumTool64MiB(benchmark::State& state) {
    Process::Configuration c;
    c.executable = "/usr/bin/sha256sum";
    c.arguments = {hashFile().path.string()};
    for (auto _ : state)
        benchmark::DoNotOptimize(Process::run(c));
    state.SetBytesProcessed(state.iterations() * (std::int64_t{64} << 20));
}
// Wall-clock time is needed because the work happens in a child process, whose CPU time is not
// counted for the benchmark's own thread.
BENCHMARK(Sha256sumTool64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
