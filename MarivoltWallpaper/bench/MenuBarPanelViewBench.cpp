// A frame of the whole menu-bar panel at 2 pixels per point while its springs run: the page push
// when the selected surface changes (two displays, spring 0.38 / 0.9) and the queue opening
// (spring 0.42 / 0.86), through the declarative layer over a real model, beside plain QPainter
// drawing the same picture (the panel's card, artwork, texts, buttons, tiles and, with the queue,
// its options and rows) into an image of the same size in the same run. Each row prints
// `qpainter_ms` and `ratio` (ours over QPainter's); the goal is a frame within 4 ms.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

using namespace marivolt;
using namespace marivolt::wallpaper;
namespace declarative = platform::declarative;

namespace {

// Measures frames of the real menu-bar panel while an animation runs, then paints a comparable
// picture with QPainter for as many frames. A fixture saves a two-display configuration in a
// temporary folder, builds manager, model and hosting view on it in that order, and releases them
// in reverse. The frame loop starts a new transition whenever no animation is running, renders one
// frame and records how far the transition has come. Those recorded positions drive the QPainter
// pass afterwards, so both sums cover the same number of frames and their quotient is the ratio.
class NoLoginItem final : public LoginItemSwitch {
public:
    bool isEnabled() const override { return false; }
    void registerService() override {}
    void unregister() override {}
};

struct PanelFixture {
    // The suite is placed inside folder, so folder has to stay declared before it: members are
    // initialised in declaration order and destroyed in reverse.
    PanelFixture() : suite("bench.panel", folder.path() / "bench.panel.plist") {
        // Two benchmarks build this fixture in one process, but the application is made once. Its
        // arguments are static so that they remain valid after this constructor returns.
        if (!platform::ui::Application::exists()) {
            static int argc = 1;
            static char name[] = "MarivoltWallpaperBench";
            static char* argv[] = {name, nullptr};
            platform::ui::Application::make(argc, argv);
        }
        PlayerConfiguration configuration;
        configuration.mode = DisplayMode::individual;
        configuration.playbackState = PlaybackState::playing;
        for (int n = 1; n <= 2; ++n) {
            auto screen = std::make_shared<DisplayScreen>();
            screen->uuid = *platform::foundation::UUID::fromString("0000000" + std::to_string(n) +
                                                                   "-0000-4000-8000-00000000000a");
            screen->localizedName = "Screen " + std::to_string(n);
            screen->x = 1920.0 * (n - 1);
            screen->width = 1920;
            screen->height = 1080;
            screens.push_back(screen);
            PlayerQueue queue;
            for (int i = 0; i < 12; ++i) {
                auto file = folder.path() / ("w" + std::to_string(n) + "-" + std::to_string(i) + ".mov");
                // The item's url leads to a file that exists, though it holds just the word
                // "video" and no playable film.
                std::ofstream(file) << "video";
                PlaylistItem item;
                item.marivoltId = "w" + std::to_string(n) + "-" + std::to_string(i);
                item.title = "Wallpaper " + std::to_string(i) + " of display " + std::to_string(n);
                item.url = platform::foundation::URL::fileURL(file).absoluteString();
                item.appVersion = "3.1";
                queue.items.push_back(item);
            }
            configuration.individual[*screen->uuid] = queue;
        }
        PlaybackStore(suite).save(configuration);
        // The lambda keeps this, so the fixture must stay at one address for as long as the
        // manager lives. The executor is then run until idle so that work queued during
        // construction is finished before the model is built.
        manager = PlayerManager::make(PlaybackStore(suite), false, [this] { return screens; });
        platform::core::MainExecutor::shared().runUntilIdle();
        MenuBarPanelModel::Environment environment;
        environment.loginItem = std::make_shared<NoLoginItem>();
        environment.launch = [](const std::vector<std::string>&) { return true; };
        environment.openURL = [](const std::string&) { return true; };
        environment.showAlert = [](const std::string&) {};
        environment.reduceMotion = [] { return false; };
        environment.pauseReason = [] { return std::optional<std::string>(); };
        model = MenuBarPanelModel::make(
            manager, std::make_shared<RecentWallpapers>(suite), FavoriteWallpapers::make(suite),
            PlaybackStore(suite), std::nullopt, [] {}, environment);
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting = std::make_shared<declarative::HostingView>(declarative::AnyView(MenuBarPanelView(
            model, [] {}, {}, artwork)));
        // A first update comes before the view is asked for its fitting size, and a second follows
        // once the frame has that size. Both happen here, so the first measured frame doesn't
        // carry the initial layout.
        hosting->updateNow();
        auto size = hosting->fittingSize();
        hosting->setFrame({0, 0, size.width, size.height});
        hosting->updateNow();
    }
    // The view holds the model and the model was given the manager, so they are released from the
    // outside in. Draining the executor in the destructor's body lets leftover work run while
    // folder, suite and screens still exist, since members are destroyed after the body.
    ~PanelFixture() {
        hosting.reset();
        model.reset();
        manager.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    platform::foundation::TemporaryDirectory folder{"panel-bench"};
    platform::foundation::UserDefaults suite;
    std::vector<ScreenRef> screens;
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<MenuBarArtwork> artwork = MenuBarArtwork::make();
    std::shared_ptr<MenuBarPanelModel> model;
    std::shared_ptr<declarative::HostingView> hosting;
};

// The panel's picture with QPainter: the card, the artwork (its frame `art`), the title and
// status, the tiles, the transport and footer circles; with the queue, the options and rows.
void paintPanel(QImage& target, QRectF art, bool queue, double progress) {
    // Static fonts are built on the first call and reused, so later frames don't pay for creating
    // them.
    static const QFont title("Inter", 20, QFont::Bold), status("Inter", 12, QFont::Medium),
        row("Inter", 13, QFont::Medium), small("Inter", 11);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are points. The 340 x 428 card covers 680 x 856 pixels, the exact
    // size of the image the caller passes.
    painter.scale(2, 2);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, 340, 428), 22, 22);
    painter.fillPath(card, QColor(236, 236, 236));
    // Set after the card is filled, this clip cuts what follows at the rounded edge. Artwork
    // halfway through a push spans x = -170 to 170, and its part left of 0 is dropped.
    painter.setClipPath(card);
    // The gradient is fixed to the card's points and not to the artwork's frame: alpha is 20 down
    // to y = 150, about 10 at y = 225 and 0 at y = 300. Artwork shrunk to y = 66..116 therefore
    // gets an even tint.
    QLinearGradient fade(0, 0, 0, 300);
    fade.setColorAt(0, QColor(0, 0, 0, 20));
    fade.setColorAt(0.5, QColor(0, 0, 0, 20));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    QPainterPath artPath;
    artPath.addRoundedRect(art, queue ? 10 : 0, queue ? 10 : 0);
    painter.fillPath(artPath, fade);
    for (int i = 0; i < 2; ++i) {
        QPainterPath tile;
        tile.addRoundedRect(QRectF(14 + i * 102, 14, 96, 28), 7, 7);
        painter.fillPath(tile, QColor(0, 0, 0, 20));
        painter.setPen(QPen(QColor(255, 255, 255, i == 0 ? 255 : 90), i == 0 ? 2 : 0.5));
        painter.drawPath(tile);
        painter.setFont(small);
        painter.drawText(QPointF(14 + i * 102, 54), QStringLiteral("Screen 1"));
    }
    painter.setPen(Qt::black);
    painter.setFont(title);
    // The subtraction belongs to the second branch, so the title moves sidewards in the page push
    // alone. At progress 0.5 it starts at 18 - 170 = -152; a negative progress of -0.5, used for
    // the incoming page, puts it at 188.
    painter.drawText(QPointF(queue ? 108 : 18 - progress * 340, queue ? 90 : 262),
                     QStringLiteral("Wallpaper 0 of display 1"));
    painter.setFont(status);
    painter.drawText(QPointF(queue ? 108 : 18 - progress * 340, queue ? 106 : 282), QStringLiteral("Video"));
    if (queue) {
        // Options and rows fade in with the transition, and the opacity is put back to 1
        // afterwards so that the buttons below are drawn in full. The negative progress of an
        // incoming page never gets here, because that call passes queue as false.
        painter.setOpacity(progress);
        for (int i = 0; i < 4; ++i) {
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(16 + i * 74, 128, 66, 32), 16, 16);
            painter.fillPath(capsule, QColor(0, 0, 0, 30));
        }
        for (int i = 0; i < 3; ++i) {
            QPainterPath thumb;
            thumb.addRoundedRect(QRectF(16, 196 + i * 47, 56, 35), 7, 7);
            painter.fillPath(thumb, QColor(0, 0, 0, 20));
            painter.setFont(row);
            painter.drawText(QPointF(84, 210 + i * 47), QStringLiteral("Wallpaper 1 of display 1"));
            painter.setFont(small);
            painter.drawText(QPointF(84, 226 + i * 47), QStringLiteral("Video"));
        }
        painter.setOpacity(1);
    }
    // The offset (58 - size) / 2 centres the smaller buttons on the large one: 308 + 8 + 21 and
    // 308 + 29 both give y = 337. The drawn circle is the middle 40 percent of a button.
    for (auto [x, size] : {std::pair{75.0, 42.0}, {141.0, 58.0}, {223.0, 42.0}}) {
        painter.setBrush(QColor(0, 0, 0, 230));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(
            QRectF(x + size * 0.3, 308 + (58 - size) / 2 + size * 0.3, size * 0.4, size * 0.4));
    }
    for (double x : {16.0, 242.0, 288.0}) {
        painter.setBrush(QColor(255, 255, 255, 150));
        painter.setPen(QPen(QColor(255, 255, 255, 30), 0.5));
        painter.drawEllipse(QRectF(x, 378, 36, 36));
    }
    painter.setPen(QPen(QColor(255, 255, 255, 150), 0.75));
    // Without this the translucent brush left by the footer circles would fill the whole card when
    // its outline is drawn.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
}

