// One frame of a grid of 60 wallpaper source cards (10 x 6, titled) filling a borderless
// 2560 x 1440 window on the offscreen platform, over a thumbnail store of the default catalog's
// thumbnail files (the committed copy of one when the catalog is not built), with one promoted
// full card coming up over a grid card through the thumbnail hand-off: each timed frame shows the
// promoted copy over the next card (a new copy, so a new surface asking the hand-off), updates
// and paints the window; with the argument 1 the copy stays over one card (the frames of a resting
// hover, for comparison). The thumbnails are decoded before the timed frames. Beside it, in the
// same run, plain QPainter drawing the same 60 decoded thumbnails (scaled into rounded tiles) and
// titles into a QImage (`qpainter_ms`, `ratio`). `handoff_hits` counts the frames whose promoted
// copy got the grid card's image object; `update_ms` is the part of a frame spent evaluating,
// laying out and diffing the tree (the rest is painting), `repainted_share` the part of the
// window a frame repaints.
//
//     build/Marivolt/BrowseScreen/MarivoltBrowseScreenBench

#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "MarivoltUI/bench/SeedThumbnailFiles.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardThumbnailHandoff.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kSpacing = 20, kTitleHeight = 18;
constexpr int kColumns = 10, kRows = 6, kCards = kColumns * kRows;
constexpr double kCardWidth = (kWidth - kSpacing * (kColumns + 1)) / kColumns;
constexpr double kCellHeight = (kHeight - kSpacing * (kRows + 1)) / kRows;
constexpr double kCardHeight = kCellHeight - kTitleHeight - 4;

using marivolt::bench::seedThumbnailFiles;

std::string thumbnailId(int i) {
    return "thumbnail-" + std::to_string(i);
}

AnyView cell(int i) {
    return declarative::VStack(
        declarative::HorizontalAlignment::leading, 4,
        {AnyView(marivolt::MarivoltSourceCardView{{}, "Wallpaper " + std::to_string(i), thumbnailId(i), {}})
             .frame(kCardWidth, kCardHeight),
         AnyView(declarative::Text("Wallpaper " + std::to_string(i), declarative::Font::system(12)))
             .lineLimit(1)
             .frame(kCardWidth, kTitleHeight, declarative::Alignment::leading())});
}

// The grid, and over card `promoted` (none: -1) its promoted copy, a little larger.
AnyView root(marivolt::MarivoltThumbnailStore* store, int promoted) {
    std::vector<AnyView> rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<AnyView> cells;
        for (int c = 0; c < kColumns; ++c)
            cells.push_back(cell(r * kColumns + c));
        rows.push_back(declarative::HStack(declarative::VerticalAlignment::top, kSpacing, std::move(cells)));
    }
    std::vector<AnyView> layers{
        AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, kSpacing, std::move(rows)))
            .padding(kSpacing)};
    if (promoted >= 0) {
        marivolt::MarivoltCardView copy;
        copy.title = "Wallpaper " + std::to_string(promoted);
        copy.thumbnailId = thumbnailId(promoted);
        copy.marivoltId = copy.thumbnailId;
        copy.isPromoted = true;
        copy.hoverState =
            marivolt::CardHoverState{true, platform::graphics::Point{kCardWidth / 2, kCardHeight / 2}};
        copy.tracksHover = false;
        const double x = kSpacing + (promoted % kColumns) * (kCardWidth + kSpacing);
        const double y = kSpacing + (promoted / kColumns) * (kCellHeight + kSpacing);
        layers.push_back(AnyView(copy)
                             .frame(kCardWidth * 1.1, kCardHeight * 1.1)
                             .offset(x - kCardWidth * 0.05, y - kCardHeight * 0.05)
                             .id(declarative::IdentityValue(promoted)));
    }
    return AnyView(declarative::ZStack(declarative::Alignment::topLeading(), std::move(layers)))
        .frame(kWidth, kHeight, declarative::Alignment::topLeading())
        .environment<marivolt::MarivoltThumbnailStoreKey>(store);
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

