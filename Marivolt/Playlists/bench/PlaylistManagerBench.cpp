// One playlist edit in a well-used installation: 200 playlists of 200 wallpapers and six
// displays whose desktop and Lock Screen queues play playlists. addItem loads the list, saves it
// (writing the suite file), republishes it and reconciles every playing queue, so it is the
// playlist manager's whole hot path. Beside it, Python's plistlib reads and writes a copy of the
// same suite file doing the same edit (bench/playlists_reference.py).
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

using namespace marivolt;
using platform::foundation::UUID;

// The number goes into the identifier, title and both addresses, so different numbers give
// wallpapers that the manager's uniqueness rule keeps apart. Checksum and duration are the same
// for every item.
PlaylistItem wallpaper(int i) {
    PlaylistItem item;
    item.marivoltId = "wallpaper-" + std::to_string(i);
    item.title = "Wallpaper number " + std::to_string(i);
    item.url = "file:///home/user/.local/share/Marivolt/Library/" + item.marivoltId + ".mov";
    item.thumbnailUrl = "https://cdn.example.com/thumbnails/" + item.marivoltId + ".jpg";
    item.appVersion = "3.2";
    item.checksum = "0123456789abcdef0123456789abcdef";
    item.duration = 30.5;
    return item;
}

// The members initialise in declaration order, each built from the one before, so their order
// matters. They are destroyed in reverse, which leaves the temporary folder until after the suite
// and store that work inside it.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"marivolt-playlists-bench"};
    std::filesystem::path file = folder.path() / "bench.playlists.plist";
    platform::foundation::UserDefaults suite{"bench.playlists", file};
    PlaybackStore store{suite};
    std::vector<Playlist> playlists;

    Fixture() {
        for (int p = 0; p < 200; ++p) {
            std::vector<PlaylistItem> items;
            // Playlist p gets numbers p * 200 to p * 200 + 199: playlist 3 holds 600 to 799. No
            // wallpaper is in two playlists, and the highest number used is 39,999.
            for (int i = 0; i < 200; ++i)
                items.push_back(wallpaper(p * 200 + i));
            playlists.push_back(Playlist::make("Playlist " + std::to_string(p), items));
        }
        store.setPlaylists(playlists);
        PlayerConfiguration configuration;
        // The desktop queues below are per display, and those are the ones kept in line in
        // individual mode; mirrored mode would use the mirrored queue instead.
        configuration.mode = DisplayMode::individual;
        configuration.playbackState = PlaybackState::playing;
        // Display d plays playlist d on its desktop and playlist d + 6 on its Lock Screen.
        // Playlist 0, which the benchmarks edit, is therefore the source of a playing queue, so an
        // edit has a queue to merge into.
        for (int d = 0; d < 6; ++d) {
            UUID display;
            PlayerQueue desktop;
            desktop.items = playlists[d].items;
            desktop.index = 17;
            desktop.sourcePlaylistId = playlists[d].id;
            // The copy keeps index 17, which stays in range because the items put in its place
            // also number 200.
            PlayerQueue lock = desktop;
            lock.sourcePlaylistId = playlists[d + 6].id;
            lock.items = playlists[d + 6].items;
            configuration.individual[display] = desktop;
            configuration.surfaces.lockScreens[display] = lock;
        }
        configuration.individual.begin()->second.sourcePlaylistId = playlists[0].id;
        store.save(configuration);
    }

    // The null player and the empty tracker replace the defaults, which would reach the shared
    // player and real analytics. The random source and the clock keep their defaults.
    std::shared_ptr<PlaylistManager> manager() {
        PlaylistManager::Environment env;
        env.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        env.track = [](MarivoltEvent, const std::optional<MarivoltEventProperties>&) {};
        return PlaylistManager::make(suite, folder.path() / "Artwork", false, std::move(env));
    }
};

// Returns the middle of the sorted times, so one slow round does not shift the result: with 9
// rounds it is times[4], the fifth smallest. Needs at least one round. The round number is passed
// to f so that each round can make a different edit.
template <class F> double medianMilliseconds(int rounds, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f(i);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_AddItem(benchmark::State& state) {
    Fixture f;
    auto manager = f.manager();
    const auto id = f.playlists[0].id;
    int n = 0;
    for (auto _ : state) {
        // Numbers from 1,000,000 up lie above the fixture's, so each item is new. A repeated one
        // would be dropped as a duplicate and leave the list unchanged, and persist() writes only
        // a changed list. The playlist grows by one item per iteration.
        manager->addItem(wallpaper(1'000'000 + n++), id);
        state.PauseTiming();
        // Work the edit left on the main executor runs while the clock is stopped, so it neither
        // counts towards the edit nor piles up over the iterations.
        platform::core::MainExecutor::shared().runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddItem)->Unit(benchmark::kMillisecond);

// Ours and Python's, medians of the same number of rounds, and the ratio Python / ours.
void BM_AddItemBesidePython(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/python3")) {
        state.SkipWithError("no /usr/bin/python3");
        return;
    }
    constexpr int rounds = 9;
    for (auto _ : state) {
        Fixture f;
        const auto pythonFile = f.folder.path() / "python.playlists.plist";
        // Copied before the manager exists, so Python starts from the same contents that our first
        // edit starts from.
        platform::foundation::writeFileAtomically(pythonFile, platform::foundation::readFile(f.file));
        auto manager = f.manager();
        // Runs whatever making the manager queued, so that it does not fall into the first timed
        // round.
        platform::core::MainExecutor::shared().runUntilIdle();
        const auto id = f.playlists[0].id;
        const double ours =
            medianMilliseconds(rounds, [&](int i) { manager->addItem(wallpaper(2'000'000 + i), id); });
        platform::core::MainExecutor::shared().runUntilIdle();

        platform::foundation::Process::Configuration run;
        run.executable = "/usr/bin/python3";
        run.arguments = {MARIVOLT_SOURCE_DIR "/Marivolt/Playlists/bench/playlists_reference.py",
                         pythonFile.string(), std::to_string(rounds)};
        const auto python = platform::foundation::Process::run(run);
        double pythonMs = 0;
        // The script's output must begin with a line such as "edit_ms 12.5", which gives 12.5.
        // Anything else, including the empty output of a failed start, skips the benchmark and
        // shows what Python printed.
        if (std::sscanf(python.output.c_str(), "edit_ms %lf", &pythonMs) != 1) {
            state.SkipWithError(("the Python reference failed: " + python.output + python.error).c_str());
            return;
        }
        state.counters["add_item_ms"] = ours;
        state.counters["python_edit_ms"] = pythonMs;
        // Above 1 means our edit is the faster: 120 ms against 40 ms gives 3.
        state.counters["ratio"] = pythonMs / ours;
    }
}
// One iteration is enough because the body runs its own rounds. The time the framework reports
// also covers building the fixture and running Python, so the counters hold the figures to read.
BENCHMARK(BM_AddItemBesidePython)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
