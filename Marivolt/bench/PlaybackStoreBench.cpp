// Loading and saving through the playback store with a configuration of a well-used installation:
// six displays, each with a desktop and a Lock Screen queue of 1,000 wallpapers, a mirrored queue
// of 1,000, and 200 playlists of 200 wallpapers. Both processes load the whole record on every
// change of the suite, and the player manager saves on every committed edit, so these are the
// store's hot paths. Each save that changes something writes the suite file (through the
// platform's suite writer) and reads it back in the comparison of the next save.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"
#include "Platform/foundation/UserDefaultsSuiteFile.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using marivolt::PlaybackStore;
using marivolt::PlayerConfiguration;
using marivolt::PlayerQueue;
using marivolt::Playlist;
using marivolt::PlaylistItem;
using platform::foundation::UUID;

PlaylistItem wallpaper(int i) {
    PlaylistItem item;
    item.marivoltId = "wallpaper-" + std::to_string(i);
    item.title = "Wallpaper number " + std::to_string(i);
    item.url = "file:///home/user/.local/share/Marivolt/Library/" + item.marivoltId + ".mov";
    item.thumbnailUrl = "https://cdn.example.com/thumbnails/" + item.marivoltId + ".jpg";
    item.type = i % 5 == 0 ? marivolt::MarivoltType::shader() : marivolt::MarivoltType::video();
    item.appVersion = "3.2";
    item.checksum = "0123456789abcdef0123456789abcdef";
    item.duration = 30.5;
    return item;
}

PlayerQueue queueOf(int count, int offset) {
    PlayerQueue queue;
    for (int i = 0; i < count; ++i)
        queue.items.push_back(wallpaper(offset + i));
    queue.index = 7;
    queue.sourcePlaylistId = UUID();
    return queue;
}

PlayerConfiguration realisticConfiguration() {
    PlayerConfiguration configuration;
    configuration.mode = marivolt::DisplayMode::individual;
    configuration.playbackState = marivolt::PlaybackState::playing;
    configuration.mirrored = queueOf(1000, 0);
    for (int d = 0; d < 6; ++d) {
        UUID display;
        configuration.individual[display] = queueOf(1000, d * 1000);
        configuration.surfaces.lockScreens[display] = queueOf(1000, d * 1000 + 500);
        configuration.surfaces.seenDisplays.insert(display);
    }
    return configuration;
}

std::vector<Playlist> realisticPlaylists() {
    std::vector<Playlist> playlists;
    for (int p = 0; p < 200; ++p)
        playlists.push_back(Playlist::make("Playlist " + std::to_string(p), queueOf(200, p * 200).items));
    return playlists;
}

struct Fixture {
    platform::foundation::TemporaryDirectory folder{"marivolt-bench"};
    platform::foundation::UserDefaults suite{"bench.stores", folder / "bench.stores.plist"};
    PlaybackStore store{suite};
};

void BM_LoadConfiguration(benchmark::State& state) {
    Fixture f;
    f.store.save(realisticConfiguration());
    f.store.setPlaylists(realisticPlaylists());
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store.configuration());
}
BENCHMARK(BM_LoadConfiguration)->Unit(benchmark::kMillisecond);

// A load after a change of the record (the usual case: every reload follows a save): the new
// record is decoded and the new legacy value hashed. The save before each load is not timed.
void BM_LoadChangedConfiguration(benchmark::State& state) {
    Fixture f;
    f.store.setPlaylists(realisticPlaylists());
    PlayerConfiguration configuration = realisticConfiguration();
    f.store.save(configuration);
    for (auto _ : state) {
        state.PauseTiming();
        ++configuration.mirrored.index;
        f.store.save(configuration);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.store.configuration());
    }
}
BENCHMARK(BM_LoadChangedConfiguration)->Unit(benchmark::kMillisecond);

