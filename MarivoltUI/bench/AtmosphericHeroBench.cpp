// The atmospheric hero page (the gallery's "hero" page: its configuration, the default catalog's
// first two hero stills as artwork and hero media, rows of cards below) in a borderless
// 2560 x 1440 window at 1 pixel per point:
//
// - BM_AtmosphericHeroScrollFrame: one scroll step (a wheel notch of 40 points, down and back
//   within the hero's height and its fade extension): the event, the update (the background's
//   masks and tint change; its blurred artwork is kept) and the window's picture. `blurs_per_frame`
//   counts blurs made while timed.
// - BM_AtmosphericHeroPageFrame: one page step (the hero reports its page moving by 1/30 between
//   the two items and back): the two blurred artworks cross-fade.
//   Beside each, in the same run, plain QPainter drawing the same finished layers (the background
//   colour, the hero still, the two blurred artworks at the same opacities through the same eased
//   mask, the tint through its mask) for the same offsets (`qpainter_ms`, `ratio`).
//   `cpu_all_threads_ms` is a frame's CPU time on all of the process's threads.
// - BM_AtmosphericHeroWindowScrollFrame: the scroll step of the first, the page shown in its
//   window and painted by the window itself (the paint Qt asks for, clipped to what changed, into
//   the window's backing store), as the application draws it. `paint_ms` is the window's paint
//   alone, the frame's time the step, its paint and the event loop's wait for it.
// - BM_AtmosphericHeroFirstBlur: the first blur of a 2560-wide still (drawn to 2560 x 1440,
//   blurred with sigma 30 pixels, saturated), beside Pillow's GaussianBlur of the same pixels at
//   the same radius (Debian's python3, best of five; `pillow_ms`, `ratio`).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=AtmosphericHero

#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Hero/AtmosphericBlurCache.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/graphics/Blur.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RasterResolution.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace graphics = platform::graphics;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::Color;
using Picture = std::shared_ptr<const graphics::Image>;
using namespace marivolt;

constexpr double kWidth = 2560, kHeight = 1440;

struct Item {
    int id = 0;
    Picture still;
};
using Context = AtmosphericHeroScrollContext<Item>;

// The gallery hero page's configuration.
AtmosphericHeroScrollConfiguration configuration() {
    return AtmosphericHeroScrollConfiguration{320,
                                              560,
                                              2.35,
                                              240,
                                              0.75,
                                              0.005,
                                              0,
                                              140,
                                              false, // the gallery's pane has no side areas to extend into
                                              0.9,
                                              1.5,
                                              0,
                                              60,
                                              0,
                                              360,
                                              0.85,
                                              0.3,
                                              0.5,
                                              180,
                                              120,
                                              40,
                                              ui::VisualEffectView::Material::hudWindow,
                                              ui::VisualEffectView::BlendingMode::withinWindow,
                                              atmosphereBase(),
                                              false,
                                              12,
                                              36,
                                              0.08};
}

// The large still of a default catalog wallpaper.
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

std::vector<Item> heroItems() {
    return {{1, largeStill("seed-aurora-drift")}, {2, largeStill("seed-mandel-deep")}};
}

// The hero items, or none (the benchmark skipped) when the default catalog's stills are missing.
std::vector<Item> heroItemsFor(benchmark::State& state) {
    auto items = heroItems();
    if (!items[0].still || !items[1].still) {
        state.SkipWithError("the default catalog's stills are missing (build MarivoltDefaultCatalog)");
        return {};
    }
    return items;
}

AnyView still(const Picture& picture) {
    return AnyView(declarative::Image(picture).resizable())
        .aspectRatio(declarative::ContentMode::fill)
        .frame(
            declarative::FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity})
        .clipped();
}

