// The renderer's pixel operations in bands on its threads, at sizes about the size below which
// they stay on the calling thread (kBandedPixels), against the same operation on one thread in
// the same run: a raster composited at opacity 0.8 (one QPainter drawing it whole, the floor),
// a full-size mask applied, a clear. `ratio` is the banded time over the single-threaded one;
// the argument is the operation's pixels (a square of that many). Measures where kBandedPixels
// lies: below it bands gain too little for the hand-off.
//
// BM_ScaleTwoComposite: a window-wide raster (2560 x 1440 pixels, 1280 x 720 points) drawn at
// opacity 0.8 under a painter scaling by 2, as renderToImage(view, 2) composites its rasters: the
// painter's smooth stretched draw (`smooth_ms`, what the renderer did, on the calling thread and
// Qt's own pool) and the renderer's copy in bands (`copy_ms`), wall-clock time; `ratio` is the
// copy's over the smooth draw's.
//
// BM_NewCardRasters: a drawing whose cards all come in (renderToImage of a fresh grid of that many
// cards, each a shadow group holding a picture clipped to a rounded outline and a lightened
// hairline border, 141 x 88 pixels, as a search's cards), with its new rasters made on the
// renderer's threads before the walk (`handed` 1) and by the walk alone (0). Measures where
// kHandedRasterPixels lies.

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace platform::ui;
namespace graphics = platform::graphics;
using Clock = std::chrono::steady_clock;

QImage picture(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = (x * 7 + y * 3 + seed) & 0xff;
            row[x] = qRgba(a / 2, a / 3, a / 4, a);
        }
    }
    return image;
}

enum class Operation { composite, mask, clear };

void run(benchmark::State& state, Operation operation) {
    const int side = int(std::lround(std::sqrt(double(state.range(0)))));
    const QImage source = picture(side, side, 1), mask = picture(side, side, 2);
    QImage target = picture(side, side, 3);
    // The operation over rows [from, to) of the target.
    auto rows = [&](int from, int to) {
        switch (operation) {
        case Operation::composite: {
            QImage band(target.bits() + qsizetype(from) * target.bytesPerLine(), side, to - from,
                        target.bytesPerLine(), target.format());
            QPainter p(&band);
            p.setOpacity(0.8);
            p.drawImage(QPointF(0, -from), source);
            break;
        }
        case Operation::mask:
            detail::applyMaskWhole(target, mask, QRegion(0, from, side, to - from));
            break;
        case Operation::clear:
            detail::fillPixels(target, QRect(0, from, side, to - from), 0);
            break;
        }
    };
    // Cut into bands whatever the size (kBandedPixels as the size handed over), to see below
    // the threshold what bands would cost there.
    auto once = [&](bool bands) {
        if (!bands) {
            rows(0, side);
            return;
        }
        detail::forBands(side, detail::kBandedPixels, 1, rows);
    };
    double banded = 0, single = 0;
    for (auto _ : state) {
        detail::setRenderThreads(1); // the operations' own bands off
        auto t = Clock::now();
        once(false);
        single += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        detail::setRenderThreads(0);
        t = Clock::now();
        once(true);
        banded += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double n = double(state.iterations());
    state.counters["threads"] = detail::renderThreads();
    state.counters["single_ms"] = single / n;
    state.counters["banded_ms"] = banded / n;
    state.counters["ratio"] = single > 0 ? banded / single : 0;
}

void BM_BandedComposite(benchmark::State& state) {
    run(state, Operation::composite);
}
void BM_BandedMask(benchmark::State& state) {
    run(state, Operation::mask);
}
void BM_BandedClear(benchmark::State& state) {
    run(state, Operation::clear);
}

void BM_ScaleTwoComposite(benchmark::State& state) {
    QImage source = picture(2560, 1440, 1);
    source.setDevicePixelRatio(2);
    QImage target = picture(2560, 1440, 3);
    const QRectF points(0, 0, 1280, 720);
    double smooth = 0, copy = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        {
            QPainter p(&target);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            p.scale(2, 2);
            p.setOpacity(0.8);
            p.drawImage(points, source);
        }
        smooth += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        t = Clock::now();
        {
            QPainter p(&target);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(2, 2);
            p.setOpacity(0.8);
            auto draw = [&](QPainter& q) { q.drawImage(QPointF(0, 0), source); };
            if (!detail::drawInBands(p, points, draw)) {
                draw(p);
            }
        }
        copy += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double n = double(state.iterations());
    state.counters["threads"] = detail::renderThreads();
    state.counters["smooth_ms"] = smooth / n;
    state.counters["copy_ms"] = copy / n;
    state.counters["ratio"] = smooth > 0 ? copy / smooth : 0;
}
BENCHMARK(BM_ScaleTwoComposite)->Unit(benchmark::kMillisecond)->UseRealTime();


// A card's hairline border, drawn on any thread.
class BorderView final : public View {
public:
    using View::View;
    void draw(GraphicsContext& context) override {
        auto& p = context.painter();
        const auto b = bounds();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 140), 0.5));
        p.drawRoundedRect(QRectF(0.25, 0.25, b.width() - 0.5, b.height() - 0.5), 9, 9);
        p.restore();
    }
    bool drawsOnAnyThread(double) override { return true; }
};

