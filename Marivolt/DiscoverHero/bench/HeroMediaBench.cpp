// Frames of the Discover hero at 2560 x 1440 pixels (1280 x 720 points at scale 2): a still
// frame (settled on a page, its preview playing) and a page step (two pages cross-fading and
// sliding while the preview plays), each measured in the main thread's CPU time per frame;
// beside them, the preview clip decoded by the ffmpeg tool to the null muxer in the same run
// (CPU seconds per second of video, ours counting the whole process while the preview plays);
// and an idle hero (no preview, no paging), whose process should do no periodic work.

#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"
#include "Marivolt/tests/VideoViewFixtures.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <time.h>

namespace {

namespace declarative = platform::declarative;
using marivolt::DiscoverHeroItem;
using marivolt::DiscoverHeroMediaStore;
using platform::core::MainExecutor;

constexpr double kClipSeconds = 4;

double threadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ensureApplication() {
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "MarivoltDiscoverHeroBench";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
}

// The clip and two thumbnails of a hero, in a temporary folder for the process.
struct HeroFixture {
    platform::foundation::TemporaryDirectory folder{"hero-bench"};
    std::filesystem::path clip;
    DiscoverHeroMediaStore::MediaSource source;
    std::vector<DiscoverHeroItem> items;

    HeroFixture() {
        clip = marivolt::testing::makeClip(folder.path(), 30, kClipSeconds, "1280x720");
        std::map<std::string, DiscoverHeroMediaStore::Image> thumbnails;
        for (int i = 0; i < 3; ++i) {
            platform::graphics::Image image(1280, 720, platform::graphics::PixelFormat::RGBA8);
            image.fill({std::uint8_t(60 + 60 * i), 80, std::uint8_t(200 - 50 * i), 255});
            const auto bytes = platform::graphics::encodePNG(image);
            const auto path = folder.path() / ("t" + std::to_string(i) + ".png");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            auto file = platform::graphics::FileImage::byReferencing(path);
            file->image();
            thumbnails["t" + std::to_string(i)] = file;
            marivolt::MarivoltCatalogItem entry;
            entry.marivoltId = "i" + std::to_string(i);
            entry.thumbnailId = "t" + std::to_string(i);
            entry.previewId = "p" + std::to_string(i);
            items.emplace_back(entry, std::nullopt);
        }
        const auto url = platform::foundation::URL::fileURL(clip);
        source.cachedThumbnail = [thumbnails](const std::string& id) -> DiscoverHeroMediaStore::Image {
            auto found = thumbnails.find(id);
            return found == thumbnails.end() ? nullptr : found->second;
        };
        source.loadThumbnail = [](std::string) -> platform::core::Task<DiscoverHeroMediaStore::Image> {
            co_return nullptr;
        };
        source.cachedPreviewURL = [url](const std::string&) { return std::optional(url); };
        source.fetchCatalogMedia = [](std::string, std::string, std::string,
                                      std::string) -> platform::core::Task<std::optional<platform::foundation::URL>> {
            co_return std::nullopt;
        };
    }
};

HeroFixture& fixture() {
    static HeroFixture made;
    return made;
}

struct ShownHero {
    std::shared_ptr<DiscoverHeroMediaStore> store;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    ShownHero(bool withPreview, double page) {
        auto& f = fixture();
        auto source = f.source;
        if (!withPreview)
            source.cachedPreviewURL = [](const std::string&) { return std::optional<platform::foundation::URL>(); };
        store = DiscoverHeroMediaStore::make(source);
        auto items = f.items;
        if (!withPreview)
            for (auto& item : items)
                item.previewAsset.reset();
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 1280, 720));
        hosting = std::make_shared<declarative::HostingView>(layer(items, page));
        hosting->setFrame({0, 0, 1280, 720});
        window->setContentView(hosting);
        window->orderFront();
        settle();
    }
    ~ShownHero() {
        window->close();
        store->reset();
        MainExecutor::shared().runUntilIdle();
    }
    declarative::AnyView layer(const std::vector<DiscoverHeroItem>& items, double page) {
        return declarative::AnyView(marivolt::DiscoverHeroPagingMediaLayer(items, page, store, std::nullopt));
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    void frame(double page) {
        if (page >= 0) {
            hosting->setRootView(layer(fixture().items, page));
        }
        MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        auto image = platform::ui::Renderer::renderToImage(*hosting, 2);
        benchmark::DoNotOptimize(image);
    }
};

