// One frame of the profile header's area at 2560 x 1440 pixels (2 per point) with a diamond
// avatar animating on the manual clock (33 ms a frame): two blurred, pulsing glows, the turning
// ring with its shadow, the counter-ring and 15 sparkles. Beside it, in the same run, plain
// QPainter drawing the same shapes: radial glows blurred by a three-pass box blur, conic rings,
// and the sparkles as soft radial dots.
#include "Marivolt/Profile/ProfileTier.hpp"
#include "Marivolt/Profile/Screen/TieredAvatarView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;
using marivolt::ProfileTier;

constexpr double width = 1280, height = 720, scale = 2, side = 80;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

QColor qcolor(const platform::graphics::Color& c, double alpha = 1) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha * alpha));
}

// A box blur of `radius` pixels, horizontally then vertically, three times (close to a Gaussian).
void boxBlur(QImage& image, int radius) {
    const int w = image.width(), h = image.height();

    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w, length = horizontal ? w : h;
        for (int line = 0; line < lines; ++line) {
            auto at = [&](int i) -> QRgb* {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(line)) + i
                                  : reinterpret_cast<QRgb*>(image.scanLine(i)) + line;
            };
            std::vector<QRgb> copy(static_cast<std::size_t>(length));
            for (int i = 0; i < length; ++i)
                copy[std::size_t(i)] = *at(i);
            int a = 0, r = 0, g = 0, b = 0;
            const int window = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i) {
                const QRgb p = copy[std::size_t(std::clamp(i, 0, length - 1))];
                a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
            }
            for (int i = 0; i < length; ++i) {
                *at(i) = qRgba(r / window, g / window, b / window, a / window);
                const QRgb out = copy[std::size_t(std::clamp(i - radius, 0, length - 1))];
                const QRgb in = copy[std::size_t(std::clamp(i + radius + 1, 0, length - 1))];
                a += qAlpha(in) - qAlpha(out), r += qRed(in) - qRed(out), g += qGreen(in) - qGreen(out),
                    b += qBlue(in) - qBlue(out);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

double plainFrames(int frames) {
    QImage target(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    const auto colors = marivolt::profile_tier::gradientColors(ProfileTier::diamond);
    const QPointF centre(32 + 55, 70);
    const auto started = Clock::now();
    for (int f = 0; f < frames; ++f) {
        const double t = 3.0e8 + f / 30.0;
        const double phi = marivolt::TieredAvatarView::phase(t, ProfileTier::diamond);
        const double p = marivolt::TieredAvatarView::pulse(t, ProfileTier::diamond);
        QPainter painter(&target);
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(0, 0, width, height), Qt::white);
        for (auto [opacity, inner, outer, square, blur] :
             {std::tuple{0.25, 0.4, 0.75, 1.5, 20.0}, std::tuple{0.15, 0.35, 0.65, 1.3, 12.0}}) {
            const int px = int(square * side * scale);
            QImage glow(px, px, QImage::Format_ARGB32_Premultiplied);
            glow.fill(Qt::transparent);
            {
                QPainter g(&glow);
                QRadialGradient radial(QPointF(px / 2.0, px / 2.0), outer * side * scale);
                radial.setColorAt(inner / outer, qcolor(colors[0], opacity));
                radial.setColorAt(1, Qt::transparent);
                g.setBrush(radial);
                g.setPen(Qt::NoPen);
                g.drawEllipse(QRectF(0, 0, px, px));
            }
            boxBlur(glow, int(blur * scale / 2 / 1.7));
            const double shown = square * side * p;
            painter.drawImage(QRectF(centre.x() - shown / 2, centre.y() - shown / 2, shown, shown), glow);
        }
        for (auto [ringSide, width, alpha, start] : {std::tuple{side + 9.0, 3.5, 1.0, phi},
                                                     std::tuple{side + 17.0, 1.5, 0.3, 360 - phi / 2}}) {
            QConicalGradient conic(centre, -start);
            for (std::size_t i = 0; i <= colors.size(); ++i)
                conic.setColorAt(double(i) / double(colors.size()), qcolor(colors[i % colors.size()], alpha));
            painter.setPen(QPen(QBrush(conic), width));
            painter.setBrush(Qt::NoBrush);
            const double r = ringSide / 2 - width / 2;
            painter.drawEllipse(centre, r, r);
        }
        for (const auto& s : marivolt::OrbitalSparklesLayer::sparkles(phi, side, ProfileTier::diamond)) {
            const double outer = s.diameter / 2 + s.blurRadius;
            QRadialGradient dot(centre + QPointF(s.x, s.y), outer);
            dot.setColorAt(0, qcolor(s.color));
            dot.setColorAt(1, Qt::transparent);
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot);
            painter.drawEllipse(centre + QPointF(s.x, s.y), outer, outer);
        }
        painter.setBrush(QColor(200, 200, 205));
        painter.drawEllipse(centre, side / 2, side / 2);
        benchmark::DoNotOptimize(target.constBits());
    }
    return seconds(Clock::now() - started) / frames;
}

