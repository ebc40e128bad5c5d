// One frame of a surface chip's hover animation in the HUD bar: the pointer comes over a chip of
// four (or leaves it) every tenth frame, the chip expands with its spring (the name slides in,
// the trailing padding grows) and the bar lays itself out again; each frame advances the clock by
// 16 ms, updates the bar and draws all of it at 2 pixels per point. Beside it in the same run
// (`qpainter_us`, `ratio`): plain QPainter drawing the same bar (the capsule, the four chips'
// rounded thumbnails and backgrounds, the expanded chip's two lines of text) into an image of the
// same size. The goal is under 2 ms a frame.
#include "Marivolt/PlaybackControls/HUDBar.hpp"
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdlib>

namespace {

using namespace marivolt;
using namespace platform::declarative;
namespace ui = platform::ui;
using namespace std::chrono_literals;

// Size of the bar in points. Both images are made twice as large, 1520 x 108 pixels, and both
// painters scale by 2, so all drawing coordinates stay in points.
constexpr double kWidth = 760, kHeight = 54;

// The library may call a benchmark function several times while it settles the iteration count, so
// the application is made on the first call and kept. The platform name has to be in the
// environment before that, since Qt reads it while starting. argc and argv are static because Qt
// keeps referring to them as long as the application lives.
void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "MarivoltPlaybackControlsBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        std::atexit([] { ui::Application::end(); });
    }
}

// Depth first search, a view before its children, for the first accessibility label that starts
// with `prefix` (rfind at position 0 tests the start only). The result is a borrowed pointer into
// the tree, or null when nothing matches.
const ui::View* findLabelPrefix(const ui::View& view, const std::string& prefix) {
    if (const auto* e = ui::accessibilityElement(view); e && e->label.rfind(prefix, 0) == 0)
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = findLabelPrefix(*child, prefix))
            return found;
    return nullptr;
}