std::shared_ptr<View> cardGrid(int cards) {
    const double w = 140.6, h = 87.875;
    const int columns = 14;
    auto root = std::make_shared<View>(graphics::Rect(0, 0, 8 + columns * 148.3, 8 + (cards / columns + 1) * 111.25));
    root->layer()->setBackgroundColor(graphics::Color::sRGB(0.12, 0.13, 0.15));
    Path outline;
    outline.addRoundedRect(graphics::Rect(0, 0, w, h), CornerRadii::all(9));
    for (int i = 0; i < cards; ++i) {
        auto group = std::make_shared<View>(graphics::Rect(8 + (i % columns) * 148.3, 6.5 + (i / columns) * 111.25, w, h));
        group->layer()->setShadowOpacity(0.35);
        group->layer()->setShadowRadius(4);
        group->layer()->setShadowColor(graphics::Color::black());
        auto face = std::make_shared<View>(graphics::Rect(0, 0, w, h));
        face->layer()->setClipPath(outline);
        auto shown = std::make_shared<View>(graphics::Rect(0, 0, w, h));
        const QImage q = picture(70, 44, i);
        auto image = std::make_shared<graphics::Image>(70, 44, graphics::PixelFormat::BGRA8Premultiplied);
        for (int y = 0; y < 44; ++y) {
            std::memcpy(image->mutableRow(y), q.constScanLine(y), 70 * 4);
        }
        shown->layer()->setContents(image);
        face->addSubview(shown);
        auto border = std::make_shared<BorderView>(graphics::Rect(0, 0, w, h));
        border->layer()->setOpacity(0.6);
        border->layer()->setBlendMode(BlendMode::plusLighter);
        group->addSubview(face);
        group->addSubview(border);
        root->addSubview(group);
    }
    return root;
}

void BM_NewCardRasters(benchmark::State& state) {
    const int cards = int(state.range(0));
    detail::setHandsOutRasters(state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto root = cardGrid(cards);
        state.ResumeTiming();
        auto drawn = Renderer::renderToImage(*root, 1);
        benchmark::DoNotOptimize(drawn.row(0));
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    detail::setHandsOutRasters(std::nullopt);
    state.counters["threads"] = detail::renderThreads();
}
BENCHMARK(BM_NewCardRasters)
    ->ArgNames({"cards", "handed"})
    ->ArgsProduct({{1, 2, 3, 4, 6, 8, 16, 150}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

#define SIZES Arg(1 << 15)->Arg(1 << 16)->Arg(1 << 17)->Arg(1 << 18)->Arg(2560 * 1440)
BENCHMARK(BM_BandedComposite)->Unit(benchmark::kMillisecond)->SIZES;
BENCHMARK(BM_BandedMask)->Unit(benchmark::kMillisecond)->SIZES;
BENCHMARK(BM_BandedClear)->Unit(benchmark::kMillisecond)->SIZES;

} // namespace
