// The Discover design showcase:
//
// - BM_ShowcaseImageIndex: the sample image index over 10,000 files in a temporary tree (100
//   folders of images in five extensions and two letter cases, "-large" copies, hidden files and
//   other files), beside find(1) with the same name filters over the same tree in the same run
//   (best of five; `find_ms`, `ratio`).
// - BM_ShowcaseScrollFrame: the showcase page (empty index: palettes and patterns) in a borderless
//   2560 x 1440 window at 1 pixel per point, one wheel notch of 40 points (ten down and back): the
//   event, the update and the window's picture; beside it, plain QPainter drawing the same
//   finished page picture (rendered once, 440 points taller than the window) at the same offsets
//   (`qpainter_ms`, `ratio`).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=Showcase

#include "MarivoltUI/Showcase/NewDiscoverDesignView.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSampleImageIndex.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using namespace marivolt;

constexpr double kWidth = 2560, kHeight = 1440;

// 100 folders of 100 entries: 70 images (a fifth with upper-case extensions), 10 "-large"
// copies, 10 hidden files and 10 other files.
void makeTree(const fs::path& root) {
    const char* extensions[] = {"png", "jpg", "jpeg", "heic", "webp"};
    for (int f = 0; f < 100; ++f) {
        const fs::path folder =
            root / (f % 2 ? "Marivolt/Catalog" : "Marivolt/Library/Thumbnails") / ("f" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i) {
            std::string name = "w" + std::to_string(f) + "-" + std::to_string(i);
            if (i < 70) {
                std::string ext = extensions[i % 5];
                if (i % 5 == 1)
                    std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
                name += "." + ext;
            } else if (i < 80) {
                name += "-large.png";
            } else if (i < 90) {
                name = "." + name + ".png";
            } else {
                name += ".txt";
            }
            std::ofstream(folder / name) << 'x';
        }
    }
}

double findMilliseconds(const fs::path& root) {
    using platform::foundation::Process;
    Process::Configuration configuration;
    configuration.executable = "/usr/bin/find";
    configuration.arguments = {root.string(), "-name",  ".*",     "-prune", "-o",        "-type", "f",
                               "(",           "-iname", "*.heic", "-o",     "-iname",    "*.jpg", "-o",
                               "-iname",      "*.jpeg", "-o",     "-iname", "*.png",     "-o",    "-iname",
                               "*.webp",      ")",      "!",      "-name",  "*-large.*", "-print"};
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = Process::run(configuration);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (!result.termination.succeeded())
            return 0;
        best = std::min(best, ms);
    }
    return best;
}

void BM_ShowcaseImageIndex(benchmark::State& state) {
    platform::foundation::TemporaryDirectory root("showcase-bench");
    makeTree(root.path());
    const auto folders = newDiscoverSampleImageFolders(root.path());
    const double find = findMilliseconds(root.path());
    std::size_t entries = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        auto index = buildNewDiscoverImageIndex(folders);
        entries = index.size();
        benchmark::DoNotOptimize(index);
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["entries"] = double(entries);
    state.counters["find_ms"] = find;
    marivolt::bench::setRatio(state, oursSeconds, find / 1000);
}
BENCHMARK(BM_ShowcaseImageIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Page {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

    Page() {
        if (!ui::Application::exists()) {
            static int argc = 1;
            static char name[] = "MarivoltUIBench";
            static char* argv[] = {name, nullptr};
            ui::Application::make(argc, argv);
        }
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<declarative::HostingView>(AnyViewOfPage());
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->setContentView(hosting);
        update();
        draw();
        update();
        draw();
    }
    ~Page() { window->close(); }
    static declarative::AnyView AnyViewOfPage() { return declarative::AnyView(NewDiscoverDesignView()); }
    void update() {
        for (int i = 0; i < 2; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    void draw() {
        QPainter painter(&target);
        ui::Renderer::renderView(painter, *hosting, {});
        benchmark::DoNotOptimize(target.constBits());
    }
    void wheel(double points) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {kWidth / 2, kHeight / 2};
        e.scrollingDeltaY = -points / 40;
        window->sendEvent(e);
        update();
    }
};

// Ten notches down and back.
double scrollAt(int step) {
    const int leg = step % 20;
    return 40.0 * (leg < 10 ? leg + 1 : 19 - leg);
}

void BM_ShowcaseScrollFrame(benchmark::State& state) {
    static platform::foundation::TemporaryDirectory empty("showcase-bench-support");
    platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::ApplicationSupport,
                                             empty.path());
    Page page;
    // The floor: the page drawn once, 440 points taller than the window, then only copied.
    QImage tall;
    {
        auto hosting = std::make_shared<declarative::HostingView>(Page::AnyViewOfPage());
        hosting->setFrame({0, 0, kWidth, kHeight + 440});
        hosting->updateNow();
        tall = QImage(int(kWidth), int(kHeight + 440), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&tall);
        ui::Renderer::renderView(painter, *hosting, {});
    }
    QImage floorTarget(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    const auto started = std::chrono::steady_clock::now();
    constexpr int floorFrames = 60;
    for (int i = 0; i < floorFrames; ++i) {
        QPainter painter(&floorTarget);
        painter.fillRect(floorTarget.rect(), Qt::white);
        painter.drawImage(QPointF(0, -scrollAt(i)), tall);
        benchmark::DoNotOptimize(floorTarget.constBits());
    }
    const double plain =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
        floorFrames;
    int step = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        page.wheel(step % 20 < 10 ? 40 : -40);
        ++step;
        page.draw();
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["qpainter_ms"] = plain;
    marivolt::bench::setRatio(state, oursSeconds, plain / 1000);
}
BENCHMARK(BM_ShowcaseScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
