// One layout pass and one frame of the main window's navigation view at 2560 x 1440 pixels (1280 x
// 720 points, 2 pixels per point) while a route is pushed and popped in turn: the router changes,
// the manual clock moves 1/60 s, the hosting view updates (evaluation and layout) and the renderer
// draws the window's picture. The slots hold an opaque sidebar column and nothing else, so each
// route shows its titled empty page over the aurora. Beside it, in the same run, plain QPainter
// drawing the same layers: the base colour, the aurora's glow (its saturated material made once,
// as the renderer keeps its backdrop), the sidebar column, the page's title and the soft edge
// under the title bar.
//
//     build/Marivolt/Shell/Content/MarivoltShellContentBench

#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Shell/Content/AppNavigationView.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/tests/LocalNoticeTransport.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltUI/Effects/FadeGradients.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;

constexpr double width = 1280, height = 720, scale = 2;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Plain QPainter drawing the same layers, `frames` times; the mean seconds of one.
double plainFrames(int frames) {
    const int w = int(width * scale), h = int(height * scale);
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    QImage material(w, h, QImage::Format_ARGB32_Premultiplied);
    material.fill(QColor(40, 40, 40));
    QImage glow(w, h, QImage::Format_ARGB32_Premultiplied);
    QImage detail(w - int(180 * scale), h, QImage::Format_ARGB32_Premultiplied);
    const auto fade = marivolt::smoothFadeGradient(declarative::Color::white(), declarative::Color::clear());
    QFont font("Inter");
    font.setPixelSize(int(26 * scale));
    font.setBold(true);
    const auto started = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const double inset = 180 * scale, span = w - inset, cx = inset + span * 0.5, cy = h * 0.06;
        glow.fill(Qt::transparent);
        {
            QPainter m(&glow);
            m.translate(cx, cy);
            m.scale(2.9, 1);
            m.translate(-cx, -cy);
            QRadialGradient radial(QPointF(cx, cy), span * 0.5);
            for (const auto& stop : fade.stops) {
                const auto c = stop.color.resolve(declarative::ColorScheme::dark);
                radial.setColorAt(stop.location, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue),
                                                                  float(c.alpha)));
            }
            m.setRenderHint(QPainter::Antialiasing);
            m.fillRect(QRectF(0, -10, w, h + 20), radial);
            m.setCompositionMode(QPainter::CompositionMode_SourceIn);
            m.drawImage(0, 0, material);
        }
        // The detail column's page, faded into the title bar at its top.
        detail.fill(Qt::transparent);
        {
            QPainter d(&detail);
            d.setFont(font);
            d.setPen(QColor(240, 240, 240));
            d.drawText(QPointF(28 * scale, (52 + 16 + 26) * scale), i % 2 ? "Settings" : "Discover");
            d.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient band(0, 0, 0, 52 * scale);
            band.setColorAt(0, Qt::transparent);
            band.setColorAt(1, Qt::black);
            d.fillRect(QRectF(0, 0, detail.width(), 52 * scale), band);
        }
        QPainter painter(&target);
        painter.fillRect(target.rect(), QColor(10, 10, 10));
        painter.drawImage(0, 0, glow);
        painter.fillRect(QRectF(0, 0, 180 * scale, h), QColor(41, 41, 43));
        painter.drawImage(int(180 * scale), 0, detail);
        benchmark::DoNotOptimize(target.constBits());
    }
    return seconds(Clock::now() - started) / frames;
}

void BM_RootViewRoutePushFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltShellContentBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    platform::foundation::TemporaryDirectory temporary{"root-view-bench"};
    platform::foundation::UserDefaults suite{"root-view-bench", temporary.path() / "standard.plist"};
    marivolt::AppPreferences preferences{suite};
    auto router = std::make_shared<marivolt::Router>(false);
    marivolt::AppServices::Managers managers;
    managers.router = router;
    // A returning user's manager: nothing is due, so no card covers the window.
    preferences.onboardingCompleted().set(5);
    managers.onboardingManager =
        std::make_shared<marivolt::OnboardingManager>(preferences.onboardingCompleted(), std::nullopt, true);
    // The notices reach no server.
    marivolt::testing::LocalNoticeTransport noticeTransport(temporary.path() / "notices.plist");
    marivolt::NoticeManager& notices = noticeTransport.manager();
    marivolt::AppServices::Environment environment;
    environment.preferences = &preferences;
    environment.standardDefaults = &suite;
    environment.noticeManager = &notices;
    auto services = marivolt::AppServices::make(std::move(managers), environment);
    marivolt::AppNavigationSlots::shared().sidebar = [](std::shared_ptr<marivolt::Router>,
                                                        std::shared_ptr<marivolt::ProfileManager>) {
        return declarative::AnyView(declarative::Color(platform::graphics::Color(0.16, 0.16, 0.17, 1)))
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .maxHeight = declarative::infinity});
    };

    auto window = ui::Window::make({0, 0, width, height}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(
        declarative::AnyView(marivolt::AppNavigationView(services, notices, [] {})));
    declarative::EnvironmentValues dark;
    dark.set<declarative::ColorSchemeKey>(declarative::ColorScheme::dark);
    hosting->setEnvironment(dark);
    hosting->setFrame({0, 0, width, height});
    window->setContentView(hosting);
    hosting->updateNow();
    QImage target(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    auto draw = [&] {
        QPainter painter(&target);
        painter.scale(scale, scale);
        ui::Renderer::renderView(painter, *hosting, {});
    };
    draw();

    const double plain = plainFrames(60);
    double layout = 0, frame = 0, slowest = 0;
    bool pushed = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (pushed)
            router->goBack();
        else
            router->push(marivolt::BrowserRoute::settings());
        pushed = !pushed;
        clock.advance(std::chrono::microseconds(16667));
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        const auto laidOut = Clock::now();
        draw();
        benchmark::DoNotOptimize(target.constBits());
        const auto end = Clock::now();
        layout += seconds(laidOut - start);
        frame += seconds(end - start);
        slowest = std::max(slowest, seconds(end - start));
    }
    const double n = double(state.iterations());
    state.counters["layout_ms"] = layout / n * 1000;
    state.counters["frame_ms"] = frame / n * 1000;
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["qpainter_ms"] = plain * 1000;
    state.counters["ratio"] = frame / n / plain;
    window->close();
    marivolt::AppNavigationSlots::shared() = {};
}
BENCHMARK(BM_RootViewRoutePushFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

} // namespace
