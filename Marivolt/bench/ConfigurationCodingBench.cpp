// Reading and writing the stored configuration records. Both processes decode the configuration
// and its surface settings on every change of the shared suite, so this is the model's hot path.
// The plain JSON parse of the same text is measured alongside as the floor.
#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Marivolt/Model/RecordJsonText.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using marivolt::PlayerConfiguration;
using marivolt::PlayerQueue;
using marivolt::PlaylistItem;
using platform::foundation::UUID;

// Every item gets its own id, title and URLs from the index, while version, checksum and duration
// are the same in all of them. A count of 2 gives wallpaper-0 and wallpaper-1; a count of 0 gives
// an empty queue that still has a source playlist id.
PlayerQueue bigQueue(int count) {
    PlayerQueue queue;
    for (int i = 0; i < count; ++i) {
        PlaylistItem item;
        item.marivoltId = "wallpaper-" + std::to_string(i);
        item.title = "Wallpaper number " + std::to_string(i);
        // Both URLs are built from marivoltId, so the id has to be assigned before them.
        item.url = "file:///home/user/.local/share/Marivolt/Library/" + item.marivoltId + ".mov";
        item.thumbnailUrl = "https://cdn.example.com/thumbnails/" + item.marivoltId + ".jpg";
        item.appVersion = "3.2";
        item.checksum = "0123456789abcdef0123456789abcdef";
        item.duration = 30.5;
        queue.items.push_back(std::move(item));
    }
    queue.sourcePlaylistId = UUID();
    return queue;
}

// The argument sizes each queue, not the whole record. There is one mirrored queue plus an
// individual and a Lock Screen queue for each of three displays, seven in all, so 10 means 70
// items and 200 means 1,400.
PlayerConfiguration sample(int itemsPerQueue) {
    PlayerConfiguration configuration;
    configuration.mode = marivolt::DisplayMode::individual;
    configuration.mirrored = bigQueue(itemsPerQueue);
    for (int d = 0; d < 3; ++d) {
        // One id keys the individual queue, the Lock Screen queue, the desktop slot and the seen
        // set, so all four describe the same display. The record has three displays only as long
        // as each id made here is different.
        UUID display;
        configuration.individual[display] = bigQueue(itemsPerQueue);
        configuration.surfaces.lockScreens[display] = bigQueue(itemsPerQueue);
        configuration.surfaces.slots[{display, marivolt::SlotRole::desktop}] = {false, "still.heic"};
        configuration.surfaces.seenDisplays.insert(display);
    }
    return configuration;
}

// Both texts are written before the loop, so only parsing and building the records are timed. The
// surface settings are a text of their own and are assigned into the record after it has been
// decoded.
void BM_DecodeConfiguration(benchmark::State& state) {
    PlayerConfiguration configuration = sample(static_cast<int>(state.range(0)));
    const std::string configurationText = platform::foundation::writeJson(configuration.toJSON());
    const std::string surfacesText = platform::foundation::writeJson(configuration.surfaces.toJSON());
    for (auto _ : state) {
        auto read = PlayerConfiguration::fromJSON(platform::foundation::parseJson(configurationText));
        read.surfaces = marivolt::SurfaceSettings::fromJSON(platform::foundation::parseJson(surfacesText));
        benchmark::DoNotOptimize(read);
    }
    // Each iteration reads both texts, so both sizes count. BM_ParseJsonOnly uses the same
    // formula, which makes the two byte rates directly comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(configurationText.size() + surfacesText.size()));
}
BENCHMARK(BM_DecodeConfiguration)->Arg(10)->Arg(200);

