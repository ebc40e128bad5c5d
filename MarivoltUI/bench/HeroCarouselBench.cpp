// The hero carousel paging at 2560 x 1440 (a borderless window at 1 pixel per point): three of
// the default catalog's large stills as its pages over the atmosphere's base colour, a touchpad
// gesture held on the carousel moving it 1/30 of a page a frame from the first page to the
// second and back, so that the pages slide and cross-fade on every frame.
//
// - BM_HeroCarouselPagingFrame: one frame: the event, the update and the window's picture.
//   Beside it, in the same run, plain QPainter drawing the same finished page images (scaled
//   once to the page's size) over the same colour at the offsets and opacities the carousel's
//   layers have at each of those offsets (`qpainter_ms`, `ratio`).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=HeroCarousel

#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Hero/HeroCarouselRules.hpp"
#include "MarivoltUI/Hero/HeroCarouselView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace graphics = platform::graphics;
namespace ui = platform::ui;
using declarative::AnyView;
using Picture = std::shared_ptr<const graphics::Image>;
using namespace marivolt;

constexpr double kWidth = 2560, kHeight = 1440;
constexpr int kStepsPerPage = 30;

struct Slide {
    int id = 0;
    Picture still;
};

Picture largeStill(const std::string& identifier) {
    const auto seed = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources/MarivoltCatalogSeed";
    std::ifstream in(seed / "records.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"" + identifier + "-large-thumbnail\"");
    if (at == std::string::npos)
        return nullptr;
    const auto key = text.find("\"sha256\"", at);
    const auto open = text.find('"', text.find(':', key) + 1);
    const auto close = text.find('"', open + 1);
    return graphics::FileImage::byReferencing(seed / "assets" / text.substr(open + 1, close - open - 1))
        ->image();
}

std::vector<Slide> slides() {
    return {{1, largeStill("seed-aurora-drift")},
            {2, largeStill("seed-mandel-deep")},
            {3, largeStill("seed-aurora-drift")}};
}

AnyView still(const Picture& picture) {
    return AnyView(declarative::Image(picture).resizable())
        .aspectRatio(declarative::ContentMode::fill)
        .frame(
            declarative::FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity})
        .clipped();
}

// The page step of one frame: forward over the first page for 30 frames, then back.
int directionAt(int frame) {
    return (frame / kStepsPerPage) % 2 == 0 ? 1 : -1;
}

struct Carousel {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    std::shared_ptr<std::vector<double>> offsets = std::make_shared<std::vector<double>>();
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};
    double pageWidth = HeroCarouselGeometry{kWidth}.pageWidth();

    explicit Carousel(const std::vector<Slide>& items) {
        if (!ui::Application::exists()) {
            static int argc = 1;
            static char name[] = "MarivoltUIBench";
            static char* argv[] = {name, nullptr};
            ui::Application::make(argc, argv);
        }
        auto seen = offsets;
        AnyView carousel(HeroCarouselView<Slide>(
            items, std::nullopt, {}, {}, [seen](double progress) { seen->push_back(progress); }, false, false,
            0, true, false, [](const Slide& slide) { return still(slide.still); },
            [](const Slide&) { return AnyView(declarative::EmptyView()); }));
        AnyView root = AnyView(declarative::ZStack({AnyView(atmosphereBase()), carousel}));
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<declarative::HostingView>(root);
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->setContentView(hosting);
        update();
        // Past the first alignment (real time: the default clock).
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            update();
        }
        send(ui::Event::Phase::began, 0);
        draw();
    }
    ~Carousel() {
        send(ui::Event::Phase::ended, 0);
        window->close();
    }
    void update() {
        for (int i = 0; i < 2; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    void send(ui::Event::Phase phase, double points) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {kWidth / 2, kHeight / 2};
        e.hasPreciseScrollingDeltas = true;
        e.phase = phase;
        e.scrollingDeltaX = -points;
        window->sendEvent(e);
        update();
    }
    void step(int frame) { send(ui::Event::Phase::changed, directionAt(frame) * pageWidth / kStepsPerPage); }
    void draw() {
        QPainter painter(&target);
        ui::Renderer::renderView(painter, *hosting, {});
        benchmark::DoNotOptimize(target.constBits());
    }
};

// The finished pages, scaled once to the page's size; each frame draws the layers the carousel
// shows at that page offset over the base colour.
struct Floor {
    QColor background;
    std::vector<QImage> pages;
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

    explicit Floor(const std::vector<Slide>& items) {
        background = ui::qt::toQColor(atmosphereBase().resolve(declarative::ColorScheme::light));
        for (const auto& item : items)
            pages.push_back(ui::qt::wrap(*item.still)
                                .scaled(int(kWidth), int(kHeight), Qt::KeepAspectRatioByExpanding,
                                        Qt::SmoothTransformation)
                                .copy(0, 0, int(kWidth), int(kHeight))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    void frame(double progress) {
        const HeroCarouselGeometry geometry{kWidth};
        const long current = long(std::lround(progress));
        const double bleed = geometry.horizontalBleed();
        const auto layers = heroPageLayers(pages.size(), current, 0, progress * heroCarouselPageStride,
                                           heroCarouselPageStride, geometry.slideDistance(), bleed);
        QPainter painter(&target);
        painter.fillRect(target.rect(), background);
        std::vector<const HeroPagingLayer*> ordered;
        for (const auto& layer : layers)
            ordered.push_back(&layer);
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto* a, const auto* b) { return a->zIndex < b->zIndex; });
        for (const auto* layer : ordered) {
            painter.setOpacity(layer->opacity);
            painter.drawImage(QPointF(layer->offsetX + bleed, 0), pages[layer->index]);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
};

void BM_HeroCarouselPagingFrame(benchmark::State& state) {
    const auto items = slides();
    for (const auto& item : items)
        if (!item.still) {
            state.SkipWithError("the default catalog's stills are missing (build MarivoltDefaultCatalog)");
            return;
        }
    Carousel carousel(items);
    int frame = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        carousel.step(frame++);
        carousel.draw();
    }
    const double oursSeconds = loopClock.stop(state);
    // The floor at the offsets the carousel showed, in the same run.
    Floor floor(items);
    const auto shown = *carousel.offsets;
    const int frames = int(std::max<std::size_t>(1, std::min<std::size_t>(shown.size(), 120)));
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        floor.frame(shown.empty() ? 0.5 : shown[std::size_t(i)]);
    const double plain =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
        frames;
    state.counters["qpainter_ms"] = plain;
    marivolt::bench::setRatio(state, oursSeconds, plain / 1000);
    state.counters["progress_reports"] = double(shown.size());
}
// A fixed count of frames (more than a page's 30 steps): left to the library, a slow first moved
// frame made it settle on one iteration, so the figure was that frame alone.
BENCHMARK(BM_HeroCarouselPagingFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

} // namespace