AnyView cards() {
    std::vector<AnyView> rows;
    for (int r = 0; r < 3; ++r) {
        std::vector<AnyView> row;
        for (int i = 0; i < 8; ++i)
            row.push_back(
                AnyView(declarative::RoundedRectangle(14).fill(Color::sRGB(0.3 + 0.05 * i, 0.4, 0.6)))
                    .frame(260, 146));
        rows.push_back(AnyView(declarative::HStack(declarative::VerticalAlignment::top, 16, std::move(row))));
    }
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 16, std::move(rows)))
        .padding(24)
        .padding(declarative::edgeBottom, 800);
}

struct Page {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    std::shared_ptr<std::optional<Context>> context = std::make_shared<std::optional<Context>>();
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

    explicit Page(const std::vector<Item>& items) {
        if (!ui::Application::exists()) {
            static int argc = 1;
            static char name[] = "MarivoltUIBench";
            static char* argv[] = {name, nullptr};
            ui::Application::make(argc, argv);
        }
        auto seen = context;
        AnyView root(AtmosphericHeroScrollView<Item>(
            items, std::nullopt, "Hero", configuration(), false, [](const Item& item) { return item.still; },
            {},
            [seen](const Context& c) {
                *seen = c;
                return AnyView(Color::clear());
            },
            [](const Context& c) {
                const auto paging = AtmosphericHeroPaging::at(c.items.size(), c.fractionalPage);
                std::vector<AnyView> layers{still(c.items[*paging.current].still)};
                if (paging.next && paging.transitionProgress > 0)
                    layers.push_back(still(c.items[*paging.next].still).opacity(paging.transitionProgress));
                return AnyView(declarative::ZStack(std::move(layers)));
            },
            [](const Context&) { return cards(); }));
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<declarative::HostingView>(root);
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->setContentView(hosting);
        update();
        draw();
        // Every blur the first pictures asked for, landed; then drawn once more with them.
        for (int i = 0; i < 20000 && AtmosphericBlurCache::blursInFlight() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            core::MainExecutor::shared().runUntilIdle();
        }
        update();
        draw();
    }
    ~Page() { window->close(); }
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
        e.locationInWindow = {kWidth / 2, kHeight - 200};
        e.scrollingDeltaY = -points / 40;
        window->sendEvent(e);
        update();
    }
};

