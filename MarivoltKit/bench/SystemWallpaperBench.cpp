// The lock ramp is evaluated on every rate update of a running ramp; the store rewrites and the
// index read run on every pass of the wallpaper-path controller over a store with a few displays
// and spaces.
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltKit/SystemWallpaper/LockRamp.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

using marivolt::ExtensionWallpaperSelection;
using marivolt::LockRamp;
using platform::foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

namespace {

// One choice wrapped the way the store nests it, Content over a Choices array. The 256 bytes of
// configuration give each choice some weight when the store is copied or written.
Dictionary choice(const std::string& provider) {
    Dictionary item{
        {"Provider", PropertyList(provider)},
        {"Configuration", PropertyList(platform::foundation::Data(std::vector<std::uint8_t>(256, 7)))},
        {"Files", PropertyList(PropertyList::Array{})}};
    return Dictionary{
        {"Content", PropertyList(Dictionary{{"Choices", PropertyList(PropertyList::Array{item})}})}};
}

// The desktop side follows the given provider while the idle side stays on the aerials, so an
// entry for another provider holds two different providers.
Dictionary entry(const std::string& provider) {
    return Dictionary{{"Type", PropertyList("individual")},
                      {"Desktop", PropertyList(choice(provider))},
                      {"Idle", PropertyList(choice("com.apple.wallpaper.choice.aerials"))}};
}

// Four displays and twelve spaces with an entry per display each.
const Dictionary& userStore() {
    // Built once and const, so each iteration starts from the same store, however the earlier ones
    // ended.
    static const Dictionary store = [] {
        Dictionary displays;
        for (int d = 0; d < 4; ++d) {
            displays.emplace("display-" + std::to_string(d), entry("com.user.provider"));
        }
        Dictionary spaces;
        for (int s = 0; s < 12; ++s) {
            spaces.emplace("space-" + std::to_string(s),
                           Dictionary{{"Default", PropertyList(entry("com.user.provider"))},
                                      {"Displays", PropertyList(displays)}});
        }
        // In total 66 entries: two at the top, four displays, and for each of twelve spaces a
        // default plus four displays.
        return Dictionary{{"AllSpacesAndDisplays", PropertyList(entry("com.user.provider"))},
                          {"SystemDefault", PropertyList(entry("com.apple.wallpaper.choice.aerials"))},
                          {"Displays", PropertyList(displays)},
                          {"Spaces", PropertyList(spaces)}};
    }();
    return store;
}

void BM_LockRampValue(benchmark::State& state) {
    double elapsed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LockRamp::pausing.value(elapsed));
        // Steps of 16 ms run from 0 until the value passes 5 seconds, at 5.008, and then start
        // over. The loop thus covers about 314 points of the ramp instead of one repeated input.
        elapsed = elapsed > 5 ? 0 : elapsed + 0.016;
    }
}
BENCHMARK(BM_LockRampValue);

void BM_SelectingAndRestoring(benchmark::State& state) {
    const auto provider = std::string(ExtensionWallpaperSelection::defaultProvider);
    // A fixed date keeps the selected store the same in each iteration.
    const auto date = platform::foundation::Date(800000000);
    for (auto _ : state) {
        auto selected = ExtensionWallpaperSelection::selecting(
            provider, ExtensionWallpaperSelection::defaultConfiguration(), userStore(), date);
        // The selected store is moved in because it is not needed afterwards; the untouched user
        // store goes along as the one to restore from.
        benchmark::DoNotOptimize(
            ExtensionWallpaperSelection::restoring(std::move(selected), userStore(), provider));
    }
}
BENCHMARK(BM_SelectingAndRestoring);

void BM_IndexWriteAndRead(benchmark::State& state) {
    platform::foundation::TemporaryDirectory dir;
    const auto file = dir.path() / "Index.plist";
    for (auto _ : state) {
        // The write must come first: the folder starts empty, and each read gets what this
        // iteration has just written to the same path.
        ExtensionWallpaperSelection::writeIndex(userStore(), file);
        benchmark::DoNotOptimize(ExtensionWallpaperSelection::readIndex(file));
    }
}
BENCHMARK(BM_IndexWriteAndRead);

} // namespace
