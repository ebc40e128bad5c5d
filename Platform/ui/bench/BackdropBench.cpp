// One material's backdrop: a 340 x 300 point material at 2 pixels per point over a picture that
// changes on every frame, so each frame captures, blurs, saturates and tints it anew; and the
// same with still content, where the kept blur is drawn. Pillow's GaussianBlur of the same pixels
// with the same sigma (Debian's python3) runs in the same process run for the ratio.

#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Materials.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace platform;
using graphics::Rect;

// Sizes are in points; at 2 pixels per point the pictures below come out at 680 x 600 pixels.
constexpr double kWidth = 340, kHeight = 300, kScale = 2;

// Makes the application once per process. The platform variable has to be set before `make`, since
// Qt picks its platform plugin while the application is constructed.
void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because Qt's application object keeps referring to argc and argv after this
        // function returns.
        static int argc = 1;
        static char name[] = "PlatformUiBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

// The seed shifts the blue and red ramps and leaves the 24-pixel green checks in place, so two
// seeds give different pixels. Bytes wrap modulo 256: with seed 17, x = 250 gives blue 11 and y =
// 0 gives red 239. Alpha 255 makes premultiplied and plain colour equal.
std::shared_ptr<graphics::Image> picture(int seed) {
    int w = int(kWidth * kScale), h = int(kHeight * kScale);
    auto image = std::make_shared<graphics::Image>(w, h, graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = image->mutableRow(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x] = std::uint8_t(x + seed);
            row[4 * x + 1] = std::uint8_t((x / 24 + y / 24) % 2 ? 230 : 40);
            row[4 * x + 2] = std::uint8_t(y - seed);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

/// Pillow blurring these pixels with `sigma` pixels, best of five, in milliseconds (0 when
/// Pillow is not there).
double pillowBlurMs(const graphics::Image& image, double sigma) {
    auto path =
        std::filesystem::temp_directory_path() / ("backdrop-bench-" + std::to_string(::getpid()) + ".png");
    auto bytes = graphics::encodePNG(image);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The script goes inside double quotes in the shell command, so its own strings use single
    // quotes. `m.load()` decodes the picture up front, as Pillow opens files lazily and the
    // decoding would otherwise be timed.
    std::string script =
        "import time\nfrom PIL import Image, ImageFilter\nm = Image.open('" + path.string() +
        "').convert('RGBA')\nm.load()\nbest = 1e9\nfor _ in range(5):\n t = time.perf_counter(); "
        "m.filter(ImageFilter.GaussianBlur(" +
        std::to_string(sigma) + ")); best = min(best, time.perf_counter() - t)\nprint(best)\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\" 2>/dev/null";
    double seconds = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // When Python or Pillow is missing nothing is printed, no number is read and the result
        // stays 0.
        if (std::fscanf(pipe, "%lf", &seconds) != 1) {
            seconds = 0;
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    return seconds * 1000;
}

void BM_MaterialBackdrop(benchmark::State& state) {
    ensureApplication();
    bool changing = state.range(0) != 0;
    auto root = std::make_shared<ui::View>(Rect(0, 0, kWidth, kHeight));
    auto beneath = std::make_shared<ui::View>(Rect(0, 0, kWidth, kHeight));
    std::shared_ptr<graphics::Image> pictures[2] = {picture(0), picture(17)};
    beneath->layer()->setContents(pictures[0]);
    root->addSubview(beneath);
    auto material = std::make_shared<ui::View>(Rect(0, 0, kWidth, kHeight));
    auto backdrop = ui::materialBackdrop(ui::MaterialKind::regular, false);
    material->layer()->setBackdrop(backdrop);
    root->addSubview(material);
    // Rendered once before the clock starts, and the statistics are cleared after it, so
    // first-time work counts in neither the time nor the blurs per frame.
    auto first = ui::Renderer::renderToImage(*root, kScale);
    ui::Renderer::resetStatistics();
    int frame = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (changing) {
            // The increment comes first, so the loop starts with picture 1 after the render of
            // picture 0, and each frame differs from the one before.
            beneath->layer()->setContents(pictures[++frame % 2]);
        }
        auto image = ui::Renderer::renderToImage(*root, kScale);
        benchmark::DoNotOptimize(image.data());
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                double(state.iterations());
    state.counters["frame_ms"] = ms;
    state.counters["blurs_per_frame"] =
        double(ui::Renderer::statistics().backdropsMade) / double(state.iterations());
    // Half the blur radius is taken as sigma in points, then scaled to pixels: a radius of 30
    // would give 15 points, 30 pixels.
    double pillow = pillowBlurMs(*pictures[0], backdrop.blurRadius / 2 * kScale);
    if (pillow > 0) {
        state.counters["pillow_blur_ms"] = pillow;
        state.counters["ratio_pillow"] = ms / pillow;
    }
    (void)first;
}
BENCHMARK(BM_MaterialBackdrop)->Arg(1)->Arg(0)->ArgName("changing")->Unit(benchmark::kMillisecond);

} // namespace
