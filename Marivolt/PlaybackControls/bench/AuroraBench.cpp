// One display frame of the aurora: four bands part way through their springs over a 2560 x 1440
// view, the springs stepped and the gradients drawn into the frame at 1 pixel per point. Beside it
// in the same run (`qpainter_us`, `ratio`): plain QPainter filling the same four linear gradients,
// turned a quarter like the bands, into a QImage of that size. The goal is under 4 ms a frame.
#include "Marivolt/PlaybackControls/AuroraView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

using namespace marivolt;
namespace ui = platform::ui;
namespace graphics = platform::graphics;
using namespace std::chrono_literals;

constexpr int kWidth = 2560, kHeight = 1440;

void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "MarivoltPlaybackControlsBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        std::atexit([] { ui::Application::end(); });
    }
}

const std::vector<graphics::Color> kBands = {
    graphics::Color::sRGB(1, 0.36, 0.6), graphics::Color::sRGB(1, 0.54, 0.45),
    graphics::Color::sRGB(1, 0.82, 0.32), graphics::Color::sRGB(0.24, 0.84, 0.79)};

// The floor: the four gradients filled by QPainter, each over the view turned a quarter about its
// centre, the colour at a band's place.
double paintBands(QImage& target, const std::vector<double>& places) {
    const auto start = std::chrono::steady_clock::now();
    target.fill(Qt::black);
    QPainter p(&target);
    for (std::size_t i = 0; i < kBands.size(); ++i) {
        const auto& c = kBands[i];
        QColor solid = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
        QColor clear = solid;
        clear.setAlphaF(0);
        p.save();
        p.translate(kWidth / 2.0, kHeight / 2.0);
        p.rotate(90);
        p.translate(-kWidth / 2.0, -kHeight / 2.0);
        // As the view places its bands: width and height swapped about the centre, so that turned
        // a quarter the band covers the whole picture.
        const QRectF band((kWidth - kHeight) / 2.0, (kHeight - kWidth) / 2.0, kHeight, kWidth);
        QLinearGradient gradient(0, band.top() + (places[i] - 0.5) * kWidth, 0, band.top() + (places[i] + 0.5) * kWidth);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(0.5, solid);
        gradient.setColorAt(1, clear);
        p.fillRect(band, gradient);
        p.restore();
    }
    p.end();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The process's CPU time so far, user and system, every thread.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_AuroraFrame(benchmark::State& state) {
    ensureApplication();
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped(clock);
    std::mt19937 generator(5);
    AuroraServices services{&clock, [&] { return std::uniform_real_distribution<double>(0, 1)(generator); }};
    auto view = std::make_shared<NSAuroraView>(kBands, 0.5, services);
    view->setFrame({0, 0, kWidth, kHeight});
    view->animate(); // springs of 2 s under way
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QImage floor(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> places;
    for (std::size_t i = 0; i < kBands.size(); ++i)
        places.push_back(std::uniform_real_distribution<double>(0, 1)(generator));
    double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0, oursMain = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        clock.advance(16ms);
        if (frames % 100 == 99)
            view->animate(); // a new beat now and then, as the timer gives
        const double cpuBefore = cpuSeconds(), mainBefore = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        frame.fill(Qt::black);
        {
            QPainter p(&frame);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            ui::Renderer::Options options;
            options.now = clock.now();
            ui::Renderer::renderView(p, *view, options);
        }
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(us / 1e6);
        ours += us;
        oursCpu += (cpuSeconds() - cpuBefore) * 1e6;
        oursMain += (threadCpuSeconds() - mainBefore) * 1e6;
        state.PauseTiming();
        const double floorCpuBefore = cpuSeconds();
        theirs += paintBands(floor, places);
        theirsCpu += (cpuSeconds() - floorCpuBefore) * 1e6;
        platform::core::MainExecutor::shared().runUntilIdle();
        state.ResumeTiming();
        ++frames;
    }
    state.counters["aurora_us"] = ours / double(frames);
    state.counters["qpainter_us"] = theirs / double(frames);
    state.counters["ratio"] = ours / theirs;
    // CPU time of the whole process a frame (every thread, Qt's pooled raster threads included) and
    // of the main thread alone, beside the process's CPU time for QPainter's frame.
    state.counters["aurora_cpu_us"] = oursCpu / double(frames);
    state.counters["aurora_main_cpu_us"] = oursMain / double(frames);
    state.counters["qpainter_cpu_us"] = theirsCpu / double(frames);
}
BENCHMARK(BM_AuroraFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// Runs the main run loop (Qt's event loop, which drains the main executor and drives the display
// link) for `span` of real time.
void pump(std::chrono::milliseconds span) {
    QTimer::singleShot(int(span.count()), [] { platform::core::RunLoop::main().stop(0); });
    platform::core::RunLoop::main().run();
}

// The cost of an aurora left running: four bands at speed 1 (a beat a second, each a spring of
// one second) filling a 1280 x 720 window on the real clock for ten seconds, the process's CPU
// time (user and system, every thread) over the wall time (`cpu_share`, 1 = one core busy).
// Beside it the same window with a plain view for the same time (`idle_cpu_share`): what the
// window and the run loop cost without the aurora.
void BM_AuroraCpuShareAtSpeed1(benchmark::State& state) {
    ensureApplication();
    constexpr auto span = std::chrono::seconds(10);
    double nodes = 0;
    auto share = [&](std::shared_ptr<ui::View> content) {
        auto window = ui::Window::make({0, 0, 1280, 720});
        window->setContentView(content);
        window->orderFront();
        pump(std::chrono::milliseconds(300)); // shown and first drawn
        ui::Renderer::resetStatistics();
        const double before = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(span));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = cpuSeconds() - before;
        nodes = double(ui::Renderer::statistics().nodesDrawn) / wall;
        window->close();
        pump(std::chrono::milliseconds(50));
        return used / wall;
    };
    double aurora = 0, idle = 0, auroraNodes = 0;
    for (auto _ : state) {
        auto view = std::make_shared<NSAuroraView>(kBands, 1.0);
        view->setFrame({0, 0, 1280, 720});
        aurora = share(view);
        auroraNodes = nodes;
        idle = share(std::make_shared<ui::View>(platform::graphics::Rect(0, 0, 1280, 720)));
    }
    state.counters["cpu_share"] = aurora;
    state.counters["idle_cpu_share"] = idle;
    // Layers drawn a second with the aurora: its frame rate times the layers of a frame.
    state.counters["nodes_drawn_per_s"] = auroraNodes;
}
BENCHMARK(BM_AuroraCpuShareAtSpeed1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
