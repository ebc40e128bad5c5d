// One frame of a rolling number (36-point bold "1,234" rolling to "1,250" half-way, at 2 pixels
// a point): the declarative text stepped by its animation and drawn through the renderer, beside
// plain QPainter drawing the same characters (three standing, two leaving and two arriving, each
// through its own clip with its offset and opacity) into an image of the same size, in the same
// run (`qpainter_us`, and `ratio` = this benchmark's time / QPainter's).

#include "Platform/declarative/bench/BenchSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/QtFont.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace platform;
using namespace platform::declarative;
using bench::ensureApplication;

const Font rollFont = Font::system(36, FontWeight::bold).monospacedDigit();
constexpr double kScale = 2;

struct RollingCounter : View<RollingCounter> {
    std::shared_ptr<std::function<void(std::string)>> setValue;
    State<std::string> shown{std::string("1,234"), "shown"};
    AnyView body() const {
        *setValue = [s = shown.binding()](std::string v) { s.set(std::move(v)); };
        return contentTransition(AnyView(Text(*shown)).font(rollFont).foregroundColor(Color::black()),
                                 ContentTransition::numericText())
            .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::leading()});
    }
};

// The same picture with QPainter alone: each character of both numbers through a clip as wide
// as its advance, moved and faded as the roll has them half-way.
double qpainterMicroseconds(int frames) {
    const QFont font = qtFont(rollFont);
    const QFontMetricsF metrics(font);
    const QString before = "1,234", after = "1,250";
    const double height = metrics.height(), top = (60 - height) / 2, shift = 0.25 * height;
    QImage image(int(160 * kScale), int(60 * kScale), QImage::Format_ARGB32_Premultiplied);
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(kScale, kScale);
        p.setFont(font);
        p.setPen(Qt::black);
        double x = 0;
        for (int i = 0; i < after.size(); ++i) {
            const double w = metrics.horizontalAdvance(after[i]);
            auto draw = [&](QChar c, double dy, double opacity) {
                p.save();
                p.setOpacity(opacity);
                p.setClipRect(QRectF(x, -1e4, w, 2e4));
                p.drawText(QPointF(x, top + metrics.ascent() + dy), QString(c));
                p.restore();
            };
            if (before[i] == after[i]) {
                draw(after[i], 0, 1);
            } else {
                draw(before[i], -shift, 0.5);
                draw(after[i], shift, 0.5);
            }
            x += w;
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / frames;
}

void BM_NumericTextRollFrame(benchmark::State& state) {
    ensureApplication();
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto set = std::make_shared<std::function<void(std::string)>>();
    auto hosting = std::make_shared<HostingView>(AnyView(RollingCounter{{}, set}));
    hosting->setFrame(Rect(0, 0, 160, 60));
    hosting->updateNow();
    // A roll long enough to stay half-way through every frame measured.
    withAnimation(Animation::linear(1000), [&] { (*set)("1,250"); });
    hosting->updateNow();
    clock.advance(std::chrono::seconds(500));
    stepAnimations();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Each frame moves the roll on a little, so the text is drawn again.
        clock.advance(std::chrono::milliseconds(1));
        stepAnimations();
        auto image = ui::Renderer::renderToImage(*hosting, kScale);
        benchmark::DoNotOptimize(image.width());
    }
    const double ours = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double qt = qpainterMicroseconds(int(std::max<benchmark::IterationCount>(state.iterations(), 50)));
    state.counters["qpainter_us"] = qt;
    state.counters["ratio"] = ours / qt;
}
BENCHMARK(BM_NumericTextRollFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