// The main thread as the application runs it: a run loop drives the main executor, so what a save
// leaves to the next turn (freeing the trees it replaced) runs in turn(), which times it.
class MainLoopTurns {
public:
    MainLoopTurns() {
        platform::core::MainExecutor::shared().setWakeUpHandler([] {});
    }
    ~MainLoopTurns() {
        platform::core::MainExecutor::shared().runUntilIdle();
        platform::core::MainExecutor::shared().setWakeUpHandler(nullptr);
    }
    MainLoopTurns(const MainLoopTurns&) = delete;
    MainLoopTurns& operator=(const MainLoopTurns&) = delete;
    double turn() {
        const auto start = std::chrono::steady_clock::now();
        platform::core::MainExecutor::shared().runPending();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

// A save that changes one queue's position: the usual edit (skipping to the next wallpaper), on the
// main thread of a running loop. The time is the save's (until it returns, the file replaced and
// observers told); the loop's next turn, which frees what the save replaced, is the counter
// next_turn_ms (mean). With the argument 0 no loop runs, and the save frees them itself.
void BM_SaveConfigurationChanged(benchmark::State& state) {
    Fixture f;
    std::optional<MainLoopTurns> running;
    if (state.range(0) != 0)
        running.emplace();
    MainLoopTurns* loop = running ? &*running : nullptr;
    f.store.setPlaylists(realisticPlaylists());
    PlayerConfiguration configuration = realisticConfiguration();
    f.store.save(configuration);
    double turns = 0;
    for (auto _ : state) {
        ++configuration.individual.begin()->second.index;
        f.store.save(configuration);
        if (loop) {
            state.PauseTiming();
            turns += loop->turn();
            state.ResumeTiming();
        }
    }
    state.counters["suite_bytes"] = static_cast<double>(std::filesystem::file_size(f.suite.file()));
    state.counters["next_turn_ms"] =
        turns / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_SaveConfigurationChanged)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A save that changes nothing: only the comparisons with the suite, no write.
void BM_SaveConfigurationUnchanged(benchmark::State& state) {
    Fixture f;
    f.store.setPlaylists(realisticPlaylists());
    const PlayerConfiguration configuration = realisticConfiguration();
    f.store.save(configuration);
    for (auto _ : state)
        f.store.save(configuration);
}
BENCHMARK(BM_SaveConfigurationUnchanged)->Unit(benchmark::kMillisecond);

void BM_LoadPlaylists(benchmark::State& state) {
    Fixture f;
    f.store.save(realisticConfiguration());
    f.store.setPlaylists(realisticPlaylists());
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store.playlists());
}
BENCHMARK(BM_LoadPlaylists)->Unit(benchmark::kMillisecond);

// Renaming one playlist: the current key, the legacy key and the fingerprint all change.
void BM_SavePlaylistsChanged(benchmark::State& state) {
    Fixture f;
    f.store.save(realisticConfiguration());
    auto playlists = realisticPlaylists();
    f.store.setPlaylists(playlists);
    int round = 0;
    for (auto _ : state) {
        playlists.front().name = "Renamed " + std::to_string(++round);
        f.store.setPlaylists(playlists);
    }
}
BENCHMARK(BM_SavePlaylistsChanged)->Unit(benchmark::kMillisecond);

// The fingerprint of the legacy configuration, computed on every load that does not find it
// unchanged and on every save.
void BM_LegacyFingerprint(benchmark::State& state) {
    const auto legacy =
        platform::foundation::jsonToPropertyList(realisticConfiguration().legacyProjection().toJSON());
    for (auto _ : state)
        benchmark::DoNotOptimize(PlaybackStore::fingerprint(legacy));
}
BENCHMARK(BM_LegacyFingerprint)->Unit(benchmark::kMillisecond);

} // namespace

// The whole suite file of this installation written and read by the platform's suite coder: every
// save that changes something writes it, and the other process reads it back.
void BM_EncodeSuiteFile(benchmark::State& state) {
    Fixture f;
    f.store.save(realisticConfiguration());
    f.store.setPlaylists(realisticPlaylists());
    const auto contents = f.suite.persistentDomain();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::foundation::encodeSuiteFile(contents));
}
BENCHMARK(BM_EncodeSuiteFile)->Unit(benchmark::kMillisecond);

// The write after a change of the configuration alone (one queue's position), as a save makes it:
// the values unchanged since the previous file (the surfaces and the playlists) are copied from it
// whole; in the configuration's two keys, the records made from the previous ones share the
// unchanged queues and items, which are copied from the previous file too (with the argument 0,
// their places in it are not given, so the two values are walked whole).
void BM_EncodeSuiteFileAfterChange(benchmark::State& state) {
    Fixture f;
    PlayerConfiguration configuration = realisticConfiguration();
    f.store.save(configuration);
    f.store.setPlaylists(realisticPlaylists());
    platform::foundation::UserDefaultsValues before;
    for (const auto& [key, value] : f.suite.persistentDomain())
        before.emplace(key, platform::foundation::UserDefaultsValue(value));
    platform::foundation::SuiteFileSharedObjects places;
    const auto previous =
        *platform::foundation::SuiteFile::open(std::make_shared<const platform::foundation::Data>(
            platform::foundation::encodeSuiteFile(before, &places)));
    const PlayerConfiguration previousConfiguration = configuration;
    ++configuration.mirrored.index;
    auto after = before;
    after["playerConfiguration2"] = platform::foundation::UserDefaultsValue(
        configuration.toPropertyList(previousConfiguration, *before["playerConfiguration2"]));
    after["playerConfiguration"] =
        platform::foundation::UserDefaultsValue(configuration.legacyProjection().toPropertyList(
            previousConfiguration.legacyProjection(), *before["playerConfiguration"]));
    const bool placed = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::foundation::encodeSuiteFile(after, previous, before, placed ? &places : nullptr));
}
BENCHMARK(BM_EncodeSuiteFileAfterChange)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DecodeSuiteFile(benchmark::State& state) {
    Fixture f;
    f.store.save(realisticConfiguration());
    f.store.setPlaylists(realisticPlaylists());
    const auto bytes = platform::foundation::encodeSuiteFile(f.suite.persistentDomain());
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::foundation::decodeSuiteFile(bytes));
}
BENCHMARK(BM_DecodeSuiteFile)->Unit(benchmark::kMillisecond);

