// The playlist detail screen over a 500-item playlist (a real playlist manager over a temporary
// suite; the rows' thumbnails a few generated pictures, repeated) in a borderless 2560 x 1440
// window on the offscreen platform:
//   - ScrollFrame: the list's scroll view moved by two wheel notches (80 points) a frame, the
//     lazy stack building the rows that come in; the event, the update and the window's paint;
//   - DragFrame: a row dragged through the list, 10 points a frame, the drop-target highlight
//     following the pointer from row to row; the event, the update and the paint.
// Beside each, in the same run, a QListView over the same 500 rows (icon and title, 70 points
// high) doing the same job: the same scroll distance and paint, and for the drag the row under
// the pointer made current (its highlight) and painted (`qt_list_view_ms`, `ratio`).
//   - HeaderBlur: the header's blurred backdrop made from a 1920 x 1080 cover (decoded at 320
//     pixels, Gaussian of sigma 14), beside Pillow doing the same (open, reduce to 320, its
//     GaussianBlur of radius 14) over the same file (`pillow_ms`, `ratio`).
// Goal: 16.7 ms a frame.
//
//     build/Marivolt/PlaylistsScreen/MarivoltPlaylistsScreenViewBench

#include "Marivolt/BrowseScreen/PlaylistItemRowView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistDetailView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#ifdef slots
#undef slots
#endif
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Router.hpp"

#include <QCoreApplication>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace marivolt;
namespace core = platform::core;
namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kStep = 80;
constexpr int kCount = 500;

void ensureApplication() {
    if (ui::Application::exists())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "MarivoltPlaylistsScreenViewBench";
    static char* argv[] = {name, nullptr};
    ui::Application::make(argc, argv);
    std::atexit([] { ui::Application::end(); });
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

// A picture with a diagonal colour ramp, as a PNG file.
fs::path rampPNG(const fs::path& file, int width, int height, int seed) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           {std::uint8_t((x * 255 / width + seed * 40) % 256), std::uint8_t(y * 255 / height),
                            std::uint8_t((seed * 70 + (x + y) / 8) % 256), 255});
    const auto bytes = platform::graphics::encodePNG(image);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

struct Screen {
    platform::foundation::TemporaryDirectory folder{"playlist-screens-bench"};
    std::unique_ptr<platform::foundation::UserDefaults> suite;
    std::shared_ptr<PlaylistManager> manager;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    std::vector<fs::path> thumbnails;
    std::vector<std::string> titles;
    Playlist playlist;