// The finished layers plain QPainter composes, made once: the background colour, the hero
// still at the hero's size with its bottom fade, the two blurred artworks and the tint colour.
struct Floor {
    double heroHeight;
    QColor background;
    QImage media, lower, upper;
    QImage scratch{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

    Floor(const std::vector<Item>& items, double hero) : heroHeight(hero) {
        const auto c = configuration();
        background = ui::qt::toQColor(c.backgroundColor.resolve(declarative::ColorScheme::light));
        media = ui::qt::wrap(*items[0].still)
                    .scaled(int(kWidth), int(hero), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        auto blurred = [&](const Picture& picture) {
            AtmosphericBlurRequest request{picture,
                                           c.atmosphericImageBlurRadius,
                                           c.atmosphericImageSaturation,
                                           0,
                                           int(kWidth),
                                           int(kHeight),
                                           1};
            return ui::qt::wrap(AtmosphericBlurCache::makeBlurred(request)).copy();
        };
        lower = blurred(items[0].still);
        upper = blurred(items[1].still);
    }

    // The layer through the eased ramp from `from` to `to` (fractions from the top).
    void masked(QPainter& painter, const QImage& layer, double opacity, double from, double to) {
        scratch.fill(Qt::transparent);
        {
            QPainter m(&scratch);
            m.setOpacity(opacity);
            m.drawImage(0, 0, layer);
            m.setOpacity(1);
            m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient ramp(0, 0, 0, kHeight);
            for (const auto& stop : easedFadeGradient(from, to).stops)
                ramp.setColorAt(stop.location,
                                QColor(255, 255, 255,
                                       int(stop.color.resolve(declarative::ColorScheme::light).alpha * 255)));
            m.fillRect(scratch.rect(), ramp);
        }
        painter.drawImage(0, 0, scratch);
    }

    void frame(double scroll, double progress) {
        const auto c = configuration();
        const double s = std::min(std::max(scroll, 0.0), heroHeight);
        const double edge = heroHeight - s;
        QPainter painter(&target);
        painter.fillRect(target.rect(), background);
        painter.drawImage(QPointF(0, -scroll), media);
        const double o = c.atmosphericImageOpacity;
        auto from = [&](double m) {
            return std::clamp((m + edge - c.transitionMaterialFadeHeight) / kHeight, 0.0, 1.0);
        };
        auto to = [&](double m) {
            return std::clamp((m + edge + c.transitionMaterialContinuationHeight) / kHeight, 0.0, 1.0);
        };
        masked(painter, lower, o * (1 - progress), from(0), to(0));
        if (progress > 0)
            masked(painter, upper, o * progress, from(0), to(0));
        QImage tint(1, 1, QImage::Format_ARGB32_Premultiplied);
        tint.fill(background);
        masked(painter, tint.scaled(int(kWidth), int(kHeight)), atmosphericScrollTint(c, scroll, heroHeight),
               from(40), to(40));
        benchmark::DoNotOptimize(target.constBits());
    }

    // Milliseconds a frame over `frames` frames of the given offsets and progresses.
    template <class F> double timed(int frames, F at) {
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            const auto [scroll, progress] = at(i);
            frame(scroll, progress);
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
               frames;
    }
};

// The renderer's rasters a timed frame made anew, and their millions of pixels; its backdrops made
// anew and the millions of raster pixels they covered; the rasters of
// reduced resolution it scaled up, and how many of those as they were drawn (since `upscaled`
// and `asDrawn`, the counts before the timed frames).
void rasterCounters(benchmark::State& state, std::uint64_t upscaled, std::uint64_t asDrawn,
                    std::uint64_t backdropNanoseconds, std::uint64_t cleared, std::uint64_t captureRows) {
    const auto& s = ui::Renderer::statistics();
    const double frames = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["rasters_per_frame"] = double(s.rastersMade) / frames;
    state.counters["raster_mpx_per_frame"] = double(s.rasterPixels) / frames / 1e6;
    state.counters["backdrops_per_frame"] = double(s.backdropsMade) / frames;
    state.counters["backdrop_mpx_per_frame"] = double(s.backdropPixels) / frames / 1e6;
    state.counters["upscaled_per_frame"] = double(ui::rastersUpscaled() - upscaled) / frames;
    state.counters["upscaled_as_drawn_per_frame"] = double(ui::rastersScaledAsDrawn() - asDrawn) / frames;
    // The wall time of making the frame's backdrops (capture, reduction, blur, saturation, tint).
    state.counters["backdrop_ms_per_frame"] =
        double(ui::detail::rendererCounters().backdropNanoseconds - backdropNanoseconds) / frames / 1e6;
    // The millions of pooled raster pixels cleared before drawing into them.
    state.counters["cleared_mpx_per_frame"] =
        double(ui::detail::rendererCounters().rasterPixelsCleared - cleared) / frames / 1e6;
    // The rows of the backdrops' scaled captures filled with their source's one colour.
    state.counters["capture_rows_filled_per_frame"] =
        double(ui::detail::rendererCounters().captureRowsFilled - captureRows) / frames;
}

// The CPU time of every thread of the process, in milliseconds: beside the wall time a frame's
// work on all threads (the renderer's bands and Qt's own), which a loaded machine sharing the
// cores stretches less than the wall time.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void cpuCounter(benchmark::State& state, double since) {
    state.counters["cpu_all_threads_ms"] =
        (processCpuMs() - since) / double(std::max<std::int64_t>(1, state.iterations()));
}

// Down 10 notches and back: within the hero's height and its fade extension.
double scrollAt(int step) {
    const int leg = step % 20;
    return 40.0 * (leg < 10 ? leg + 1 : 19 - leg);
}

void BM_AtmosphericHeroScrollFrame(benchmark::State& state) {
    const auto items = heroItemsFor(state);
    if (items.empty())
        return;
    Page page(items);
    Floor floor(items, (*page.context)->heroHeight);
    const double plain = floor.timed(60, [](int i) { return std::pair{scrollAt(i), 0.0}; });
    const auto blurs = AtmosphericBlurCache::blursStarted();
    ui::Renderer::resetStatistics();
    const auto upscaled = ui::rastersUpscaled(), asDrawn = ui::rastersScaledAsDrawn();
    const auto backdropNanoseconds = ui::detail::rendererCounters().backdropNanoseconds;
    const auto cleared = ui::detail::rendererCounters().rasterPixelsCleared;
    const auto captureRows = ui::detail::rendererCounters().captureRowsFilled;
    const auto batched = ui::detail::rendererCounters().compositesBatched;
    int step = 0;
    const double cpu = processCpuMs();
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        page.wheel(step % 20 < 10 ? 40 : -40);
        ++step;
        page.draw();
    }
    const double oursSeconds = loopClock.stop(state);
    cpuCounter(state, cpu);
    rasterCounters(state, upscaled, asDrawn, backdropNanoseconds, cleared, captureRows);
    // The card rasters composited together in bands rather than one by one (CompositeBatch).
    state.counters["composites_batched_per_frame"] =
        double(ui::detail::rendererCounters().compositesBatched - batched) /
        double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["blurs_per_frame"] = double(AtmosphericBlurCache::blursStarted() - blurs) /
                                        double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["qpainter_ms"] = plain;
    marivolt::bench::setRatio(state, oursSeconds, plain / 1000);
}
BENCHMARK(BM_AtmosphericHeroScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// From page 0 to page 1 in 30 steps and back.
double progressAt(int step) {
    const int leg = step % 60;
    return (leg < 30 ? leg + 1 : 59 - leg) / 30.0;
}

void BM_AtmosphericHeroPageFrame(benchmark::State& state) {
    const auto items = heroItemsFor(state);
    if (items.empty())
        return;
    Page page(items);
    // Both artworks blurred before the timed frames, as a swipe that has begun has them.
    (*page.context)->updateHeroPageProgress(0.5);
    page.update();
    page.draw();
    for (int i = 0; i < 20000 && AtmosphericBlurCache::blursInFlight() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core::MainExecutor::shared().runUntilIdle();
    }
    Floor floor(items, (*page.context)->heroHeight);
    const double plain = floor.timed(60, [](int i) {
        return std::pair{0.0, std::min(progressAt(i), 0.999)};
    });
    const auto blurs = AtmosphericBlurCache::blursStarted();
    ui::Renderer::resetStatistics();
    const auto upscaled = ui::rastersUpscaled(), asDrawn = ui::rastersScaledAsDrawn();
    const auto backdropNanoseconds = ui::detail::rendererCounters().backdropNanoseconds;
    const auto cleared = ui::detail::rendererCounters().rasterPixelsCleared;
    const auto captureRows = ui::detail::rendererCounters().captureRowsFilled;
    int step = 0;
    const double cpu = processCpuMs();
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        (*page.context)->updateHeroPageProgress(std::min(progressAt(step++), 0.999));
        page.update();
        page.draw();
    }
    const double oursSeconds = loopClock.stop(state);
    cpuCounter(state, cpu);
    rasterCounters(state, upscaled, asDrawn, backdropNanoseconds, cleared, captureRows);
    state.counters["blurs_per_frame"] = double(AtmosphericBlurCache::blursStarted() - blurs) /
                                        double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["qpainter_ms"] = plain;
    marivolt::bench::setRatio(state, oursSeconds, plain / 1000);
}
BENCHMARK(BM_AtmosphericHeroPageFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times the paints a widget is sent: each is delivered from here, between two clock readings.
class PaintTimer : public QObject {
public:
    double milliseconds = 0;
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || delivering_)
            return false;
        delivering_ = true;
        const auto started = std::chrono::steady_clock::now();
        watched->event(event);
        milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        ++paints;
        delivering_ = false;
        return true;
    }