// The other process's load after a change: the suite file is replaced (as the saving process
// replaces it), and the load reads and decodes the whole file before the record. Replacing the
// file is not timed.
void BM_AgentLoadAfterChange(benchmark::State& state) {
    Fixture f;
    f.store.setPlaylists(realisticPlaylists());
    PlayerConfiguration configuration = realisticConfiguration();
    f.store.save(configuration);
    const auto agentFile = f.folder / "agent.stores.plist";
    PlaybackStore agent{platform::foundation::UserDefaults("agent.stores", agentFile)};
    // The first load reads everything; the loads timed are those after a change.
    platform::foundation::writeFileAtomically(agentFile, platform::foundation::readFile(f.suite.file()));
    benchmark::DoNotOptimize(agent.configuration());
    for (auto _ : state) {
        state.PauseTiming();
        ++configuration.mirrored.index;
        f.store.save(configuration);
        platform::foundation::writeFileAtomically(agentFile, platform::foundation::readFile(f.suite.file()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(agent.configuration());
    }
}
BENCHMARK(BM_AgentLoadAfterChange)->Unit(benchmark::kMillisecond);

// ---- beside outside tools, in one run ----------------------------------------------------------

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

platform::foundation::Process::Result runTool(std::vector<std::string> argv) {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = argv.front();
    configuration.arguments.assign(argv.begin() + 1, argv.end());
    return platform::foundation::Process::run(configuration);
}

// The store's load (as the other process loads after a change) and save of a change beside
// Python's plistlib and json doing the same on a copy of the same suite file
// (bench/store_reference.py). Counters in milliseconds (medians) and the ratios Python / ours.
void BM_StoreBesidePython(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/python3")) {
        state.SkipWithError("no /usr/bin/python3");
        return;
    }
    constexpr int rounds = 5;
    for (auto _ : state) {
        Fixture f;
        f.store.setPlaylists(realisticPlaylists());
        PlayerConfiguration configuration = realisticConfiguration();
        f.store.save(configuration);
        const auto agentFile = f.folder / "agent.stores.plist";
        PlaybackStore agent{platform::foundation::UserDefaults("agent.stores", agentFile)};
        const auto pythonFile = f.folder / "python.stores.plist";
        platform::foundation::writeFileAtomically(pythonFile, platform::foundation::readFile(f.suite.file()));

        // The saves run as on the application's main thread (see MainLoopTurns); each loop turn
        // after one, outside its time, frees what it replaced.
        MainLoopTurns loop;
        std::vector<double> saves, turns;
        for (int i = 0; i < rounds; ++i) {
            saves.push_back(medianMilliseconds(1, [&] {
                ++configuration.individual.begin()->second.index;
                f.store.save(configuration);
            }));
            turns.push_back(loop.turn());
        }
        std::sort(saves.begin(), saves.end());
        std::sort(turns.begin(), turns.end());
        const double save = saves[saves.size() / 2];
        state.counters["save_next_turn_ms"] = turns[turns.size() / 2];
        std::vector<double> loads;
        for (int i = 0; i < rounds; ++i) {
            // Each load follows a change, as the script's loads do.
            ++configuration.individual.begin()->second.index;
            f.store.save(configuration);
            platform::foundation::writeFileAtomically(agentFile,
                                                      platform::foundation::readFile(f.suite.file()));
            loads.push_back(medianMilliseconds(1, [&] { benchmark::DoNotOptimize(agent.configuration()); }));
        }
        std::sort(loads.begin(), loads.end());
        const double load = loads[loads.size() / 2];

        const auto python =
            runTool({"/usr/bin/python3", MARIVOLT_SOURCE_DIR "/Marivolt/bench/store_reference.py",
                     pythonFile.string(), std::to_string(rounds)});
        double pythonLoad = 0, pythonSave = 0;
        if (std::sscanf(python.output.c_str(), "load_ms %lf save_ms %lf", &pythonLoad, &pythonSave) != 2) {
            state.SkipWithError(("the Python reference failed: " + python.output + python.error).c_str());
            return;
        }
        state.counters["load_ms"] = load;
        state.counters["python_load_ms"] = pythonLoad;
        state.counters["load_ratio"] = pythonLoad / load;
        state.counters["save_ms"] = save;
        state.counters["python_save_ms"] = pythonSave;
        state.counters["save_ratio"] = pythonSave / save;
    }
}
BENCHMARK(BM_StoreBesidePython)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reading and writing the whole suite file beside plistutil converting the same file from binary
// to binary (one process per conversion, so its start is included; it is measured bare too).
void BM_SuiteFileBesidePlistutil(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/plistutil")) {
        state.SkipWithError("no /usr/bin/plistutil (Debian's libplist-utils)");
        return;
    }
    constexpr int rounds = 5;
    for (auto _ : state) {
        Fixture f;
        f.store.save(realisticConfiguration());
        f.store.setPlaylists(realisticPlaylists());
        const auto file = f.suite.file();
        const auto out = f.folder / "converted.plist";
        const double ours = medianMilliseconds(rounds, [&] {
            const auto bytes = platform::foundation::readFile(file);
            const auto root = platform::foundation::decodeSuiteFile(bytes);
            platform::foundation::writeFileAtomically(out, platform::foundation::encodeSuiteFile(root));
        });
        const double tool = medianMilliseconds(rounds, [&] {
            runTool({"/usr/bin/plistutil", "-i", file.string(), "-o", out.string(), "-f", "bin"});
        });
        const double start = medianMilliseconds(rounds, [&] { runTool({"/usr/bin/plistutil", "-v"}); });
        state.counters["ours_ms"] = ours;
        state.counters["plistutil_ms"] = tool;
        state.counters["plistutil_start_ms"] = start;
        state.counters["ratio"] = (tool - start) / ours;
    }
}
BENCHMARK(BM_SuiteFileBesidePlistutil)->Iterations(1)->Unit(benchmark::kMillisecond);