// `queue`: the queue opening and closing; else the page pushed between the two displays.
void runPanelFrames(benchmark::State& state, bool queue) {
    PanelFixture panel;
    double ours = 0;
    std::int64_t frames = 0;
    std::vector<double> progress;
    auto surfaces = panel.model->surfaces.get();
    int target = 0;
    auto started = std::chrono::steady_clock::now();
    // This has to be a copy. A reference to running counters would change along with the later
    // reading and make the differences below zero.
    const auto rastersBefore = platform::ui::Renderer::statistics();
    for (auto _ : state) {
        // A transition starts when the previous one has come to rest. The target flips first, so
        // the sequence is 1, 0, 1: the queue opens and then closes, or the second surface is
        // selected and then the first.
        if (declarative::runningAnimationCount() == 0) {
            target = 1 - target;
            started = std::chrono::steady_clock::now();
            if (queue) {
                declarative::withAnimation(declarative::Animation::spring(0.42, 0.86),
                                           [&] { panel.model->showsQueue.set(target == 1); });
            } else {
                // The transition is prepared with the same id before select changes the selection,
                // and outside the animated block.
                panel.model->preparePageTransition(surfaces[std::size_t(target)].id);
                declarative::withAnimation(declarative::Animation::spring(0.38, 0.9),
                                           [&] { panel.model->select(surfaces[std::size_t(target)].id); });
            }
        }
        // The clock starts after the state change, so ours covers stepping the springs, updating
        // the view and rendering, in that order. Rendering earlier would show the positions of the
        // frame before.
        auto start = std::chrono::steady_clock::now();
        declarative::stepAnimations();
        panel.hosting->updateNow();
        auto image = platform::ui::Renderer::renderToImage(*panel.hosting, 2);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Progress is elapsed time over 0.4 s, a straight line in place of the spring's curve: 0.1
        // s gives 0.25, and from 0.4 s on it stays at 1.
        progress.push_back(std::min(1.0, std::chrono::duration<double>(start - started).count() / 0.4));
        ++frames;
        benchmark::DoNotOptimize(image);
    }

    double theirs = 0;
    QImage target2(680, 856, QImage::Format_ARGB32_Premultiplied);
    for (std::int64_t f = 0; f < frames; ++f) {
        const double p = progress[std::size_t(f)];
        // With the queue the artwork shrinks from the full 340 x 300 at p = 0 to an 80 x 50
        // thumbnail at (16, 66) at p = 1; halfway it is 210 x 175 at (8, 33). In a push it keeps
        // its size and slides left by the card's width.
        const QRectF art =
            queue ? QRectF(16 * p, 66 * p, 340 - 260 * p, 300 - 250 * p) : QRectF(-340 * p, 0, 340, 300);
        auto start = std::chrono::steady_clock::now();
        paintPanel(target2, art, queue, p);
        // At p = 0.25 the incoming artwork starts at x = 255, and p - 1 = -0.75 shifts its title
        // by the same 255 points, to 273.
        if (!queue) // the incoming page beside the outgoing one
            paintPanel(target2, QRectF(340 - 340 * p, 0, 340, 300), false, p - 1);
        theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The rasters made anew a frame and their pixels: what the frame draws again.
    const auto& rasters = platform::ui::Renderer::statistics();
    // The counters run on across benchmarks, so the earlier reading is subtracted and the rest is
    // averaged over this run's frames.
    state.counters["rasters_made"] = double(rasters.rastersMade - rastersBefore.rastersMade) / double(frames);
    state.counters["raster_pixels"] = double(rasters.rasterPixels - rastersBefore.rasterPixels) / double(frames);
    state.counters["qpainter_ms"] = theirs / double(frames) * 1000;
    state.counters["ratio"] = ours / theirs;
}

void BM_MenuBarPanelPagePushFrame(benchmark::State& state) {
    runPanelFrames(state, false);
}
void BM_MenuBarPanelQueueOpeningFrame(benchmark::State& state) {
    runPanelFrames(state, true);
}
// The count also sets the length of the QPainter pass, which repeats all 200 recorded frames after
// the measured loop.
BENCHMARK(BM_MenuBarPanelPagePushFrame)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_MenuBarPanelQueueOpeningFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
