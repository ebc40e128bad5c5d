// Reading and writing the stored configuration records. Both processes decode the configuration
// and its surface settings on every change of the shared suite, so this is the model's hot path.
// The plain JSON parse of the same text is measured alongside as the floor.
#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Platform/foundation/Json.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using marivolt::PlayerConfiguration;
using marivolt::PlayerQueue;
using marivolt::PlaylistItem;
using platform::foundation::UUID;

PlayerQueue bigQueue(int count) {
    PlayerQueue queue;
    for (int i = 0; i < count; ++i) {
        PlaylistItem item;
        item.marivoltId = "wallpaper-" + std::to_string(i);
        item.title = "Wallpaper number " + std::to_string(i);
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

PlayerConfiguration sample(int itemsPerQueue) {
    PlayerConfiguration configuration;
    configuration.mode = marivolt::DisplayMode::individual;
    configuration.mirrored = bigQueue(itemsPerQueue);
    for (int d = 0; d < 3; ++d) {
        UUID display;
        configuration.individual[display] = bigQueue(itemsPerQueue);
        configuration.surfaces.lockScreens[display] = bigQueue(itemsPerQueue);
        configuration.surfaces.slots[{display, marivolt::SlotRole::desktop}] = {false, "still.heic"};
        configuration.surfaces.seenDisplays.insert(display);
    }
    return configuration;
}

void BM_DecodeConfiguration(benchmark::State& state) {
    PlayerConfiguration configuration = sample(static_cast<int>(state.range(0)));
    const std::string configurationText = platform::foundation::writeJson(configuration.toJSON());
    const std::string surfacesText = platform::foundation::writeJson(configuration.surfaces.toJSON());
    for (auto _ : state) {
        auto read = PlayerConfiguration::fromJSON(platform::foundation::parseJson(configurationText));
        read.surfaces = marivolt::SurfaceSettings::fromJSON(platform::foundation::parseJson(surfacesText));
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(configurationText.size() + surfacesText.size()));
}
BENCHMARK(BM_DecodeConfiguration)->Arg(10)->Arg(200);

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