// Takes the same steps as BM_DecodeConfiguration but stops at the parsed values. At equal
// arguments, the difference between the two times is roughly the cost of turning those values into
// records.
void BM_ParseJsonOnly(benchmark::State& state) {
    PlayerConfiguration configuration = sample(static_cast<int>(state.range(0)));
    const std::string configurationText = platform::foundation::writeJson(configuration.toJSON());
    const std::string surfacesText = platform::foundation::writeJson(configuration.surfaces.toJSON());
    for (auto _ : state) {
        auto a = platform::foundation::parseJson(configurationText);
        auto b = platform::foundation::parseJson(surfacesText);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(configurationText.size() + surfacesText.size()));
}
BENCHMARK(BM_ParseJsonOnly)->Arg(10)->Arg(200);

// Times building the JSON values only. writeJson is not called here, so the cost of producing text
// is not part of the result.
void BM_EncodeConfiguration(benchmark::State& state) {
    PlayerConfiguration configuration = sample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto json = configuration.toJSON();
        auto surfaces = configuration.surfaces.toJSON();
        benchmark::DoNotOptimize(json);
        benchmark::DoNotOptimize(surfaces);
    }
}
BENCHMARK(BM_EncodeConfiguration)->Arg(10)->Arg(200);

void BM_ResolveSurfaces(benchmark::State& state) {
    PlayerConfiguration configuration = sample(10);
    PlayerConfiguration::DisplayList displays;
    for (const auto& [display, queue] : configuration.individual)
        displays.push_back(display);
    // Links each display to the one before it: the second to the first, the third to the second,
    // so the last one is two links away from the first. Starting at 1 leaves the first display
    // without a link and keeps i - 1 from wrapping below zero.
    for (std::size_t i = 1; i < displays.size(); ++i)
        configuration.surfaces.desktopSameAs[displays[i]] = displays[i - 1];
    for (auto _ : state) {
        auto playing = configuration.playingSurfaces(displays);
        auto summary = configuration.surfaceSummary(displays, std::nullopt);
        benchmark::DoNotOptimize(playing);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_ResolveSurfaces);

} // namespace