// CPU seconds the ffmpeg tool takes to decode the clip to the null muxer, per second of video.
double ffmpegCpuPerVideoSecond() {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (!marivolt::testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i",
                                     fixture().clip.string(), "-f", "null", "-"}))
        return 0;
    return (cpuSeconds(RUSAGE_CHILDREN) - before) / kClipSeconds;
}

// The argument is the simulated system's major version: from 26 the pages extend their edges
// into the bleed (the background extension effect), before they do not.
void heroFrames(benchmark::State& state, bool paging) {
    platform::system::OperatingSystemVersion::ScopedOverride version({int(state.range(0)), 0, 0});
    if (!marivolt::testing::ffmpegAvailable()) {
        state.SkipWithError("the ffmpeg tool is not installed");
        return;
    }
    ensureApplication();
    ShownHero hero(true, 0);
    const auto player = hero.store->previewPlaybackController()->player();
    if (!hero.store->isPreviewActive(fixture().items[0].previewAsset)) {
        state.SkipWithError("the preview did not start");
        return;
    }
    for (int k = 0; k < 10; ++k)
        hero.frame(paging ? 0.05 * k : -1); // caches settle
    double frameCpu = 0;
    long frames = 0;
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double page = paging ? 0.5 + 0.4 * std::sin(double(frames) / 10) : -1;
        const double t = threadCpuMilliseconds();
        hero.frame(page);
        frameCpu += threadCpuMilliseconds() - t;
        ++frames;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double ours = wall > 0 ? (cpuSeconds(RUSAGE_SELF) - processBefore) / wall : 0;
    const double ffmpeg = ffmpegCpuPerVideoSecond();
    state.counters["frame_cpu_ms"] = frames ? frameCpu / double(frames) : 0;
    state.counters["process_cpu_s_per_s"] = ours;
    state.counters["ffmpeg_decode_cpu_s_per_video_s"] = ffmpeg;
    state.counters["vs_ffmpeg"] = ffmpeg > 0 ? ours / ffmpeg : 0;
    state.counters["playing"] = player->rate() != 0 ? 1 : 0;
}

void BM_HeroStillFrame(benchmark::State& state) {
    heroFrames(state, false);
}
void BM_HeroPageStep(benchmark::State& state) {
    heroFrames(state, true);
}
BENCHMARK(BM_HeroStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3)->Arg(25)->Arg(26);
BENCHMARK(BM_HeroPageStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3)->Arg(25)->Arg(26);

// A hero without previews, not paging: over a second nothing is posted to the main executor and
// the process uses next to no CPU.
void BM_HeroIdle(benchmark::State& state) {
    ensureApplication();
    ShownHero hero(false, 0);
    hero.frame(-1);
    // The one-off work of showing it lands first (the thumbnails decoded on the pool hand their
    // pictures back to the main executor): wait until half a second passes without any, within
    // five seconds, so what the iterations count is periodic work alone.
    const auto settleLimit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto quietSince = std::chrono::steady_clock::now();
    long settling = 0;
    while (std::chrono::steady_clock::now() < settleLimit &&
           std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (const auto ran = MainExecutor::shared().runUntilIdle()) {
            settling += long(ran);
            hero.hosting->updateNow();
            quietSince = std::chrono::steady_clock::now();
        }
    }
    double cpu = 0, seconds = 0;
    long wakeUps = 0;
    double mainCpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        const double mainBefore = threadCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            wakeUps += long(MainExecutor::shared().runUntilIdle());
        }
        cpu += cpuSeconds(RUSAGE_SELF) - before;
        mainCpu += threadCpuMilliseconds() - mainBefore;
        seconds += 1;
    }
    state.counters["idle_cpu_ms_per_s"] = seconds > 0 ? 1000 * cpu / seconds : 0;
    state.counters["main_executor_items_per_s"] = seconds > 0 ? double(wakeUps) / seconds : 0;
    state.counters["settling_items"] = double(settling);
    // Of the process's CPU, the main thread's (this loop's own twenty wake-ups a second included).
    state.counters["main_thread_cpu_ms_per_s"] = seconds > 0 ? mainCpu / seconds : 0;
}
BENCHMARK(BM_HeroIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