private:
    bool delivering_ = false;
};

// Runs the window's redraws and Qt's paints until the window has painted.
void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 2000 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

void BM_AtmosphericHeroWindowScrollFrame(benchmark::State& state) {
    const auto items = heroItemsFor(state);
    if (items.empty())
        return;
    Page page(items);
    page.window->orderFront();
    for (int i = 0; i < 100 && !page.window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    page.window->setNeedsDisplay();
    present(*page.window);
    // A few steps to settle the rasters the window keeps, then the timed ones.
    int step = 0;
    auto wheel = [&] {
        page.wheel(step % 20 < 10 ? 40 : -40);
        ++step;
        present(*page.window);
    };
    for (int i = 0; i < 20; ++i)
        wheel();
    PaintTimer timer;
    page.window->surface()->installEventFilter(&timer);
    const auto painted = page.window->repaintStatistics().area;
    const double cpu = processCpuMs();
    for (auto _ : state)
        wheel();
    cpuCounter(state, cpu);
    page.window->surface()->removeEventFilter(&timer);
    const double frames = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["paint_ms"] = timer.milliseconds / std::max(1, timer.paints);
    state.counters["paints_per_frame"] = timer.paints / frames;
    state.counters["painted_mpx_per_frame"] = (page.window->repaintStatistics().area - painted) / frames / 1e6;
}
BENCHMARK(BM_AtmosphericHeroWindowScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pillow blurring these pixels with `sigma` pixels, best of five, in milliseconds (0 without
// Pillow).
double pillowBlurMs(const graphics::Image& image, double sigma) {
    auto path =
        std::filesystem::temp_directory_path() / ("hero-bench-" + std::to_string(::getpid()) + ".png");
    auto bytes = graphics::encodePNG(image);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string script =
        "import time\nfrom PIL import Image, ImageFilter\nm = Image.open('" + path.string() +
        "').convert('RGBA')\nm.load()\nbest = 1e9\nfor _ in range(5):\n t = time.perf_counter(); "
        "m.filter(ImageFilter.GaussianBlur(" +
        std::to_string(sigma) + ")); best = min(best, time.perf_counter() - t)\nprint(best)\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\" 2>/dev/null";
    double seconds = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0;
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    return seconds * 1000;
}

void BM_AtmosphericHeroFirstBlur(benchmark::State& state) {
    const auto picture = largeStill("seed-aurora-drift");
    if (!picture) {
        state.SkipWithError("the default catalog's stills are missing (build MarivoltDefaultCatalog)");
        return;
    }
    const auto c = configuration();
    const AtmosphericBlurRequest request{
        picture, c.atmosphericImageBlurRadius, c.atmosphericImageSaturation, 0, int(kWidth), int(kHeight), 1};
    // The blur alone, on the pixels the request draws (what Pillow is given too).
    graphics::Image drawn =
        AtmosphericBlurCache::makeBlurred({picture, 0, 1, 0, int(kWidth), int(kHeight), 1});
    const double sigma = c.atmosphericImageBlurRadius / 2;
    double blurOnly = 1e9;
    for (int i = 0; i < 5; ++i) {
        graphics::Image copy = drawn;
        const auto started = std::chrono::steady_clock::now();
        graphics::gaussianBlur(copy, sigma);
        blurOnly = std::min(
            blurOnly,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AtmosphericBlurCache::makeBlurred(request).data());
    const double pillow = pillowBlurMs(drawn, sigma);
    state.counters["blur_only_ms"] = blurOnly;
    if (pillow > 0) {
        state.counters["pillow_ms"] = pillow;
        state.counters["ratio"] = blurOnly / pillow;
    }
}
BENCHMARK(BM_AtmosphericHeroFirstBlur)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
