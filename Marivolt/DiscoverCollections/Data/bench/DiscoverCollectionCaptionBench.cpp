// One caption band of a 768-pixel poster (a 549 x 768 point poster, its caption 345.6 points, from
// a 1098 x 1536 photo) beside Pillow doing the same job on the same pixels in the same run; and a
// shelf of eight posters captioned through the cache and its worker, first request to last band.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionCache.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/GaussianBlur.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace graphics = platform::graphics;
using marivolt::DiscoverCollectionCaptionCache;
using marivolt::DiscoverCollectionCaptionWorker;

constexpr double kWidth = 549.12, kHeight = 768, kCaption = 345.6;

std::shared_ptr<const graphics::Image> source() {
    static auto made = [] {
        auto photo = graphics::FileImage::byReferencing(
                         MARIVOLT_SOURCE_DIR "/MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg")
                         ->image();
        // A portrait crop of the photo, enlarged to a poster-sized source.
        auto portrait = photo->cropped(graphics::Rect{150, 0, 193, 270});
        return std::make_shared<const graphics::Image>(graphics::resized(portrait, 1098, 1536));
    }();
    return made;
}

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

void BM_CaptionRenderBesidePillow(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/python3")) {
        state.SkipWithError("no /usr/bin/python3");
        return;
    }
    constexpr int rounds = 31;
    const auto image = source();
    const auto plan = DiscoverCollectionCaptionWorker::plan(kWidth, kHeight, kCaption);
    platform::foundation::TemporaryDirectory folder("caption-bench");
    const auto file = folder.path() / "source.png";
    {
        const auto png = graphics::encodePNG(*image);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    for (auto _ : state) {
        const double ours = medianMilliseconds(rounds, [&] {
            benchmark::DoNotOptimize(
                DiscoverCollectionCaptionWorker::render(*image, kWidth, kHeight, kCaption));
        });
        platform::foundation::Process::Configuration python;
        python.executable = "/usr/bin/python3";
        python.arguments = {MARIVOLT_SOURCE_DIR
                            "/Marivolt/DiscoverCollections/Data/bench/caption_reference.py",
                            file.string(),
                            std::to_string(plan.pixelWidth),
                            std::to_string(plan.pixelHeight),
                            std::to_string(plan.stripHeight),
                            std::to_string(plan.blurSigma),
                            std::to_string(graphics::gaussianBlurReach(plan.blurSigma)),
                            std::to_string(rounds)};
        const auto result = platform::foundation::Process::run(python);
        double pillow = 0;
        if (std::sscanf(result.output.c_str(), "median_ms %lf", &pillow) != 1) {
            state.SkipWithError(("the Pillow reference failed: " + result.output + result.error).c_str());
            return;
        }
        state.counters["caption_ms"] = ours;
        state.counters["pillow_ms"] = pillow;
        state.counters["pillow_over_ours"] = pillow / ours;
    }
}
BENCHMARK(BM_CaptionRenderBesidePillow)->Iterations(1)->Unit(benchmark::kMillisecond);

// Eight posters of a 2560 x 1440 shelf (six across at 1x would be 400 points tall; these are the
// 286 x 400 posters of the Discover page, each its own image), captioned through a fresh cache:
// the time from the first request to the last band, on the main thread's loop. Two frames at 60
// Hz are 33.3 ms.
void BM_ShelfOfEightCaptions(benchmark::State& state) {
    std::vector<std::shared_ptr<const graphics::Image>> posters;
    for (int i = 0; i < 8; ++i)
        posters.push_back(std::make_shared<const graphics::Image>(*source()));
    std::vector<double> times;
    for (auto _ : state) {
        auto cache = DiscoverCollectionCaptionCache::make();
        const auto start = std::chrono::steady_clock::now();
        std::vector<platform::core::TaskHandle<DiscoverCollectionCaptionCache::Bitmap>> bands;
        for (const auto& poster : posters)
            bands.push_back(
                platform::core::spawnOnMain([cache, poster] { return cache->image(poster, 286, 400, 180); }));
        for (auto& band : bands)
            band.wait(std::chrono::seconds(10));
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["shelf_ms"] = times[times.size() / 2];
    state.counters["frames_at_60hz"] = times[times.size() / 2] / (1000.0 / 60);
}
BENCHMARK(BM_ShelfOfEightCaptions)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
