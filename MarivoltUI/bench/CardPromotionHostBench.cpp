// One pointer-move frame of a promotion grid: a borderless 2560 x 1440 window on the offscreen
// platform showing, inside the hover pause, a ScrollView over rows of N payload sources (the
// default catalog's thumbnails, 200 x 125 points, 20 apart, 12 to a row) under the unified
// promotion host, whose builder draws the hovered card lifted (a CardView hovered with the
// standard parallax). Each timed frame moves the pointer inside the hovered card (a synthesised
// mouse move: tracking view, coordinator, the promoted layer and its copy), steps the manual clock
// 1/60 s and updates and paints the window. Beside it, in the same run, the floor: plain QPainter
// copying the finished card images (each rendered once) to the visible places and the finished
// lifted copy, scaled by 1.05, over the hovered one (`qpainter_ms`, `ratio`).
//
// The diagnostics switch is read once per process: run it again with
// MARIVOLT_CARD_PROMOTION_DIAGNOSTICS=1 for the figures with diagnostics on.
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=CardPromotionHost

#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"
#include "MarivoltUI/bench/SeedThumbnailFiles.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kCardWidth = 200, kCardHeight = 125, kSpacing = 20;
constexpr int kColumns = 12;
const auto kFrame =
    std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// The default catalog's small thumbnails, decoded, in the records' order.
std::vector<marivolt::CardImage> catalogPictures() {
    std::vector<marivolt::CardImage> pictures;
    for (const auto& path : marivolt::bench::seedThumbnailFiles())
        if (auto pixels = platform::graphics::FileImage::byReferencing(path)->image())
            pictures.emplace_back(pixels);
    return pictures;
}

} // namespace

// What the bench's cards hand the host (outside the anonymous namespace: the coordinator's
// tasks are instantiated over it).
struct BenchPromotedCard {
    int index = 0;
    marivolt::CardImage picture;
};
struct BenchCardID {};

namespace {

AnyView cell(const BenchPromotedCard& card) {
    return AnyView(marivolt::CardImageThumbnailView(card.picture, 14)).frame(kCardWidth, kCardHeight);
}

AnyView lifted(const BenchPromotedCard& card, const std::optional<Point>& location, bool transform) {
    return AnyView(marivolt::CardView("Wallpaper " + std::to_string(card.index + 1), card.picture, false, 14,
                                      false, marivolt::CardParallax::standard(),
                                      marivolt::CardHoverState{transform, location}, false, false, {}, {}, {},
                                      {}, marivolt::SceneCapabilities{}));
}

AnyView grid(const std::vector<marivolt::CardImage>& pictures, int count) {
    std::vector<AnyView> rows;
    for (int r = 0; r * kColumns < count; ++r) {
        std::vector<AnyView> cards;
        for (int c = 0; c < kColumns && r * kColumns + c < count; ++c) {
            const int i = r * kColumns + c;
            BenchPromotedCard card{i, pictures[std::size_t(i) % pictures.size()]};
            cards.push_back(
                marivolt::cardPromotionSource(cell(card), marivolt::CardPromotionID(std::int64_t(i)), card));
        }
        rows.push_back(AnyView(declarative::HStack(declarative::VerticalAlignment::top, kSpacing, cards)));
    }
    AnyView content = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, kSpacing, rows));
    AnyView hosted = marivolt::cardPromotionHost<BenchCardID, BenchPromotedCard>(
        content, true, std::string("BenchGrid"), false, {}, [](const BenchPromotedCard&) {}, {}, {},
        [](const BenchPromotedCard& card, const Rect&, const std::optional<Point>& location, bool transform) {
            return lifted(card, location, transform);
        });
    return marivolt::cardScrollHoverPause(AnyView(
        declarative::ScrollView(hosted.frame(kWidth, std::nullopt, declarative::Alignment::topLeading()))));
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

void BM_CardPromotionHostFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltUIBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    const auto pictures = catalogPictures();
    if (pictures.empty()) {
        state.SkipWithError("the default catalog is not built");
        return;
    }
    const int count = int(state.range(0));
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(grid(pictures, count));
    hosting->setFrame({0, 0, kWidth, kHeight});
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    hosting->updateNow();
    window->setNeedsDisplay();
    present(*window);

    // The pointer enters the second card of the second row and moves round inside it.
    const double left = kCardWidth + kSpacing, top = kCardHeight + kSpacing;
    ui::Event enter;
    enter.type = ui::Event::Type::mouseMoved;
    enter.locationInWindow = {left + 100, top + 60};
    window->sendEvent(enter);
    for (int i = 0; i < 4; ++i) {
        clock.advance(kFrame);
        hosting->updateNow();
        present(*window);
    }
    int step = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        const double angle = step++ * 0.2;
        ui::Event move;
        move.type = ui::Event::Type::mouseMoved;
        move.locationInWindow = {left + 100 + 80 * std::cos(angle), top + 62 + 50 * std::sin(angle)};
        window->sendEvent(move);
        clock.advance(kFrame);
        hosting->updateNow();
        present(*window);
    }
    const double oursSeconds = loopClock.stop(state);

    // The floor: the visible finished cells and the finished lifted copy, scaled, over its cell.
    const int visibleRows = int(std::ceil(kHeight / (kCardHeight + kSpacing)));
    const int visible = std::min(count, visibleRows * kColumns);
    std::vector<QImage> finished;
    auto render = [](AnyView view) {
        auto hostingView = std::make_shared<declarative::HostingView>(std::move(view));
        hostingView->setFrame({0, 0, kCardWidth, kCardHeight});
        hostingView->updateNow();
        return ui::qt::wrap(ui::Renderer::renderToImage(*hostingView, 1)).copy();
    };
    for (int i = 0; i < std::min<int>(visible, int(pictures.size())); ++i)
        finished.push_back(render(cell(BenchPromotedCard{i, pictures[std::size_t(i)]})));
    const QImage copy =
        render(lifted(BenchPromotedCard{kColumns + 1, pictures[std::size_t(kColumns + 1) % pictures.size()]},
                      Point{100, 60}, true));
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    const int floorFrames = 120;
    const auto started = Clock::now();
    for (int frame = 0; frame < floorFrames; ++frame) {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(target.rect(), QColor(236, 236, 236));
        for (int i = 0; i < visible; ++i)
            p.drawImage(
                QPointF((i % kColumns) * (kCardWidth + kSpacing), (i / kColumns) * (kCardHeight + kSpacing)),
                finished[std::size_t(i) % finished.size()]);
        p.drawImage(QRectF(left - 5, top - 3.125, kCardWidth * 1.05, kCardHeight * 1.05), copy);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double floor = std::chrono::duration<double>(Clock::now() - started).count() / floorFrames;
    state.counters["qpainter_ms"] = floor * 1000;
    marivolt::bench::setRatio(state, oursSeconds, floor);
    window->close();
}
BENCHMARK(BM_CardPromotionHostFrame)
    ->Arg(60)
    ->Arg(500)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(120);

} // namespace
