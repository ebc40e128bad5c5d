// Mounting a grid of 500 cards (about ten views each) and re-evaluating it after one card's
// state changed, each beside Qt Widgets creating and laying out a widget tree of the same node
// count in the same run (`qt_widgets_ms`, and `ratio` = this benchmark's time / Qt's).

#include "Platform/declarative/bench/BenchSupport.hpp"
#include "Platform/declarative/tests/CardGrid.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "Platform/graphics/ImageEncoder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace platform;
using namespace platform::declarative;
using bench::ensureApplication;

constexpr int kCards = 500;

/// Builds and lays out the same shape with Qt Widgets: per card a frame holding two labels in
/// a box layout, a badge, an overlay and a border frame (about ten nodes, counting layouts).
double qtWidgetsMilliseconds() {
    auto start = std::chrono::steady_clock::now();
    {
        QWidget root;
        auto* grid = new QGridLayout(&root);
        grid->setSpacing(10);
        for (int i = 0; i < kCards; ++i) {
            auto* card = new QFrame;
            card->setMinimumSize(120, 75);
            auto* column = new QVBoxLayout(card);
            column->setContentsMargins(12, 12, 12, 12);
            column->setSpacing(4);
            column->addStretch();
            column->addWidget(new QLabel(QString("Card %1").arg(i)));
            column->addWidget(new QLabel("A wallpaper"));
            auto* badge = new QFrame(card);
            badge->setGeometry(72, 8, 40, 16);
            auto* background = new QFrame(card);
            background->lower();
            auto* hover = new QFrame(card);
            hover->hide();
            auto* border = new QFrame(card);
            border->setFrameShape(QFrame::Box);
            grid->addWidget(card, i / 7, i % 7);
        }
        root.resize(1000, 800);
        grid->activate();
        benchmark::DoNotOptimize(root.sizeHint());
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double declarativeMs) {
    double qt = 0;
    for (int i = 0; i < 3; ++i) {
        qt += qtWidgetsMilliseconds();
    }
    qt /= 3;
    state.counters["qt_widgets_ms"] = qt;
    state.counters["ratio"] = declarativeMs / qt;
}

void BM_MountCardGrid(benchmark::State& state) {
    ensureApplication();
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto registry = std::make_shared<cards::Registry>();
        auto view = std::make_shared<HostingView>(cards::grid(kCards, registry));
        view->setFrame(Rect(0, 0, 1000, 800));
        view->updateNow();
        benchmark::DoNotOptimize(view->subviews().size());
        view.reset();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    report(state, total / double(runs));
}
BENCHMARK(BM_MountCardGrid)->Unit(benchmark::kMillisecond);

void BM_ReEvaluateOneCard(benchmark::State& state) {
    ensureApplication();
    auto registry = std::make_shared<cards::Registry>();
    auto view = std::make_shared<HostingView>(cards::grid(kCards, registry));
    view->setFrame(Rect(0, 0, 1000, 800));
    view->updateNow();
    bool on = false;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        on = !on;
        registry->hovered[250].set(on);
        view->updateNow();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    report(state, total / double(runs));
}
BENCHMARK(BM_ReEvaluateOneCard)->Unit(benchmark::kMicrosecond);

// Scrolling a lazy grid of 5000 cards (adaptive columns of at least 244 points, four in 1000)
// by two wheel notches a frame: each frame moves the content, builds the line that comes within
// the margin and drops the one that leaves it. Beside it (`qt_scroll_area_ms`, `ratio`): a
// QScrollArea over a grid layout of the same 5000 cards, all made beforehand, moved by the
// same 80 points a frame (Qt has no lazy layout: it keeps every widget).
constexpr int kGridCards = 5000;

double qtScrollAreaMilliseconds(int frames, int columns = 4, QSize viewport = QSize(1000, 800),
                                 QSize cardSize = QSize(244, 153)) {
    QScrollArea area;
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setSpacing(10);
    for (int i = 0; i < kGridCards; ++i) {
        auto* card = new QFrame;
        card->setMinimumSize(cardSize);
        auto* column = new QVBoxLayout(card);
        column->addStretch();
        column->addWidget(new QLabel(QString("Card %1").arg(i)));
        column->addWidget(new QLabel("A wallpaper"));
        grid->addWidget(card, i / columns, i % columns);
    }
    area.setWidget(content);
    area.resize(viewport);
    grid->activate();
    auto* bar = area.verticalScrollBar();
    auto start = std::chrono::steady_clock::now();
    int value = 0;
    for (int f = 0; f < frames; ++f) {
        value = (value + 80) % std::max(1, bar->maximum());
        bar->setValue(value);
        benchmark::DoNotOptimize(content->pos());
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           frames;
}

void BM_ScrollLazyGrid(benchmark::State& state) {
    ensureApplication();
    auto registry = std::make_shared<cards::Registry>();
    std::vector<int> indices(kGridCards);
    for (int i = 0; i < kGridCards; ++i) {
        indices[std::size_t(i)] = i;
    }
    auto content =
        ScrollView(LazyVGrid({GridItem{GridItemSize::adaptive(244), 10, {}}}, HorizontalAlignment::center, 10,
                             {ForEach(
                                 indices, [](int i) { return i; },
                                 [&](int i) {
                                     return cards::Card{{}, i, registry}.frame(std::nullopt, 153);
                                 })}));
    auto view = std::make_shared<HostingView>(content);
    view->setFrame(Rect(0, 0, 1000, 800));
    view->updateNow();
    auto& clip = *view->subviews().at(0);
    ui::Event wheel;
    wheel.type = ui::Event::Type::scrollWheel;
    double total = 0;
    std::int64_t runs = 0;
    int frame = 0;
    for (auto _ : state) {
        // Down for 400 frames, then back up: the grid is 1250 lines of 163 points.
        wheel.scrollingDeltaY = (frame++ / 400) % 2 == 0 ? -2 : 2;
        auto start = std::chrono::steady_clock::now();
        clip.scrollWheel(wheel);
        view->updateNow();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    double qt = qtScrollAreaMilliseconds(400);
    state.counters["qt_scroll_area_ms"] = qt;
    state.counters["ratio"] = total / double(runs) / qt;
}
BENCHMARK(BM_ScrollLazyGrid)->Unit(benchmark::kMicrosecond);

LazyGridNode* findLazyGrid(Node& node) {
    if (auto* grid = dynamic_cast<LazyGridNode*>(&node)) {
        return grid;
    }
    LazyGridNode* found = nullptr;
    node.forEachChild([&](Node& child) {
        if (!found) {
            found = findLazyGrid(child);
        }
    });
    return found;
}

// The same scroll (the event and the update, no paint) over cards that show a file's picture
// by reference, as the catalog's cards do, at the catalog page's size: 2560 x 1440, adaptive
// columns of at least 140 points (17), 30 JPEG thumbnails of 480 x 300 written to a temporary
// folder, each card an aspect-filled image of one of them under a title. At 80 points a frame
// a line of 17 cards comes in and one leaves nearly every frame, each card with an image of
// its own for a file that cards before it measured. `MARIVOLT_NO_IMAGE_SIZE_CACHE=1` has every
// card read its file's header, as before. Beside it: a QScrollArea over a grid layout of as
// many cards of the same size in 17 columns, moved by the same 80 points.
void BM_ScrollLazyGridOfFiles(benchmark::State& state) {
    ensureApplication();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("marivolt-lazy-grid-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    for (int k = 0; k < 30; ++k) {
        graphics::Image picture(480, 300, graphics::PixelFormat::RGBA8);
        std::uint32_t noise = 2166136261u + std::uint32_t(k);
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 480; ++x) {
                noise = noise * 1664525u + 1013904223u;
                picture.setPixel(x, y, {std::uint8_t(x / 2 + k * 7), std::uint8_t(y / 2 + (noise >> 28)),
                                        std::uint8_t(90 + k * 5), 255});
            }
        }
        const auto bytes = graphics::encodeJPEG(picture, 0.85);
        files.push_back(folder / ("thumbnail-" + std::to_string(k) + ".jpg"));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<int> indices(kGridCards);
    for (int i = 0; i < kGridCards; ++i) {
        indices[std::size_t(i)] = i;
    }
    auto content = ScrollView(LazyVGrid(
        {GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
        {ForEach(
            indices, [](int i) { return i; },
            [&files](int i) {
                auto picture = Image::referencing(graphics::FileImage::byReferencing(files[std::size_t(i) % 30]))
                                   .resizable()
                                   .aspectRatio(std::nullopt, ContentMode::fill);
                return VStack(HorizontalAlignment::leading, 4,
                              {AnyView(picture).frame(std::nullopt, 88).clipped(),
                               Text("Wallpaper " + std::to_string(i)).lineLimit(1)});
            })}));
    auto view = std::make_shared<HostingView>(content);
    view->setFrame(Rect(0, 0, 2560, 1440));
    view->updateNow();
    auto& clip = *view->subviews().at(0);
    ui::Event wheel;
    wheel.type = ui::Event::Type::scrollWheel;
    double total = 0;
    std::int64_t runs = 0;
    int frame = 0;
    for (auto _ : state) {
        wheel.scrollingDeltaY = (frame++ / 400) % 2 == 0 ? -2 : 2;
        auto start = std::chrono::steady_clock::now();
        clip.scrollWheel(wheel);
        view->updateNow();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    const auto cells = findLazyGrid(*view->graph().root());
    double qt = qtScrollAreaMilliseconds(400, int(cells ? cells->trackCount() : 17), QSize(2560, 1440),
                                         QSize(140, 110));
    state.counters["qt_scroll_area_ms"] = qt;
    state.counters["ratio"] = total / double(runs) / qt;
    state.counters["columns"] = double(cells ? cells->trackCount() : 0);
    view.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ScrollLazyGridOfFiles)->Unit(benchmark::kMicrosecond);

} // namespace
