// The Discover shelves in the hot paths of a page at 2560 × 1440: a frame of horizontal scrolling
// of a 40-card shelf (two wheel notches a frame, back and forth), and a frame of the pointer
// moving across six such shelves under the page's interaction host (hover arrows and card
// promotion follow it). Widgets doing the same job first, in the same run: a QScrollArea of the
// same 40 finished cards moved by the same distance a frame; `ratio` is ours over it.

#include "Marivolt/Discover/DiscoverSectionView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Clock = std::chrono::steady_clock;
using marivolt::DiscoverSectionView;

// The benchmarks time one frame of a page of shelves against one frame of a plain QScrollArea.
// Each runs the widget baseline first, then puts a fresh page in a borderless window and, once per
// iteration, advances a manual clock, sends one synthetic event, updates the view tree and waits
// for a paint. The page's default clock therefore moves a sixtieth of a second per frame however
// long the frame really takes. Both sides draw their cards with the same function.
constexpr double kWidth = 2560, kHeight = 1440, kStep = 80;
constexpr int kCards = 40, kShelves = 6;
// Converted once to the clock's own duration type, since a duration in fractional seconds does not
// convert implicitly to one that counts whole ticks.
const auto kFrame = std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// Spreads neighbouring cards over different colours without randomness, so runs are comparable.
// The remainders repeat together only after 70 cards, more than a shelf holds. Card 1 gives
// remainders 7, 4 and 4, hence about 0.62, 0.59 and 0.8.
platform::graphics::Color colour(int i) {
    return platform::graphics::Color::sRGB(0.2 + 0.6 * ((i * 37) % 10) / 10.0, 0.3 + 0.5 * ((i * 53) % 7) / 7.0,
                                           0.4 + 0.5 * ((i * 29) % 5) / 5.0);
}

// Sets no size of its own: the widget baseline frames it at 240 by 150, while on the page the
// section view lays it out.
AnyView cardView(int i) {
    return AnyView(declarative::RoundedRectangle(12, declarative::RoundedCornerStyle::continuous)
                       .fill(declarative::Color(colour(i))))
        .overlay(AnyView(declarative::Text("Wallpaper " + std::to_string(i)))
                     .font(declarative::Font::system(13, declarative::FontWeight::semibold))
                     .foregroundColor(declarative::Color::white())
                     .padding(10),
                 declarative::Alignment::bottomLeading());
}

AnyView page(std::shared_ptr<std::optional<marivolt::DiscoverShelfNavigationCommand>> command) {
    std::vector<int> items;
    for (int i = 0; i < kCards; ++i)
        items.push_back(i);
    std::vector<AnyView> rows;
    for (int s = 0; s < kShelves; ++s) {
        // The shelves all show the same integers 0 to 39, so the shelf number goes into each
        // item's identifier (shelf 2, card 5 is "s2-w5") to keep identifiers distinct across the
        // page.
        auto view = DiscoverSectionView::make(
            "shelf-" + std::to_string(s), "Shelf " + std::to_string(s), items,
            [s](int i) { return "s" + std::to_string(s) + "-w" + std::to_string(i); },
            [](int i) { return "Wallpaper " + std::to_string(i); }, [](int i) { return cardView(i); });
        view.showsShowAll = true;
        view.onScrolledItemChange = [](const std::optional<std::string>&) {};
        rows.push_back(AnyView(view).id(view.sectionID));
    }
    // One host wraps the column of all the shelves, inside the vertical scroll view. Its callbacks
    // are stubs, and a promoted card is a plain gray rectangle of the requested frame, so
    // promotion costs no real card content.
    marivolt::DiscoverShelfInteractionHostModifier host;
    host.onTap = [](const marivolt::DiscoverShelfPromotionPayload&) {};
    host.contextMenu = [](const marivolt::DiscoverShelfPromotionPayload&) { return std::shared_ptr<ui::Menu>(); };
    host.navigateShelf = [command](const std::string&, int) {};
    host.promotedContent = [](const marivolt::DiscoverShelfPromotionPayload&, const platform::graphics::Rect& frame,
                              const std::optional<platform::graphics::Point>&, bool) {
        return AnyView(declarative::Color::gray()).frame(frame.size.width, frame.size.height);
    };
    AnyView column = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 8.0, std::move(rows)))
                         .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                           .alignment = declarative::Alignment::topLeading()})
                         .modifier(host);
    return AnyView(declarative::ScrollView(declarative::Axes::vertical, column));
}

// Returns once a paint happens during the call; paints made earlier are already in the starting
// count. The caller must have given the window something to redraw, or all 50 rounds are spent
// before it gives up.
void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

void ensureApplication() {
    if (!ui::Application::exists()) {
        // Static because Qt requires the argc and argv given to its application object to outlive
        // it, and this function returns long before that.
        static int argc = 1;
        static char name[] = "MarivoltDiscoverBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        std::atexit([] { ui::Application::end(); });
    }
}