    Screen() {
        ensureApplication();
        for (int i = 0; i < 6; ++i)
            thumbnails.push_back(
                rampPNG(folder.path() / ("thumb-" + std::to_string(i) + ".png"), 320, 180, i));
        suite = std::make_unique<platform::foundation::UserDefaults>("bench.playlists",
                                                                     folder.path() / "s.plist");
        PlaylistManager::Environment environment;
        environment.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        manager = PlaylistManager::make(*suite, folder.path() / "Artwork", false, environment);
        manager->create("Five hundred", std::nullopt);
        const auto id = manager->playlists.get().back().id;
        std::vector<PlaylistItem> items;
        for (int i = 0; i < kCount; ++i) {
            PlaylistItem item;
            item.marivoltId = "wallpaper-" + std::to_string(i);
            item.title = "Wallpaper number " + std::to_string(i);
            titles.push_back(item.title);
            item.url = "file:///library/" + item.marivoltId + ".mov";
            item.thumbnailUrl =
                platform::foundation::URL::fileURL(thumbnails[std::size_t(i) % thumbnails.size()])
                    .absoluteString();
            item.duration = 10 + i % 50;
            manager->addItem(item, id);
        }
        for (const auto& p : manager->playlists.get())
            if (p.id == id)
                playlist = p;
        PlaylistScreenServices services;
        services.playlistManager = manager;
        services.router = std::make_shared<Router>(false);
        services.trackPageView = [](const std::string&) {};
        services.isFavorite = [](const std::string&) { return false; };
        services.toggleFavorite = [](std::string) -> core::Task<void> { co_return; };
        services.hasPlayChoices = [] { return false; };
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<dv::HostingView>(
            dv::AnyView(PlaylistDetailView(id)).environment<PlaylistScreenServicesKey>(services));
        (void)hosting;
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->setContentView(hosting);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        hosting->updateNow();
        for (int i = 0; i < 20; ++i) {
            window->setNeedsDisplay();
            present(*window);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Screen() {
        if (window)
            window->close();
        hosting.reset();
        window.reset();
        core::MainExecutor::shared().runUntilIdle();
    }
};

Screen& screen() {
    static Screen shown;
    return shown;
}

// A QListView over the same rows: the thumbnail as its icon and the title.
struct QtList {
    QStandardItemModel model;
    QListView view;
    explicit QtList(const Screen& s) {
        std::vector<QPixmap> icons;
        for (const auto& file : s.thumbnails)
            icons.push_back(QPixmap(QString::fromStdString(file.string())).scaled(89, 50));
        for (int i = 0; i < kCount; ++i) {
            auto* item = new QStandardItem(QIcon(icons[std::size_t(i) % icons.size()]),
                                           QString::fromStdString(s.titles[std::size_t(i)]));
            item->setSizeHint(QSize(int(kWidth) - 100, int(PlaylistItemRowView::rowHeight)));
            model.appendRow(item);
        }
        view.setModel(&model);
        view.setIconSize(QSize(89, 50));
        view.setUniformItemSizes(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(int(kWidth), int(kHeight));
        view.show();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

QtList& qtList() {
    static QtList list(screen());
    return list;
}

void BM_PlaylistScrollFrame(benchmark::State& state) {
    auto& s = screen();
    double direction = -1;
    int frames = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {kWidth / 2, kHeight / 2};
        e.scrollingDeltaY = direction * kStep / 40;
        s.window->sendEvent(e);
        s.hosting->updateNow();
        present(*s.window);
        if (++frames % 120 == 0)
            direction = -direction; // down 9600 points, then back up
    }
    const double oursSeconds = loopClock.stop(state);
    auto& qt = qtList();
    auto* bar = qt.view.verticalScrollBar();
    bar->setValue(0);
    int qtDirection = 1;
    const auto started = Clock::now();
    for (int i = 0; i < frames; ++i) {
        bar->setValue(bar->value() + qtDirection * int(kStep));
        qt.view.viewport()->repaint();
        if ((i + 1) % 120 == 0)
            qtDirection = -qtDirection;
    }
    const double qtFrame =
        frames ? std::chrono::duration<double>(Clock::now() - started).count() / frames : 0;
    state.counters["qt_list_view_ms"] = qtFrame * 1000;
    marivolt::bench::setRatio(state, oursSeconds, qtFrame);
}
BENCHMARK(BM_PlaylistScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

void BM_PlaylistDragFrame(benchmark::State& state) {
    auto& s = screen();
    const double top = ui::Window::unifiedTitlebarHeight + 240 + 30;
    auto send = [&](ui::Event::Type type, double y) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {kWidth / 2, y};
        e.clickCount = 1;
        s.window->sendEvent(e);
    };
    send(ui::Event::Type::leftMouseDown, top);
    double y = top, direction = 10;
    int frames = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        y += direction;
        if (y > kHeight - 80 || y < top)
            direction = -direction;
        send(ui::Event::Type::leftMouseDragged, y);
        s.hosting->updateNow();
        present(*s.window);
        ++frames;
    }
    const double oursSeconds = loopClock.stop(state);
    send(ui::Event::Type::leftMouseDragged, top); // back onto the dragged row: the drop is refused
    send(ui::Event::Type::leftMouseUp, top);
    s.hosting->updateNow();

    auto& qt = qtList();
    qt.view.verticalScrollBar()->setValue(0);
    double qy = 35, qd = 10;
    const auto started = Clock::now();
    for (int i = 0; i < frames; ++i) {
        qy += qd;
        if (qy > kHeight - 80 || qy < 35)
            qd = -qd;
        qt.view.setCurrentIndex(qt.view.indexAt(QPoint(int(kWidth / 2), int(qy))));
        qt.view.viewport()->repaint();
    }
    const double qtFrame =
        frames ? std::chrono::duration<double>(Clock::now() - started).count() / frames : 0;
    state.counters["qt_list_view_ms"] = qtFrame * 1000;
    marivolt::bench::setRatio(state, oursSeconds, qtFrame);
}
BENCHMARK(BM_PlaylistDragFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

void BM_PlaylistHeaderBlur(benchmark::State& state) {
    auto& s = screen();
    const auto cover = rampPNG(s.folder.path() / "cover.png", 1920, 1080, 3);
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state)
        benchmark::DoNotOptimize(PlaylistDetailView::blurredBackdrop(cover));
    const double oursSeconds = loopClock.stop(state);
    // Pillow over the same file, the same number of times, timed inside its own process.
    const int runs = int(state.iterations());
    const std::string command =
        "/usr/bin/python3 -c \"import sys,time\nfrom PIL import Image, "
        "ImageFilter\nstart=time.perf_counter()\n"
        "for _ in range(" +
        std::to_string(runs) +
        "):\n    im=Image.open(sys.argv[1]); im.draft('RGB',(320,320)); "
        "im=im.convert('RGBA'); im.thumbnail((320,320)); im.filter(ImageFilter.GaussianBlur(14))\n"
        "print((time.perf_counter()-start)/" +
        std::to_string(runs) + ")\" '" + cover.string() + "'";
    double pillow = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &pillow) != 1)
            pillow = 0;
        ::pclose(pipe);
    }
    if (pillow > 0) {
        state.counters["pillow_ms"] = pillow * 1000;
        marivolt::bench::setRatio(state, oursSeconds, pillow);
    }
}
BENCHMARK(BM_PlaylistHeaderBlur)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace
