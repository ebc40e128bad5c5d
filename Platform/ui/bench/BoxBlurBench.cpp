// The renderer's box blur on the picture an edge extension blurs at 2 pixels per point (a
// 4000 x 1440 widened page, sigma 12 pixels): four channels at a time, beside the blur one channel
// at a time it replaced and Pillow's GaussianBlur of the same size and sigma (Debian's python3,
// best of three) in the same run; and the edge extension of a 2560 x 1440 page by 720 pixels a
// side, its sides alone blurred, beside blurring the whole widened picture; the saturation of a
// material's backdrop as the detail hero's atmosphere makes it (683 x 94 pixels), four pixels at a
// time beside one at a time, and beside a QPainter fill of the same pixels (the floor of a pass
// over them); and a material's backdrop finished over the rows a hero scroll step makes again
// (640 x 125 pixels read, the 101 within them written: sigma 4.5, saturation 1.8, a tint), pass
// by pass as before (each step handed to the band threads on its own) beside each band of rows
// finished whole on one thread (`BM_BackdropRowsFinish`; `threads` the renderer's).

#include "Platform/ui/BoxBlur.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/RendererCounters.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace platform::ui;

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            row[x] = qRgba(x & 0xff, y & 0xff, (x + y) & 0xff, 255);
        }
    }
    return image;
}

// Pillow blurring an RGBA picture of `w` x `h` with `sigma` pixels, best of three, in ms.
double pillowMilliseconds(int w, int h, double sigma) {
    const std::string script = "import time\nfrom PIL import Image, ImageFilter\n"
                               "m = Image.new('RGBA', (" +
                               std::to_string(w) + ", " + std::to_string(h) +
                               "), (10, 200, 30, 255))\nbest = 1e9\n"
                               "for _ in range(3):\n t = time.perf_counter(); m.filter(ImageFilter.GaussianBlur(" +
                               std::to_string(sigma) +
                               ")); best = min(best, time.perf_counter() - t)\nprint(best)\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" 2>/dev/null";
    double seconds = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) {
            seconds = 0;
        }
        ::pclose(pipe);
    }
    return seconds * 1000;
}

void BM_BoxBlurWidePage(benchmark::State& state) {
    const bool reference = state.range(0) != 0;
    const QImage source = picture(4000, 1440);
    for (auto _ : state) {
        QImage image = source.copy();
        if (reference) {
            detail::boxBlurImageReference(image, 12, true);
        } else {
            detail::boxBlurImage(image, 12, true);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(reference ? "one channel at a time" : "four channels at a time");
    const double pillow = pillowMilliseconds(4000, 1440, 12);
    if (pillow > 0) {
        state.counters["pillow_ms"] = pillow;
    }
}
BENCHMARK(BM_BoxBlurWidePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeExtendedPage(benchmark::State& state) {
    const QImage page = picture(2560, 1440);
    for (auto _ : state) {
        QImage extended = detail::edgeExtendedImage(page, 720, 12);
        benchmark::DoNotOptimize(extended.constBits());
    }
}
BENCHMARK(BM_EdgeExtendedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaturateBackdrop(benchmark::State& state) {
    const bool reference = state.range(0) != 0;
    QImage source = picture(683, 94);
    for (auto _ : state) {
        if (reference) {
            detail::saturateImageReference(source, 1.8);
        } else {
            detail::saturateImage(source, 1.8);
        }
        benchmark::DoNotOptimize(source.constBits());
    }
    state.SetLabel(reference ? "one pixel at a time" : "four pixels at a time");
    QImage floor(683, 94, QImage::Format_ARGB32_Premultiplied);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        QPainter painter(&floor);
        painter.fillRect(floor.rect(), QColor(20, 40, 60, 200));
    }
    state.counters["qpainter_fill_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / 200;
}
BENCHMARK(BM_SaturateBackdrop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

void BM_BackdropRowsFinish(benchmark::State& state) {
    const bool inPasses = state.range(0) != 0;
    constexpr int kWidth = 640, kRead = 125, kReach = 12; // sigma 4.5 reaches 12 rows
    const QImage source = picture(kWidth, kRead);
    QImage made(kWidth, kRead, QImage::Format_ARGB32_Premultiplied);
    const QColor tint = QColor::fromRgbF(0.1f, 0.1f, 0.2f, 0.3f);
    for (auto _ : state) {
        if (inPasses) {
            QImage band = detail::pooledRaster(source.size()); // as the renderer takes it
            for (int y = 0; y < kRead; ++y) {
                std::memcpy(band.scanLine(y), source.constScanLine(y), std::size_t(kWidth) * 4);
            }
            detail::finishBackdropInPasses(band, 4.5, 1.8, tint);
            for (int y = kReach; y < kRead - kReach; ++y) {
                std::memcpy(made.scanLine(y), band.constScanLine(y), std::size_t(kWidth) * 4);
            }
        } else {
            detail::finishBackdropRows(made, source, kReach, kRead - kReach, 4.5, 1.8, tint);
        }
        benchmark::DoNotOptimize(made.constBits());
    }
    state.SetLabel(inPasses ? "pass by pass" : "bands of rows whole");
    state.counters["threads"] = detail::renderThreads();
}
BENCHMARK(BM_BackdropRowsFinish)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The hero atmosphere's material as the Discover page makes it at every scroll step of its reveal
// (2380 points at a quarter pixel per point: 635 pixels, the 290 rows its mask shows and their
// reach; sigma 4.8 pixels, saturation 1.4, black at 68 %), finished whole in bands of rows.
// MARIVOLT_PAINTED_BACKDROP_TINTS=1 lays the tint with a painter's fill, as before.
void BM_HeroMaterialBackdrop(benchmark::State& state) {
    const QImage source = picture(635, 290);
    QImage made(635, 290, QImage::Format_ARGB32_Premultiplied);
    const QColor tint(0, 0, 0, 173);
    for (auto _ : state) {
        detail::finishBackdropRows(made, source, 0, 290, 4.8, 1.4, tint);
        benchmark::DoNotOptimize(made.constBits());
    }
}
BENCHMARK(BM_HeroMaterialBackdrop)->Unit(benchmark::kMicrosecond)->UseRealTime();