namespace {

// Times each call on its own and returns the middle time, so a few slow rounds do not shift the
// result as they would a mean. With 21 rounds it takes sorted index 10, with ten times on either
// side; an even count takes the upper of the two middle ones. At least one round is required,
// since the result is read from the list of times.
template <class F> double medianMilliseconds(int rounds, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// JSON decoding and encoding of the 200-item configuration (record and surfaces, one text) beside
// nlohmann's own parser and writer and beside Python's json (bench/json_reference.py), in one run.
// Ours decodes into the records and encodes from them; the others only parse and write the text.
// The stores' own path (the property lists kept in the suite, straight to and from the records)
// is measured beside them.
void BM_ConfigurationJsonBesideReferences(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/python3")) {
        state.SkipWithError("no /usr/bin/python3");
        return;
    }
    // An odd count, so the median is a time that has equally many on both sides.
    constexpr int rounds = 21;
    for (auto _ : state) {
        const PlayerConfiguration configuration = sample(200);
        platform::foundation::Json both = platform::foundation::Json::object();
        both["configuration"] = configuration.toJSON();
        both["surfaces"] = configuration.surfaces.toJSON();
        const std::string text = platform::foundation::writeJson(both);

        const double decode = medianMilliseconds(rounds, [&] {
            const auto json = platform::foundation::parseJson(text);
            auto read = PlayerConfiguration::fromJSON(json["configuration"]);
            read.surfaces = marivolt::SurfaceSettings::fromJSON(json["surfaces"]);
            benchmark::DoNotOptimize(read);
        });
        // The records' text written straight (the same bytes, which the bench checks), and the
        // way through `Json` values for comparison.
        const auto writeBoth = [&] {
            // The key order has to match the text written from `both`, because the two are
            // compared byte for byte below.
            platform::foundation::JsonTextWriter out;
            out.beginObject();
            out.key("configuration");
            marivolt::writeJSON(out, configuration);
            out.key("surfaces");
            marivolt::writeJSON(out, configuration.surfaces);
            out.endObject();
            return out.take();
        };
        // Checked before any encoding is timed, so a writer that is quick because it produces
        // something else never gets a figure.
        if (writeBoth() != text) {
            state.SkipWithError("the records' text differs from the text of their JSON values");
            return;
        }
        const double encode = medianMilliseconds(rounds, [&] { benchmark::DoNotOptimize(writeBoth()); });
        const double encodeThroughJson = medianMilliseconds(rounds, [&] {
            platform::foundation::Json out = platform::foundation::Json::object();
            out["configuration"] = configuration.toJSON();
            out["surfaces"] = configuration.surfaces.toJSON();
            benchmark::DoNotOptimize(platform::foundation::writeJson(out));
        });
        const double nlohmannDecode =
            medianMilliseconds(rounds, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
        // Parsed once outside the timer, so the nlohmann encode figure covers dump() alone.
        const nlohmann::json parsed = nlohmann::json::parse(text);
        const double nlohmannEncode =
            medianMilliseconds(rounds, [&] { benchmark::DoNotOptimize(parsed.dump()); });

        platform::foundation::TemporaryDirectory folder("marivolt-json-bench");
        const auto file = folder / "configuration.json";
        platform::foundation::writeFileAtomically(file, platform::foundation::Data::fromString(text));
        platform::foundation::Process::Configuration python;
        python.executable = "/usr/bin/python3";
        // The source directory macro has to expand to a string literal, since it is joined to the
        // script's path at compile time. The script also receives the round count used here.
        python.arguments = {MARIVOLT_SOURCE_DIR "/Marivolt/bench/json_reference.py", file.string(),
                            std::to_string(rounds)};
        const auto result = platform::foundation::Process::run(python);
        double pythonDecode = 0, pythonEncode = 0;
        // sscanf returns 2 only when both numbers were read, so a missing interpreter module or a
        // changed output format ends here with the script's output and errors in the message.
        if (std::sscanf(result.output.c_str(), "decode_ms %lf encode_ms %lf", &pythonDecode, &pythonEncode) !=
            2) {
            state.SkipWithError(("the Python reference failed: " + result.output + result.error).c_str());
            return;
        }
        // The stores' own path: the stored property lists straight to the records and back.
        const auto storedConfiguration = configuration.toPropertyList();
        // Converted once before timing. The stored decode therefore starts from values in memory
        // and involves no JSON text, unlike decode_ms.
        const auto storedSurfaces = configuration.surfaces.toPropertyList();
        const double storedDecode = medianMilliseconds(rounds, [&] {
            auto read = PlayerConfiguration::fromJSON(storedConfiguration);
            read.surfaces = marivolt::SurfaceSettings::fromJSON(storedSurfaces);
            benchmark::DoNotOptimize(read);
        });
        const double storedEncode = medianMilliseconds(rounds, [&] {
            benchmark::DoNotOptimize(configuration.toPropertyList());
            benchmark::DoNotOptimize(configuration.surfaces.toPropertyList());
        });
        // The counters are set after the last early return, so a skipped run reports none of them.
        state.counters["stored_decode_ms"] = storedDecode;
        state.counters["stored_encode_ms"] = storedEncode;
        state.counters["bytes"] = static_cast<double>(text.size());
        state.counters["decode_ms"] = decode;
        state.counters["nlohmann_decode_ms"] = nlohmannDecode;
        state.counters["python_decode_ms"] = pythonDecode;
        state.counters["encode_ms"] = encode;
        state.counters["encode_through_json_ms"] = encodeThroughJson;
        // Below 1 means the records are encoded in less time than nlohmann needs: 6 ms against 8
        // ms gives 0.75.
        state.counters["encode_vs_nlohmann"] = encode / nlohmannEncode;
        state.counters["nlohmann_encode_ms"] = nlohmannEncode;
        state.counters["python_encode_ms"] = pythonEncode;
    }
}
// One iteration is enough because each measurement already repeats itself and reports a median.
// The benchmark's own time spans the whole comparison, setup included; the counters hold the
// results.
BENCHMARK(BM_ConfigurationJsonBesideReferences)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