// Widgets: the 40 finished cards as labels in a row inside a scroll area of the page's width,
// scrolled 80 pixels a frame and repainted; the mean frame in seconds.
double qtScrollFrame(int frames) {
    // The cards are rendered to pixmaps before the timer starts, so the baseline pays only for
    // moving and painting finished pictures.
    std::vector<QPixmap> finished;
    for (int i = 0; i < kCards; ++i) {
        auto view = std::make_shared<declarative::HostingView>(cardView(i).frame(240, 150));
        view->setFrame({0, 0, 240, 150});
        view->updateNow();
        // The deep copy keeps the pixmap from sharing pixels with the temporary rendering.
        finished.push_back(QPixmap::fromImage(ui::qt::wrap(ui::Renderer::renderToImage(*view, 1)).copy()));
    }
    QScrollArea area;
    area.resize(int(kWidth), 200);
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setSpacing(12);
    layout->setContentsMargins(30, 0, 30, 0);
    for (const auto& pixmap : finished) {
        auto* label = new QLabel;
        label->setPixmap(pixmap);
        label->setFixedSize(240, 150);
        layout->addWidget(label);
    }
    // Called after the labels are added, because the area sizes a non-resizable content widget to
    // its size hint here: 40 × 240 + 39 × 12 + 60 = 10128 pixels wide.
    area.setWidget(content);
    area.show();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    auto* bar = area.horizontalScrollBar();
    int direction = 1;
    const auto started = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Forty steps of 80 reach 3200 before the direction turns, well inside the range of
        // roughly 7500, so no step is clamped and every frame moves.
        bar->setValue(bar->value() + direction * int(kStep));
        // repaint() paints before it returns, whereas update() would let several frames merge into
        // one paint.
        area.viewport()->repaint();
        if ((i + 1) % 40 == 0)
            direction = -direction;
    }
    return std::chrono::duration<double>(Clock::now() - started).count() / double(frames);
}

struct Page {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
};

Page showPage() {
    Page p;
    p.window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    p.hosting = std::make_shared<declarative::HostingView>(
        page(std::make_shared<std::optional<marivolt::DiscoverShelfNavigationCommand>>()));
    p.hosting->setFrame({0, 0, kWidth, kHeight});
    p.window->setContentView(p.hosting);
    p.window->orderFront();
    // Bounded at 50 rounds, so a window that is never exposed delays the run instead of hanging
    // it.
    for (int i = 0; i < 50 && !p.window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    p.hosting->updateNow();
    // Ten painted frames keep first-paint work out of the measured loop. The pauses are real time;
    // the manual clock stands still here.
    for (int i = 0; i < 10; ++i) {
        p.window->setNeedsDisplay();
        present(*p.window);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p;
}

// The largest horizontal offset of the page's shelves, to show the frames really scrolled.
double furthestShelfOffset(declarative::Node& node) {
    double furthest = 0;
    // Counts any scroll node in the tree, the page's vertical one included. Starting from 0 means
    // a negative offset never shows.
    if (auto* scroll = dynamic_cast<declarative::ScrollNode*>(&node))
        furthest = std::max(furthest, scroll->contentOffset().x);
    node.forEachChild([&](declarative::Node& child) { furthest = std::max(furthest, furthestShelfOffset(child)); });
    return furthest;
}

void report(benchmark::State& state, double ourFrame, double qtFrame) {
    state.counters["qt_scroll_area_ms"] = qtFrame * 1000;
    marivolt::bench::setRatio(state, ourFrame, qtFrame);
}

void BM_ShelfHorizontalScrollFrame(benchmark::State& state) {
    ensureApplication();
    const double qtFrame = qtScrollFrame(int(state.max_iterations));
    core::ManualClock clock;
    // Installed before the page is built and declared before it, so the page is also destroyed
    // before the clock it ran on.
    core::ScopedDefaultClock scoped{clock};
    auto p = showPage();
    double direction = -1;
    int frames = 0;
    double furthest = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        clock.advance(kFrame);
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {kWidth / 2, 150}; // the first shelf's cards
        // The delta counts notches, so 80 / 40 gives 2 a frame, with the sign turning every 40
        // frames as in the baseline.
        e.scrollingDeltaX = direction * kStep / 40; // two notches
        p.window->sendEvent(e);
        p.hosting->updateNow();
        present(*p.window);
        if (++frames % 40 == 0)
            direction = -direction;
        // Walking the tree is part of the timed loop, so it is done rarely. Every 20 frames still
        // hits frames 40, 120 and 200, where the direction turns.
        if (frames % 20 == 0)
            furthest = std::max(furthest, furthestShelfOffset(*p.hosting->graph().root()));
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["furthest_offset"] = furthest;
    report(state, oursSeconds, qtFrame);
    p.window->close();
}
// The fixed count makes the baseline run the same 240 frames: three trips out and back.
BENCHMARK(BM_ShelfHorizontalScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

void BM_PointerAcrossSixShelves(benchmark::State& state) {
    ensureApplication();
    const double qtFrame = qtScrollFrame(int(state.max_iterations));
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto p = showPage();
    // The pointer moves diagonally, 9 down and 2.25 right a frame. It passes 6 × 236 = 1416 after
    // 153 frames (40 + 1377 = 1417) and spends the remaining 87 on the way back.
    double y = 40, dy = 9;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        clock.advance(kFrame);
        ui::Event e;
        e.type = ui::Event::Type::mouseMoved;
        e.locationInWindow = {kWidth / 3 + y / 4, y};
        p.window->sendEvent(e);
        p.hosting->updateNow();
        present(*p.window);
        y += dy;
        if (y > 6 * 236 || y < 40)
            dy = -dy;
    }
    report(state, loopClock.stop(state), qtFrame);
    p.window->close();
}
BENCHMARK(BM_PointerAcrossSixShelves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

} // namespace