void BM_TieredAvatarHeaderFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltProfileScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    declarative::AnyView content =
        declarative::AnyView(declarative::HStack(
                                 declarative::VerticalAlignment::center, 18,
                                 {declarative::AnyView(marivolt::TieredAvatarView(std::nullopt, ProfileTier::diamond, side))
                                      .frame(110, 120),
                                  declarative::AnyView(declarative::Spacer())}))
            .padding(declarative::EdgeInsets{10, 32, 0, 48})
            .frame(width, height, declarative::Alignment::topLeading())
            .background(declarative::AnyView(declarative::Color::white()));
    auto window = ui::Window::make({0, 0, width, height}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(content);
    hosting->setFrame({0, 0, width, height});
    window->setContentView(hosting);
    window->orderFront();
    hosting->updateNow();
    QImage target(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    auto draw = [&] {
        QPainter painter(&target);
        painter.scale(scale, scale);
        ui::Renderer::renderView(painter, *hosting, {});
    };
    draw();
    const double plain = plainFrames(60);
    double frame = 0, slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        clock.advance(std::chrono::microseconds(33333));
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        draw();
        benchmark::DoNotOptimize(target.constBits());
        const double took = seconds(Clock::now() - start);
        frame += took;
        slowest = std::max(slowest, took);
    }
    const double n = double(state.iterations());
    state.counters["frame_ms"] = frame / n * 1000;
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["qpainter_ms"] = plain * 1000;
    state.counters["ratio"] = frame / n / plain;
    // At 30 frames a second, the main thread's seconds of work per minute for this frame alone.
    state.counters["main_cpu_s_per_min"] = frame / n * 30 * 60;
    window->close();
}
BENCHMARK(BM_TieredAvatarHeaderFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

// The main thread's CPU time (user and system, this thread only).
double mainThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// Runs the main run loop (Qt's events, the main executor, the display link) for `span`.
void pump(std::chrono::milliseconds span) {
    QTimer::singleShot(int(span.count()), [] { platform::core::RunLoop::main().stop(0); });
    platform::core::RunLoop::main().run();
}

// The header's animating part left on screen: the diamond avatar (glows, rings, 15 sparkles) on
// its timeline of at most 30 frames a second, in a 1280 x 720 window on the real clock for ten
// seconds, measured as the main thread's CPU seconds over the wall time, scaled to a minute
// (`main_cpu_s_per_min`). Beside it the same window with the avatar's plain picture (nothing
// animating) for the same time (`idle_main_cpu_s_per_min`): the window and the run loop alone.
void BM_TieredAvatarHeaderMainThreadPerMinute(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltProfileScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    constexpr auto span = std::chrono::seconds(10);
    double drawnPerSecond = 0;
    auto perMinute = [&](declarative::AnyView avatar) {
        declarative::AnyView content =
            declarative::AnyView(declarative::HStack(declarative::VerticalAlignment::center, 18,
                                                     {avatar.frame(110, 120), declarative::AnyView(declarative::Spacer())}))
                .padding(declarative::EdgeInsets{10, 32, 0, 48})
                .frame(width, height, declarative::Alignment::topLeading())
                .background(declarative::AnyView(declarative::Color::white()));
        auto window = ui::Window::make({0, 0, width, height}, ui::StyleMask::borderless);
        window->setContentView(std::make_shared<declarative::HostingView>(content));
        window->orderFront();
        pump(std::chrono::milliseconds(300)); // shown and first drawn
        ui::Renderer::resetStatistics();
        const double before = mainThreadCpuSeconds();
        const auto start = Clock::now();
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(span));
        const double wall = seconds(Clock::now() - start);
        const double used = mainThreadCpuSeconds() - before;
        drawnPerSecond = double(ui::Renderer::statistics().nodesDrawn) / wall;
        window->close();
        pump(std::chrono::milliseconds(50));
        return used / wall * 60;
    };
    double animating = 0, still = 0, animatingDrawn = 0;
    for (auto _ : state) {
        animating = perMinute(declarative::AnyView(marivolt::TieredAvatarView(std::nullopt, ProfileTier::diamond, side)));
        animatingDrawn = drawnPerSecond;
        still = perMinute(declarative::AnyView(declarative::Circle{}.fill(declarative::Color::gray())).frame(side, side));
    }
    state.counters["main_cpu_s_per_min"] = animating;
    state.counters["idle_main_cpu_s_per_min"] = still;
    // Layers drawn a second while the avatar animates: its frame rate times the layers of a frame.
    state.counters["nodes_drawn_per_s"] = animatingDrawn;
}
BENCHMARK(BM_TieredAvatarHeaderMainThreadPerMinute)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
