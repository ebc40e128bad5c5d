// Loading and saving through the playback store with a configuration of a well-used installation:
// six displays, each with a desktop and a Lock Screen queue of 1,000 wallpapers, a mirrored queue
// of 1,000, and 200 playlists of 200 wallpapers. Both processes load the whole record on every
// change of the suite, and the player manager saves on every committed edit, so these are the
// store's hot paths. Each save that changes something writes the suite file (through the
// platform's suite writer) and reads it back in the comparison of the next save.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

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

// A save that changes one queue's position: the usual edit (skipping to the next wallpaper).
void BM_SaveConfigurationChanged(benchmark::State& state) {
    Fixture f;
    f.store.setPlaylists(realisticPlaylists());
    PlayerConfiguration configuration = realisticConfiguration();
    f.store.save(configuration);
    for (auto _ : state) {
        ++configuration.individual.begin()->second.index;
        f.store.save(configuration);
    }
    state.counters["suite_bytes"] = static_cast<double>(std::filesystem::file_size(f.suite.file()));
}
BENCHMARK(BM_SaveConfigurationChanged)->Unit(benchmark::kMillisecond);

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

void BM_DecodeSuiteFile(benchmark::State& state) {
    Fixture f;
    f.store.save(realisticConfiguration());
    f.store.setPlaylists(realisticPlaylists());
    const auto bytes = platform::foundation::encodeSuiteFile(f.suite.persistentDomain());
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::foundation::decodeSuiteFile(bytes));
}
BENCHMARK(BM_DecodeSuiteFile)->Unit(benchmark::kMillisecond);