// The replacement of the suite file that ends every save of a change (written to a temporary file,
// synced, renamed over the suite file) beside `cp` of the same bytes followed by `sync -f` of the
// copy, and beside the same write without the sync. Counters in milliseconds (medians); the tools'
// process starts are measured bare and taken off.
void BM_SuiteFileReplaceBesideCp(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/cp") || !std::filesystem::exists("/usr/bin/sync")) {
        state.SkipWithError("no /usr/bin/cp or /usr/bin/sync");
        return;
    }
    constexpr int rounds = 7;
    for (auto _ : state) {
        Fixture f;
        f.store.save(realisticConfiguration());
        f.store.setPlaylists(realisticPlaylists());
        const auto bytes = platform::foundation::readFile(f.suite.file());
        platform::foundation::UserDefaultsSuiteFile file(f.folder / "replaced.plist");
        const double replace = medianMilliseconds(rounds, [&] {
            auto lock = file.lockExclusive();
            file.replace(bytes, lock);
        });
        // The same write and rename without the sync.
        const auto unsynced = f.folder / "unsynced.plist";
        const auto temporary = f.folder / "unsynced.plist.tmp";
        const double write = medianMilliseconds(rounds, [&] {
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                return;
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
            ::rename(temporary.c_str(), unsynced.c_str());
        });
        const auto copy = f.folder / "copied.plist";
        const double cpSync = medianMilliseconds(rounds, [&] {
            runTool({"/usr/bin/cp", f.suite.file().string(), copy.string()});
            runTool({"/usr/bin/sync", "-f", copy.string()});
        });
        const double cp = medianMilliseconds(rounds, [&] {
            runTool({"/usr/bin/cp", f.suite.file().string(), copy.string()});
        });
        const double start = medianMilliseconds(rounds, [&] { runTool({"/usr/bin/cp", "--version"}); });
        state.counters["suite_bytes"] = static_cast<double>(bytes.size());
        state.counters["replace_ms"] = replace;
        state.counters["write_unsynced_ms"] = write;
        state.counters["cp_sync_ms"] = cpSync - 2 * start;
        state.counters["cp_ms"] = cp - start;
        state.counters["ratio"] = (cpSync - 2 * start) / replace;
    }
}
BENCHMARK(BM_SuiteFileReplaceBesideCp)->Iterations(1)->Unit(benchmark::kMillisecond);
