// The atmosphere's hot paths on a 1280 x 720 thumbnail: the BlurHash material of one artwork and
// the canvas colour, each beside the same job in NumPy (reduction, cosine sums, decode and pale
// variant) or Pillow (lower half, 40 x 40 box resize, mean), timed inside the Python process in
// the same run (start-up excluded); and the material of eight hero artworks made through the
// store's worker, with the longest main-thread turn it took meanwhile.

#include "Marivolt/DiscoverHero/DiscoverAtmosphereCanvas.hpp"
#include "Marivolt/DiscoverHero/DiscoverAtmosphereStore.hpp"
#include "Marivolt/DiscoverHero/Material/DiscoverBlurHash.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

using marivolt::DiscoverAtmosphereColor;
using marivolt::DiscoverAtmosphereStore;
using marivolt::DiscoverBlurHash;
using platform::core::MainExecutor;
using platform::graphics::Image;
using platform::graphics::PixelFormat;

constexpr int kWidth = 1280, kHeight = 720;

// A thumbnail with smooth colour and some detail, premultiplied BGRA as decoded thumbnails are.
Image thumbnail(int seed = 0) {
    Image image(kWidth, kHeight, PixelFormat::RGBA8Premultiplied);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            p[0] = std::uint8_t((x * 255 / kWidth + seed * 40) % 256);
            p[1] = std::uint8_t(y * 255 / kHeight);
            p[2] = std::uint8_t(((x ^ y) & 63) + 96);
            p[3] = 255;
        }
    }
    return image;
}

// Seconds per run that the reference script reports for `command` over the thumbnail's bytes.
double pythonSeconds(const std::string& command) {
    const Image image = thumbnail();
    const auto path = std::filesystem::temp_directory_path() /
                      ("discover-hero-bench-" + std::to_string(::getpid()) + ".rgba");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.bytes().size()));
    const std::string line = "/usr/bin/python3 '" MARIVOLT_SOURCE_DIR
                             "/Marivolt/DiscoverHero/tests/reference/atmosphere_reference.py' " +
                             command + " '" + path.string() + "' 1280 720 20";
    double seconds = 0;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) {
            seconds = 0;
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    return seconds;
}

// The reference's time per run and ours (measured around the loop) against it.
void report(benchmark::State& state, const char* name, double referenceSeconds, double ourSeconds) {
    state.counters[name] = referenceSeconds * 1000;
    state.counters["ours_ms"] = ourSeconds * 1000;
    state.counters["ratio"] = referenceSeconds > 0 ? ourSeconds / referenceSeconds : 0;
}

double secondsSince(std::chrono::steady_clock::time_point start, benchmark::State& state) {
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() > 0 ? total / double(state.iterations()) : 0;
}

void BM_BlurHashOutput(benchmark::State& state) {
    static const double numpy = pythonSeconds("time-output");
    const Image image = thumbnail();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto out = DiscoverBlurHash::output(image);
        benchmark::DoNotOptimize(out);
    }
    report(state, "numpy_ms", numpy, secondsSince(start, state));
}
BENCHMARK(BM_BlurHashOutput)->Unit(benchmark::kMillisecond);

void BM_SampledCanvas(benchmark::State& state) {
    static const double pillow = pythonSeconds("time-canvas");
    const Image image = thumbnail();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto colour = DiscoverAtmosphereColor::sampled(image);
        benchmark::DoNotOptimize(colour);
    }
    report(state, "pillow_ms", pillow, secondsSince(start, state));
}
BENCHMARK(BM_SampledCanvas)->Unit(benchmark::kMillisecond);