void BM_SourceCardGridFrameWithPromotedCard(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltBrowseScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    const auto files = seedThumbnailFiles();
    marivolt::MarivoltThumbnailStore store(marivolt::MarivoltThumbnailStore::Source{
        [&files](const std::string& id) -> std::optional<platform::foundation::URL> {
            const int i = std::stoi(id.substr(id.find('-') + 1));
            return platform::foundation::URL::fileURL(files[std::size_t(i) % files.size()]);
        },
        [](std::string) -> core::Task<std::optional<platform::foundation::URL>> {
            return []() -> core::Task<std::optional<platform::foundation::URL>> { co_return std::nullopt; }();
        }});

    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(root(&store, -1));
    hosting->setFrame({0, 0, kWidth, kHeight});
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    hosting->updateNow();
    // The loads, the first draw asking for the decodes, their redraws and the fade-ins.
    for (int i = 0; i < 40; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        hosting->updateNow();
        window->setNeedsDisplay();
        present(*window);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    window->resetRepaintStatistics();
    int frame = 0, hits = 0;
    double updating = 0; // of the frames' time: evaluating, laying out and diffing the tree
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        // Argument 0: a new copy over the next card each frame; 1: the copy over card 5 stays.
        const int promoted = state.range(0) == 0 ? frame % kCards : 5;
        ++frame;
        clock.advance(std::chrono::milliseconds(16));
        const auto begun = Clock::now();
        hosting->setRootView(root(&store, promoted));
        hosting->updateNow();
        updating += std::chrono::duration<double>(Clock::now() - begun).count();
        present(*window);
        state.PauseTiming();
        loopClock.pause();
        const auto grid = store.cache().object(thumbnailId(promoted));
        hits += grid && *grid &&
                marivolt::MarivoltCardThumbnailHandoff::shared().image(thumbnailId(promoted), true) == *grid;
        loopClock.resume();
        state.ResumeTiming();
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["update_ms"] = frame ? updating * 1000 / frame : 0;
    // The share of the window a frame repaints (1: all of it).
    const auto& repaints = window->repaintStatistics();
    state.counters["repainted_share"] =
        repaints.paints ? repaints.area / double(repaints.paints) / (kWidth * kHeight) : 0;
    state.counters["handoff_hits"] = hits;

    // The floor: the same decoded thumbnails scaled into rounded tiles and the titles, by QPainter.
    std::vector<QImage> pictures;
    for (int i = 0; i < kCards; ++i) {
        auto image =
            platform::graphics::FileImage::byReferencing(files[std::size_t(i) % files.size()])->image();
        pictures.push_back(image ? ui::qt::wrap(*image).copy() : QImage());
    }
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(12);
    const int floorFrames = 120;
    const auto started = Clock::now();
    for (int f = 0; f < floorFrames; ++f) {
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        p.fillRect(target.rect(), QColor(236, 236, 236));
        p.setFont(font);
        for (int i = 0; i < kCards; ++i) {
            const QRectF tile(kSpacing + (i % kColumns) * (kCardWidth + kSpacing),
                              kSpacing + (i / kColumns) * (kCellHeight + kSpacing), kCardWidth, kCardHeight);
            QPainterPath rounded;
            rounded.addRoundedRect(tile, 14, 14);
            p.save();
            p.setClipPath(rounded);
            p.drawImage(tile, pictures[std::size_t(i)]);
            p.restore();
            p.drawText(QRectF(tile.left(), tile.bottom() + 4, kCardWidth, kTitleHeight),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString("Wallpaper " + std::to_string(i)));
        }
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double floor = std::chrono::duration<double>(Clock::now() - started).count() / floorFrames;
    state.counters["qpainter_ms"] = floor * 1000;
    marivolt::bench::setRatio(state, oursSeconds, floor);
    window->close();
}
BENCHMARK(BM_SourceCardGridFrameWithPromotedCard)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(240);

} // namespace