// The floor: the same bar painted directly.
double paintBar(QImage& target, bool expanded) {
    const auto start = std::chrono::steady_clock::now();
    target.fill(Qt::transparent);
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(30, 0, kWidth - 60, kHeight), kHeight / 2, kHeight / 2);
    p.fillPath(capsule, QColor::fromRgbF(0.97f, 0.97f, 0.97f, 0.9f));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1));
    p.drawPath(capsule);
    double x = 250;
    for (int i = 0; i < 4; ++i) {
        const bool open = expanded && i == 0;
        // An open chip is 44 + 7 + 80 + 16 = 147 wide: thumbnail, gap, text and trailing padding.
        // A closed one is 52, the thumbnail with 4 on either side. With the 8 between chips they
        // start at 250, 405, 465 and 525 when the first is open, else at 250, 310, 370 and 430.
        const double width = open ? 44 + 7 + 80 + 16 : 52;
        QPainterPath background;
        background.addRoundedRect(QRectF(x, 9, width, 36), 8, 8);
        if (open)
            p.fillPath(background, QColor::fromRgbF(0, 0, 0, 0.1f));
        QPainterPath thumb;
        thumb.addRoundedRect(QRectF(x + 4, 13, 44, 28), 5, 5);
        p.fillPath(thumb, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.25f));
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15f), 1));
        p.drawPath(thumb);
        if (open) {
            p.setPen(Qt::black);
            p.setFont(QFont("Inter", 12, QFont::Medium));
            // The text starts at 4 + 44 + 7 = 55 from the chip's edge; 24 and 38 are baselines,
            // not tops.
            p.drawText(QPointF(x + 55, 24), "Screen 1");
            p.setFont(QFont("Inter", 10));
            p.drawText(QPointF(x + 55, 38), "Title d1-0");
        }
        x += width + 8;
    }
    // Ended before the clock is read, so that finishing the painting counts in the time.
    p.end();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChipHoverFrame(benchmark::State& state) {
    ensureApplication();
    // Time for the animations moves only by the advance in the loop, so a frame's place in the
    // spring does not depend on how fast the machine is.
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scopedClock(clock);
    // Declared before the defaults stored in it, so it is destroyed after them.
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths(folder.path() / "root");
    platform::foundation::UserDefaults suite("bench.players", folder.path() / "bench.players.plist");
    platform::foundation::UserDefaults settingsSuite("bench.settings",
                                                     folder.path() / "bench.settings.plist");
    PlaybackStore store(suite);
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    c.playbackState = PlaybackState::playing;
    std::vector<ScreenRef> screens;
    for (int n = 1; n <= 4; ++n) {
        auto screen = std::make_shared<DisplayScreen>();
        // The digit completes an eight digit first group, which holds for n from 1 to 9 only; the
        // result is dereferenced unchecked.
        screen->uuid = *platform::foundation::UUID::fromString("0000000" + std::to_string(n) +
                                                               "-0000-4000-8000-000000000000");
        screen->localizedName = "Screen " + std::to_string(n);
        screen->x = 100.0 * (n - 1);
        screen->width = screen->height = 100;
        PlayerQueue queue;
        for (int i = 0; i < 2; ++i) {
            PlaylistItem item;
            item.marivoltId = "d" + std::to_string(n) + "-" + std::to_string(i);
            item.title = "Title " + item.marivoltId;
            item.url = "file:///library/" + item.marivoltId + ".mov";
            queue.items.push_back(item);
        }
        c.individual[*screen->uuid] = queue;
        screens.push_back(screen);
    }
    store.save(c);
    auto manager = PlayerManager::make(store, false, [screens] { return screens; });
    // In place before the HUDBar is built, and, being declared earlier, undone only after the
    // window and the hosting view are gone.
    PlaybackServices::ScopedOverride services(manager, std::make_shared<SharedSettings>(settingsSuite));
    PlaybackServices::ScopedAppOverride app(nullptr, nullptr);

    auto window =
        ui::Window::make(platform::graphics::Rect(0, 0, kWidth, kHeight), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(AnyView(HUDBar()));
    hosting->setFrame(platform::graphics::Rect(0, 0, kWidth, kHeight));
    window->setContentView(hosting);
    window->orderFront();
    // Several rounds, as an update can queue work that calls for another one. The chips must exist
    // and be laid out before the search below.
    for (int i = 0; i < 4; ++i) {
        hosting->updateNow();
        QApplication::processEvents();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // The comma ends the name, so that "Screen 1" would not also match a label starting with
    // "Screen 10".
    const auto* chip =
        findLabelPrefix(*hosting, manager->surfaceName(SurfaceID::desktop(*screens[0]->uuid)).title + ",");
    if (!chip) {
        state.SkipWithError("no chip");
        return;
    }
    // Mouse events carry window coordinates, while a view's frame is in its superview's. The
    // rectangle is copied once here, and the borrowed chip pointer is not used again.
    const auto frame = chip->superview()->convertRectToWindow(chip->frame());
    QImage target(int(kWidth * 2), int(kHeight * 2), QImage::Format_ARGB32_Premultiplied);
    QImage floorTarget(target.size(), QImage::Format_ARGB32_Premultiplied);

    bool inside = false;
    double total = 0, floor = 0;
    std::int64_t frames = 0;
    // Read after the settling rounds, so building the bar is not counted.
    const auto evaluationsBefore = hosting->graph().statistics().bodyEvaluations;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The pointer enters at frame 0, leaves at 10, enters at 20. A stay lasts 10 x 16 = 160 ms
        // on the manual clock, less than SurfaceChip::showDelay (180 ms).
        if (frames % 10 == 0) {
            inside = !inside;
            ui::Event e;
            e.type = ui::Event::Type::mouseMoved;
            e.locationInWindow = inside ? platform::graphics::Point{frame.midX(), frame.midY()}
                                        : platform::graphics::Point{5, 5};
            window->sendEvent(e);
        }
        clock.advance(16ms);
        hosting->updateNow();
        target.fill(Qt::transparent);
        {
            // The block ends the painter before the time is taken.
            QPainter p(&target);
            p.scale(2, 2);
            ui::Renderer::renderView(p, *hosting, ui::Renderer::Options{});
        }
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        // Times itself, outside `total`, but inside the library's own iteration time; the bar's
        // cost alone is therefore `frame_us`. It draws the open or closed state at once, with no
        // widths in between.
        floor += paintBar(floorTarget, inside);
        ++frames;
    }
    state.counters["frame_us"] = total / double(frames);
    state.counters["qpainter_us"] = floor / double(frames);
    state.counters["ratio"] = total / floor;
    // The chip and the bar evaluated again on the hover changes: the hover took effect.
    state.counters["evaluations_per_frame"] =
        double(hosting->graph().statistics().bodyEvaluations - evaluationsBefore) / double(frames);
    window->setContentView(nullptr);
    window->close();
}
BENCHMARK(BM_ChipHoverFrame)->Unit(benchmark::kMicrosecond);

} // namespace
