// Hot paths of the foundation library: building log lines, splitting exported logs, and the
// dictionary coders' two passes through JSON.

#include "PelwarnFoundation/Coders/CodableDictionary.hpp"
#include "PelwarnFoundation/Coders/DictionaryCoders.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace pelwarn;

// Configuration and call site are built before the loop, so the timed part is formatting alone.
// Debug is a level that prints file, line and function, which together with role, category and
// flow makes this a long form of the line.
void BM_LogLineFormat(benchmark::State& state) {
    AppLogger::Configuration configuration{"com.pelwarn.app", "agent", "main"};
    CallSite site{"Marivolt/PlayerCoordinator.cpp", "reconcile(bool)", 412};
    for (auto _ : state) {
        auto line = AppLogger::formatLine(
            AppLogger::LogLevel::debug, "Reconciling 3 displays after a wake-up", configuration,
            std::string_view("sync"), std::string_view("launch"), site, std::nullopt);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_LogLineFormat);

void BM_SplitExportedLog(benchmark::State& state) {
    std::string text;
    // Appending whole entries until the limit is reached means the text ends on a line break and
    // overshoots a million bytes by less than one entry. The escaped bytes are one four-byte UTF-8
    // character, so each line also holds non-ASCII text.
    while (text.size() < 1'000'000) {
        text += "2026-12-21T17:30:00.123456+0000 host Marivolt[4242]: [main] \xF0\x9F\x90\x9E "
                "[Sample.cpp:111] start() "
                "Retiring the old agent\n";
    }
    for (auto _ : state) {
        auto lines = AppLogger::splitExportedText(text);
        benchmark::DoNotOptimize(lines);
    }
    // Iterations are final only after the loop; multiplied by the text's size they give the
    // throughput in bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitExportedLog);

// Mixes strings, integers, doubles, 48 bytes of binary data and a nested array, so one map covers
// several value kinds.
AnyDictionary sampleMap(int entries) {
    AnyDictionary map;
    for (int i = 0; i < entries; ++i) {
        map["key" + std::to_string(i)] =
            AnyDictionary{{"name", "Wallpaper " + std::to_string(i)},
                          {"size", i * 1024},
                          {"ratio", i / 7.0},
                          {"thumbnail", platform::foundation::Data::fromString(std::string(48, 'x'))},
                          {"tags", AnyArray{"calm", "night", true}}};
    }
    return map;
}

void BM_CodableDictionaryRoundTrip(benchmark::State& state) {
    CodableDictionary value(sampleMap(static_cast<int>(state.range(0))));
    // Measured once outside the timing. Each round trip counts these bytes once, although it both
    // writes and reads them.
    size_t bytes = value.encodedBytes().size();
    for (auto _ : state) {
        auto back = CodableDictionary::fromJSON(value.toJSON());
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CodableDictionaryRoundTrip)->Arg(10)->Arg(1000);

void BM_DictionaryEncoder(benchmark::State& state) {
    AnyDictionary map = sampleMap(static_cast<int>(state.range(0)));
    // One encoder serves all iterations, so its construction is not timed.
    DictionaryEncoder encoder;
    for (auto _ : state) {
        auto out = encoder.encode(map);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DictionaryEncoder)->Arg(10)->Arg(1000);

} // namespace