// Eight hero artworks through a store: wall time from the request until every entry is there,
// and the longest main-executor turn meanwhile (the main thread only schedules and stores).
void BM_EightHeroMaterials(benchmark::State& state) {
    std::vector<std::shared_ptr<const Image>> images;
    for (int k = 0; k < 8; ++k) {
        images.push_back(std::make_shared<Image>(thumbnail(k)));
    }
    std::vector<std::string> ids;
    for (int k = 0; k < 8; ++k) {
        ids.push_back("hero" + std::to_string(k));
    }
    double longestTurn = 0;
    for (auto _ : state) {
        auto store = DiscoverAtmosphereStore::make();
        store->prepare(ids, [&](const std::string& id) { return images[std::size_t(id.back() - '0')]; });
        while (store->entries.get().size() < ids.size()) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t ran = MainExecutor::shared().runPending();
            const double turn =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (ran > 0) {
                longestTurn = std::max(longestTurn, turn);
            } else {
                std::this_thread::yield();
            }
        }
    }
    state.counters["longest_main_turn_ms"] = longestTurn;
}
BENCHMARK(BM_EightHeroMaterials)->Unit(benchmark::kMillisecond)->UseRealTime();

double threadCpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// One 2560 x 1440 frame of the atmosphere canvas (1280 x 720 points at 2 pixels per point, page
// 2.3: two stretched layers and the dark veil), with nothing else running and while a thread
// makes BlurHash material as the worker does (each iteration draws one of each). The frames are measured in
// the main thread's own CPU time (`idle_frame_cpu_ms`, `busy_frame_cpu_ms`), which the shared machine's load
// does not stretch: their ratio says whether the background work adds to the main thread's work per frame.
// The benchmark's own time is wall time, contention included.
void BM_CanvasFrameWhileMaking(benchmark::State& state) {
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "MarivoltDiscoverHeroBench";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    auto store = DiscoverAtmosphereStore::make();
    const std::vector<std::string> ids = {"a", "b", "c", "d"};
    for (int k = 0; k < 4; ++k) {
        store->prepare(ids[std::size_t(k)], std::make_shared<Image>(thumbnail(k)));
    }
    MainExecutor::shared().runUntil([&] { return store->entries.get().size() == ids.size(); },
                                    std::chrono::milliseconds(10000));
    namespace declarative = platform::declarative;
    auto hosting =
        std::make_shared<declarative::HostingView>(declarative::AnyView(marivolt::DiscoverAtmosphereCanvas{
            {}, store, ids, 2.3, true, declarative::ColorScheme::dark, {1280, 720}}));
    hosting->setFrame({0, 0, 1280, 720});
    hosting->updateNow();
    auto frame = [&] {
        auto image = platform::ui::Renderer::renderToImage(*hosting, 2);
        benchmark::DoNotOptimize(image);
    };
    for (int k = 0; k < 10; ++k) {
        frame(); // the renderer's caches settle
    }
    // Frames alternate between the thread paused and the thread making material, so both kinds
    // see the same state of the process and the machine.
    std::atomic<bool> stop{false}, making{false}, inside{false};
    std::atomic<int> made{0};
    std::thread worker([&] {
        const Image image = thumbnail(5);
        while (!stop.load()) {
            if (!making.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            inside = true;
            benchmark::DoNotOptimize(DiscoverBlurHash::output(image));
            inside = false;
            made.fetch_add(1);
        }
    });
    double idle = 0, busy = 0;
    for (auto _ : state) {
        making = false;
        while (inside.load()) {
            std::this_thread::yield();
        }
        double t = threadCpuMilliseconds();
        frame();
        idle += threadCpuMilliseconds() - t;
        making = true;
        while (!inside.load()) {
            std::this_thread::yield();
        }
        t = threadCpuMilliseconds();
        frame();
        busy += threadCpuMilliseconds() - t;
    }
    stop = true;
    worker.join();
    const double n = double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["idle_frame_cpu_ms"] = idle / n;
    state.counters["busy_frame_cpu_ms"] = busy / n;
    state.counters["ratio"] = idle > 0 ? busy / idle : 0;
    state.counters["materials_made"] = made.load();
}
BENCHMARK(BM_CanvasFrameWhileMaking)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
