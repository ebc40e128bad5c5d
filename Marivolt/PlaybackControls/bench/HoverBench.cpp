// One hover change over the transport row: the pointer comes over the play item (or leaves it),
// the row's state changes, the item is evaluated again, diffed into its views and its 28 points
// redrawn at 2 pixels per point, as a window's damaged region is. Beside it in the same run
// (`qpainter_us`, `ratio`): plain QPainter drawing the same item (the grey rounded background at
// the hover opacity and the prepared icon) into an image of the same size. The goal is under
// 1 ms a change, so hovering the bar never costs a frame at 2560 x 1440.
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Marivolt/PlaybackControls/PlayerControls.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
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
#include <QRegion>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

using namespace marivolt;
using namespace platform::declarative;
namespace ui = platform::ui;

void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "MarivoltPlaybackControlsBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { ui::Application::end(); });
    }
}

const ui::View* findHelp(const ui::View& view, const std::string& help) {
    if (const auto* e = ui::accessibilityElement(view); e && e->help == help)
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = findHelp(*child, help))
            return found;
    return nullptr;
}

// The floor: the item drawn with QPainter from a prepared icon.
double paintItem(QImage& target, const QImage& icon, bool hovered) {
    const auto start = std::chrono::steady_clock::now();
    target.fill(Qt::white);
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    if (hovered) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 36, 28), 6, 6);
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.setOpacity(0.75);
        p.fillPath(path, QColor::fromRgbF(0.88f, 0.88f, 0.88f));
        p.setOpacity(1);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.drawImage(QRectF(6, 2, 24, 24), icon);
    p.end();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_HoverOneItem(benchmark::State& state) {
    ensureApplication();
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths(folder.path() / "root");
    platform::foundation::UserDefaults suite("bench.players", folder.path() / "bench.players.plist");
    platform::foundation::UserDefaults settingsSuite("bench.settings",
                                                     folder.path() / "bench.settings.plist");
    PlaybackStore store(suite);
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    auto screen = std::make_shared<DisplayScreen>();
    screen->uuid = *platform::foundation::UUID::fromString("00000001-0000-4000-8000-000000000000");
    screen->localizedName = "Screen";
    screen->width = screen->height = 100;
    PlayerQueue queue;
    for (int i = 0; i < 3; ++i) {
        PlaylistItem item;
        item.marivoltId = "w" + std::to_string(i);
        item.title = item.marivoltId;
        item.url = "file:///library/" + item.marivoltId + ".mov";
        queue.items.push_back(item);
    }
    c.individual[*screen->uuid] = queue;
    c.playbackState = PlaybackState::playing;
    store.save(c);
    std::vector<ScreenRef> screens{screen};
    auto manager = PlayerManager::make(store, false, [screens] { return screens; });
    PlaybackServices::ScopedOverride services(manager, std::make_shared<SharedSettings>(settingsSuite));

    auto window = ui::Window::make(platform::graphics::Rect(0, 0, 200, 40), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(AnyView(PlayerControls()));
    hosting->setFrame(platform::graphics::Rect(0, 0, 200, 40));
    window->setContentView(hosting);
    window->orderFront();
    for (int i = 0; i < 4; ++i) {
        hosting->updateNow();
        QApplication::processEvents();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    const auto* item = findHelp(*hosting, "Pause all wallpapers");
    if (!item) {
        state.SkipWithError("no play item");
        return;
    }
    const auto frame = item->superview()->convertRectToWindow(item->frame());
    QImage target(int(frame.size.width * 2), int(frame.size.height * 2), QImage::Format_ARGB32_Premultiplied);
    const QRegion damage(
        QRect(int(frame.origin.x), int(frame.origin.y), int(frame.size.width), int(frame.size.height)));

    QImage icon(48, 48, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({QPointF(12, 8), QPointF(40, 24), QPointF(12, 40)}));
    }
    QImage floorTarget(target.size(), QImage::Format_ARGB32_Premultiplied);

    bool inside = false;
    double total = 0, floor = 0;
    const auto evaluationsBefore = hosting->graph().statistics().bodyEvaluations;
    std::int64_t runs = 0;
    for (auto _ : state) {
        inside = !inside;
        ui::Event e;
        e.type = ui::Event::Type::mouseMoved;
        e.locationInWindow = inside ? platform::graphics::Point{frame.midX(), frame.midY()}
                                    : platform::graphics::Point{frame.midX(), 39};
        const auto start = std::chrono::steady_clock::now();
        window->sendEvent(e);
        hosting->updateNow();
        target.fill(Qt::transparent);
        {
            QPainter p(&target);
            p.scale(2, 2);
            p.translate(-frame.origin.x, -frame.origin.y);
            p.setClipRegion(damage);
            ui::Renderer::Options options;
            options.damage = &damage;
            ui::Renderer::renderView(p, *hosting, options);
        }
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        floor += paintItem(floorTarget, icon, inside);
        ++runs;
    }
    state.counters["row_us"] = total / double(runs);
    state.counters["qpainter_us"] = floor / double(runs);
    state.counters["ratio"] = total / floor;
    // At least the item and its style evaluated again on every change: the hover took effect.
    state.counters["evaluations_per_change"] =
        double(hosting->graph().statistics().bodyEvaluations - evaluationsBefore) / double(runs);
    window->setContentView(nullptr);
    window->close();
}
BENCHMARK(BM_HoverOneItem)->Unit(benchmark::kMicrosecond);

} // namespace
