// One frame of a loading profile screen at 2560 x 1440 pixels (2 per point): the header row with
// its points and five statistic placeholders over a grid of 48 card-sized shimmering placeholders
// that scrolls by a few points each frame while the sweep advances on the manual clock. Beside
// it, in the same run, plain QPainter drawing the same rounded blocks with their bands.
#include "Marivolt/Profile/Screen/ShimmerPlaceholder.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;

constexpr double width = 1280, height = 720, scale = 2;
constexpr int columns = 5, rows = 4;
constexpr double cardW = 240, cardH = 150, spacing = 10;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Blocks {
    std::vector<QRectF> rects;
};

// The placeholders' rectangles in points for a scroll offset.
Blocks layout(double offset) {
    Blocks out;
    for (int i = 0; i < 6; ++i)
        out.rects.emplace_back(700 + i * 46, 90, i == 0 ? 120 : 30, i == 0 ? 36 : 20);
    for (int r = 0; r < rows * 2; ++r)
        for (int c = 0; c < columns; ++c)
            out.rects.emplace_back(10 + c * (cardW + spacing), 160 + r * (cardH + spacing) - offset, cardW,
                                   cardH);
    return out;
}

double plainFrames(int frames) {
    QImage target(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    const auto started = Clock::now();
    for (int f = 0; f < frames; ++f) {
        QPainter painter(&target);
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(0, 0, width, height), QColor(30, 30, 32));
        const double phase = std::fmod(f / 60.0, 1.8) / 1.8;
        for (const auto& rect : layout(f * 4.0 / 3).rects) {
            if (rect.bottom() < 0 || rect.top() > height)
                continue;
            QPainterPath path;
            path.addRoundedRect(rect, 4, 4);
            painter.save();
            painter.setClipPath(path);
            painter.fillPath(path, QColor(150, 150, 155, 38));
            const QPointF start(rect.left() + rect.width() * (-1.2 + 2.4 * phase),
                                rect.top() + rect.height() * (-0.2 + 1.4 * phase));
            QLinearGradient band(start, start + QPointF(rect.width() * 0.8, rect.height() * 0.8));
            band.setColorAt(0, QColor(255, 255, 255, 0));
            band.setColorAt(0.3, QColor(255, 255, 255, 38));
            band.setColorAt(0.5, QColor(255, 255, 255, 89));
            band.setColorAt(0.7, QColor(255, 255, 255, 38));
            band.setColorAt(1, QColor(255, 255, 255, 0));
            painter.setCompositionMode(QPainter::CompositionMode_Screen);
            painter.fillRect(rect, band);
            painter.restore();
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    return seconds(Clock::now() - started) / frames;
}

struct Screen : declarative::View<Screen> {
    declarative::State<double> offset{0, "offset"};
    std::shared_ptr<std::function<void(double)>> scroll;
    declarative::AnyView body() const {
        auto o = offset;
        *scroll = [o](double value) { o.set(value); };
        std::vector<declarative::AnyView> header;
        header.push_back(declarative::AnyView(marivolt::ShimmerPlaceholder(120, 36)));
        for (int i = 0; i < 5; ++i)
            header.push_back(declarative::AnyView(marivolt::ShimmerPlaceholder(30, 20)));
        std::vector<declarative::AnyView> lines{
            declarative::AnyView(declarative::HStack(declarative::VerticalAlignment::center, 16, header))
                .padding(declarative::EdgeInsets{90, 700, 34, 0})};
        for (int r = 0; r < rows * 2; ++r) {
            std::vector<declarative::AnyView> row;
            for (int c = 0; c < columns; ++c)
                row.push_back(declarative::AnyView(marivolt::ShimmerPlaceholder(cardW, cardH)));
            lines.push_back(
                declarative::AnyView(declarative::HStack(declarative::VerticalAlignment::top, spacing, row)));
        }
        return declarative::AnyView(
                   declarative::VStack(declarative::HorizontalAlignment::leading, spacing, lines))
            .offset(10, -*offset)
            .frame(width, height, declarative::Alignment::topLeading())
            .background(declarative::AnyView(declarative::Color::sRGB(0.12, 0.12, 0.125)));
    }
};

void BM_ProfileShimmerScrollFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltProfileScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto scroll = std::make_shared<std::function<void(double)>>();
    Screen screen;
    screen.scroll = scroll;
    auto window = ui::Window::make({0, 0, width, height}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(declarative::AnyView(screen));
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
    int index = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ++index;
        (*scroll)(index * 4.0 / 3);
        clock.advance(std::chrono::microseconds(16667));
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
    window->close();
}
BENCHMARK(BM_ProfileShimmerScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

} // namespace
