// One paging frame of the wallpaper detail hero in a borderless 2560 x 1440 window at 1 pixel per
// point: the detail screen's atmospheric hero configuration over two default catalog wallpapers
// (their large stills as thumbnails), the hero media laid out by the Discover hero's paging media
// arithmetic (the current page sliding out by the carousel's travel, the next one cross-fading
// in), the two blurred atmospheres cross-fading behind. Each frame the hero reports its page
// moving by 1/30 between the two pages and back; timed: the update and the window's picture.
//
// Beside it, in the same run, plain QPainter drawing the same two stills at the same offsets and
// opacities and the two pre-blurred atmospheres at the same opacities into a QImage of that size
// (`qpainter_ms`, `ratio` = the detail frame's time over QPainter's; `blurs_per_frame` counts
// blurs made while timed). The goal is a frame under 16.7 ms.
//
//     build/Marivolt/WallpaperDetail/Screen/MarivoltWallpaperDetailScreenBench

#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailView.hpp"
#include "MarivoltUI/Hero/AtmosphericBlurCache.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"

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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace core = platform::core;
namespace dv = platform::declarative;
namespace graphics = platform::graphics;
namespace ui = platform::ui;
using dv::AnyView;
using Picture = std::shared_ptr<const graphics::Image>;
using namespace marivolt;

constexpr double kWidth = 2560, kHeight = 1440;

struct Item {
    int id = 0;
    Picture still;
};
using Context = AtmosphericHeroScrollContext<Item>;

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
    return graphics::FileImage::byReferencing(seed / "assets" / text.substr(open + 1, close - open - 1))->image();
}

AnyView still(const Picture& picture) {
    return AnyView(dv::Image(picture).resizable())
        .aspectRatio(dv::ContentMode::fill)
        .frame(dv::FlexibleFrame{.maxWidth = dv::infinity, .maxHeight = dv::infinity})
        .clipped();
}

// The paging media: the pages where the Discover hero's media layer puts them.
AnyView pagingMedia(const Context& c) {
    const auto layout = DiscoverHeroPagingLayout::make(c.items.size(), c.fractionalPage, kWidth, false);
    std::vector<AnyView> layers;
    for (const auto& page : layout.pages)
        layers.push_back(still(c.items[page.index].still).offset(page.offsetX, 0).opacity(page.opacity).zIndex(page.zIndex));
    return AnyView(dv::ZStack(std::move(layers)));
}

double progressAt(int step) {
    const int leg = step % 60;
    return (leg < 30 ? leg : 60 - leg) / 30.0;
}

struct Page {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    std::shared_ptr<std::optional<Context>> context = std::make_shared<std::optional<Context>>();
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

    explicit Page(const std::vector<Item>& items) {
        if (!ui::Application::exists()) {
            static int argc = 1;
            static char name[] = "MarivoltWallpaperDetailScreenBench";
            static char* argv[] = {name, nullptr};
            ui::Application::make(argc, argv);
        }
        auto seen = context;
        AnyView root(AtmosphericHeroScrollView<Item>(
            items, std::nullopt, "Detail", MarivoltDetailView::configuration(), false,
            [](const Item& item) { return item.still; }, {},
            [seen](const Context& c) {
                *seen = c;
                return AnyView(dv::Color::clear());
            },
            pagingMedia, [](const Context&) { return AnyView(dv::Color::clear().frame(std::nullopt, 600)); }));
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<dv::HostingView>(root);
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->setContentView(hosting);
        settle();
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
    // Drawn until every blur it asked for has landed.
    void settle() {
        update();
        draw();
        for (int i = 0; i < 20000 && AtmosphericBlurCache::blursInFlight() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            core::MainExecutor::shared().runUntilIdle();
        }
        update();
        draw();
    }
};

// The same frame in plain QPainter: the background, the pre-blurred atmospheres cross-fading at
// the configuration's opacity, the two stills at the paging layout's offsets and opacities.
struct Floor {
    QColor background;
    QImage first, second, lowerBlur, upperBlur;
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};
    double heroHeight;

    Floor(const std::vector<Item>& items, double hero) : heroHeight(hero) {
        const auto c = MarivoltDetailView::configuration();
        background = ui::qt::toQColor(c.backgroundColor.resolve(dv::ColorScheme::dark));
        auto scaled = [&](const Picture& p) {
            return ui::qt::wrap(*p).scaled(int(kWidth), int(hero), Qt::KeepAspectRatioByExpanding,
                                           Qt::SmoothTransformation);
        };
        first = scaled(items[0].still);
        second = scaled(items[1].still);
        auto blurred = [&](const Picture& picture) {
            AtmosphericBlurRequest request{picture, c.atmosphericImageBlurRadius, c.atmosphericImageSaturation, 0,
                                           int(kWidth), int(kHeight), 1};
            return ui::qt::wrap(AtmosphericBlurCache::makeBlurred(request)).copy();
        };
        lowerBlur = blurred(items[0].still);
        upperBlur = blurred(items[1].still);
    }
    void frame(double progress) {
        const auto c = MarivoltDetailView::configuration();
        QPainter painter(&target);
        painter.fillRect(target.rect(), background);
        painter.setOpacity(c.atmosphericImageOpacity * (1 - progress));
        painter.drawImage(0, 0, lowerBlur);
        painter.setOpacity(c.atmosphericImageOpacity * progress);
        painter.drawImage(0, 0, upperBlur);
        const auto layout = DiscoverHeroPagingLayout::make(2, progress, kWidth, false);
        for (const auto& page : layout.pages) {
            painter.setOpacity(page.opacity);
            painter.drawImage(QPointF(page.offsetX - layout.bleed, 0), page.index == 0 ? first : second);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    double timed(int frames) {
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            frame(std::min(progressAt(i), 0.999));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / frames;
    }
};

void BM_DetailHeroPagingFrame(benchmark::State& state) {
    const std::vector<Item> items{{1, largeStill("seed-aurora-drift")}, {2, largeStill("seed-mandel-deep")}};
    if (!items[0].still || !items[1].still) {
        state.SkipWithError("the default catalog's stills are missing (build MarivoltDefaultCatalog)");
        return;
    }
    Page page(items);
    // Both atmospheres blurred before the timed frames, as a swipe that has begun has them.
    (*page.context)->updateHeroPageProgress(0.5);
    page.settle();
    Floor floor(items, (*page.context)->heroHeight);
    const double plain = floor.timed(60);
    const auto blurs = AtmosphericBlurCache::blursStarted();
    int step = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        (*page.context)->updateHeroPageProgress(std::min(progressAt(step++), 0.999));
        page.update();
        page.draw();
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["blurs_per_frame"] = double(AtmosphericBlurCache::blursStarted() - blurs) /
                                        double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["qpainter_ms"] = plain;
    marivolt::bench::setRatio(state, oursSeconds, plain / 1000);
}
BENCHMARK(BM_DetailHeroPagingFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

