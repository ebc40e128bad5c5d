// A frame of the panel's pieces at 2 pixels per point: a 6-column grid of 12 surface tiles (one
// hovered) over a list of 200 queue rows scrolled a little further each frame, rendered through
// the declarative layer, beside plain QPainter drawing the same images, texts and shapes into an
// image of the same size in the same run. The row prints `qpainter_ms` and `ratio` (ours over
// QPainter's); the goal is a panel frame within 4 ms.
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/QueueRow.hpp"
#include "MarivoltWallpaper/MenuBar/SurfaceTile.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace marivolt;
using namespace marivolt::wallpaper;
namespace declarative = platform::declarative;

namespace {

// Renders a grid of tiles above a scrolling list through the declarative layer, then draws a
// similar picture with QPainter for the same number of frames. Tiles and rows are built once; a
// lambda assembles them into a new root view for each frame, reading the current scroll offset by
// reference. The offset left by the measured loop is then used to work out the scroll position of
// each QPainter frame. Both sums cover the same frame count, so dividing them gives the ratio
// directly.
void BM_MenuBarPanelPiecesFrame(benchmark::State& state) {
    if (!platform::ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltWallpaperBench";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    auto artwork = MenuBarArtwork::make();
    const auto display = *platform::foundation::UUID::fromString("00000001-0000-4000-8000-00000000000a");
    std::vector<declarative::AnyView> tiles;
    for (int i = 0; i < 12; ++i) {
        MenuBarPanelModel::Surface surface;
        // Even tiles are desktops and odd ones lock screens of a single display, so ids repeat
        // across the grid, while the titles differ.
        surface.id = i % 2 ? SurfaceID::lockScreen(display) : SurfaceID::desktop(display);
        surface.title = "Display " + std::to_string(i);
        surface.shortTitle = "Display " + std::to_string(i);
        surface.isStill = i % 3 == 0;
        tiles.push_back(declarative::AnyView(SurfaceTile(
            surface, false, i == 0, [] {}, artwork)));
    }
    std::vector<declarative::AnyView> rowsOfTiles;
    // Two slices of six, tiles 0 to 5 and 6 to 11. The iterators need at least 12 tiles to stay in
    // range.
    for (int r = 0; r < 2; ++r)
        rowsOfTiles.push_back(declarative::AnyView(declarative::HStack(
            declarative::VerticalAlignment::center, 8,
            std::vector<declarative::AnyView>(tiles.begin() + r * 6, tiles.begin() + r * 6 + 6))));
    std::vector<declarative::AnyView> rows;
    for (int i = 0; i < 200; ++i) {
        MenuBarPanelModel::QueueEntry entry;
        entry.id = std::to_string(i);
        entry.queueIndex = i;
        entry.item.marivoltId = "w" + std::to_string(i);
        entry.item.title = "Wallpaper number " + std::to_string(i);
        rows.push_back(declarative::AnyView(QueueRow(
            entry, [] {}, artwork)));
    }
    double offset = 0;
    auto frameView = [&] {
        // The shift sits inside the fixed 360 x 380 frame and the clip outside it, so the window
        // stays put while the rows move beneath it.
        auto list =
            declarative::AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0, rows))
                .offset(0, -offset)
                .frame(360, 380, declarative::Alignment::top())
                .clipShape(declarative::AnyShape(declarative::Rectangle{}));
        return declarative::AnyView(
            declarative::VStack(declarative::HorizontalAlignment::leading, 8,
                                {declarative::AnyView(declarative::VStack(
                                     declarative::HorizontalAlignment::leading, 8, rowsOfTiles)),
                                 list}));
    };
    auto hosting = std::make_shared<declarative::HostingView>(frameView());
    hosting->setFrame({0, 0, 360, 480});
    // This first update runs before the loop, which keeps the initial build of 200 rows out of the
    // frame times.
    hosting->updateNow();

    double ours = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        offset += 3;
        auto start = std::chrono::steady_clock::now();
        // Replacing the root view is timed on purpose as part of the frame, because scrolling here
        // means handing over a newly assembled tree.
        hosting->setRootView(frameView());
        hosting->updateNow();
        auto image = platform::ui::Renderer::renderToImage(*hosting, 2);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        benchmark::DoNotOptimize(image);
    }

    // The same picture with QPainter: the tiles' thumbnails, borders and badges, and the rows'
    // artwork and two texts, at 2 pixels per point.
    double theirs = 0;
    // Twice the 360 x 480 points of the hosting view, to match its rendering at scale 2.
    QImage target(720, 960, QImage::Format_ARGB32_Premultiplied);
    QFont title("Inter", 13), kind("Inter", 11);
    title.setWeight(QFont::Medium);
    for (std::int64_t f = 0; f < frames; ++f) {
        auto start = std::chrono::steady_clock::now();
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        for (int i = 0; i < 12; ++i) {
            // Integer division picks the row and the remainder the column: tile 7 is column 1, row
            // 1, at (60, 44). Steps of 52 and 36 leave 8 points between tiles of 44 x 28.
            QRectF tile(8 + (i % 6) * 52, 8 + (i / 6) * 36, 44, 28);
            QPainterPath path;
            path.addRoundedRect(tile, 7, 7);
            painter.fillPath(path, QColor(0, 0, 0, 20));
            painter.setPen(QPen(QColor(255, 255, 255, i == 0 ? 255 : 90), i == 0 ? 2 : 0.5));
            painter.drawPath(path);
            // The 13 x 11 badge keeps 3 points from the right and bottom edges; for tile 0, which
            // ends at (52, 36), it starts at (36, 22).
            painter.fillRect(QRectF(tile.right() - 16, tile.bottom() - 14, 13, 11), QColor(0, 0, 0, 140));
        }
        painter.setClipRect(QRectF(0, 100, 360, 380));
        for (int i = 0; i < 200; ++i) {
            // The offset still holds its final value, so this recovers the scroll of frame f:
            // after 30 frames it is 90, and 90 - (30 - f) * 3 is 3f. At f = 10 row 0 lies at y =
            // 70.
            double y = 100 + i * 45 - (offset - double(frames - f) * 3);
            // A row's artwork ends at y + 40, so below 60 it lies wholly above the clip's top edge
            // at 100, and past 480 the row starts under its bottom. At f = 0 this leaves 9 of the
            // 200 rows.
            if (y < 60 || y > 480)
                continue;
            QPainterPath art;
            art.addRoundedRect(QRectF(8, y + 5, 56, 35), 7, 7);
            painter.fillPath(art, QColor(0, 0, 0, 20));
            painter.setPen(Qt::black);
            painter.setFont(title);
            painter.drawText(QPointF(76, y + 18),
                             QString::fromStdString("Wallpaper number " + std::to_string(i)));
            painter.setFont(kind);
            painter.drawText(QPointF(76, y + 34), QStringLiteral("Video"));
        }
        // Ending the painter explicitly puts the completion of its drawing before the clock is
        // read; the destructor would run after it.
        painter.end();
        theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["qpainter_ms"] = theirs / double(frames) * 1000;
    state.counters["ratio"] = ours / theirs;
    // The view is released before the executor is drained, so work its release may queue runs
    // while the artwork and the views still exist.
    hosting.reset();
    platform::core::MainExecutor::shared().runUntilIdle();
}
BENCHMARK(BM_MenuBarPanelPiecesFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
