// Drawing view trees into images: a full-screen frame of the kind the agent and the overlay draw
// (a picture, a card with rounded corners, a border, a soft shadow and group opacity), and the
// shadow's blur alone beside Pillow's GaussianBlur of the same mask, run by Debian's python3.

#include "Platform/ui/Application.hpp"
#include "Platform/ui/ImageView.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace platform;
using graphics::Color;
using graphics::Rect;

// Does its work once per process: later calls find the application there and return. The platform
// variable has to be set before the application is made, because Qt picks its platform plugin
// while the application object is being constructed; "offscreen" lets the benchmarks run without a
// display. The final 1 overwrites a value already in the environment.
void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because Qt's application classes keep referring to argc and argv after
        // construction, so locals would dangle once this function returns.
        static int argc = 1;
        static char name[] = "PlatformUiBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

std::shared_ptr<ui::View> desktopFrame(double width, double height, bool shadow) {
    auto picture = std::make_shared<graphics::Image>(1920, 1080, graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < picture->height(); ++y) {
        auto* row = picture->mutableRow(y);
        for (int x = 0; x < picture->width(); ++x) {
            // Bytes go in blue, green, red, alpha order. The casts wrap at 256, so x = 300 stores
            // 44 and the gradients repeat across the picture. With alpha at 255, the colours are
            // already valid premultiplied values.
            row[4 * x] = std::uint8_t(x);
            row[4 * x + 1] = std::uint8_t(y);
            row[4 * x + 2] = std::uint8_t(x + y);
            row[4 * x + 3] = 255;
        }
    }
    auto root = std::make_shared<ui::ImageView>(picture);
    root->setFrame(Rect(0, 0, width, height));
    root->setImageScaling(ui::ImageView::Scaling::proportionallyFill);
    auto dim = std::make_shared<ui::View>(root->bounds());
    dim->layer()->setBackgroundColor(Color::sRGB(0, 0, 0, 0.4));
    root->addSubview(dim);
    // Centred by subtracting half of 480 x 320: in a 1920 x 1080 frame the card's origin is (720,
    // 380).
    auto card = std::make_shared<ui::View>(Rect(width / 2 - 240, height / 2 - 160, 480, 320));
    card->layer()->setBackgroundColor(Color::sRGB(0.96, 0.96, 0.96, 0.92));
    card->layer()->setCornerRadius(20);
    card->layer()->setBorderWidth(1);
    card->layer()->setBorderColor(Color::sRGB(1, 1, 1, 0.2));
    card->layer()->setMasksToBounds(true);
    if (shadow) {
        card->layer()->setShadowOpacity(0.15);
        card->layer()->setShadowRadius(20);
        card->layer()->setShadowOffset({0, 10});
    }
    auto title = std::make_shared<ui::Label>("Now playing: Northern Lights");
    title->setFont(ui::Font::system(18, ui::Font::Weight::semibold));
    title->setFrame(Rect(24, 24, 432, 30));
    card->addSubview(title);
    root->addSubview(card);
    return root;
}

// The tree is built once, before the loop, so the time covers rendering alone and each iteration
// draws the same unchanged views. The argument selects the shadow: 0 without, 1 with.
void BM_RenderDesktopFrame(benchmark::State& state) {
    ensureApplication();
    bool shadow = state.range(0) != 0;
    auto root = desktopFrame(1920, 1080, shadow);
    for (auto _ : state) {
        auto image = ui::Renderer::renderToImage(*root);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetLabel(shadow ? "1920x1080, card with shadow" : "1920x1080, card without shadow");
}
BENCHMARK(BM_RenderDesktopFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 1000 x 1000 group with a blurred shadow of radius 40: the blur dominates.
void BM_ShadowBlur(benchmark::State& state) {
    ensureApplication();
    auto root = std::make_shared<ui::View>(Rect(0, 0, 1000, 1000));
    auto card = std::make_shared<ui::View>(Rect(100, 100, 800, 800));
    card->layer()->setBackgroundColor(Color::white());
    card->layer()->setShadowOpacity(1);
    card->layer()->setShadowRadius(40);
    root->addSubview(card);
    for (auto _ : state) {
        auto image = ui::Renderer::renderToImage(*root);
        benchmark::DoNotOptimize(image.data());
    }
    // Pillow blurring a mask of the same size with the same sigma (radius / 2), best of three.
    const char* script =
        "import time\nfrom PIL import Image, ImageFilter\n"
        "m = Image.new('L', (1160, 1160), 0)\nm.paste(255, (80, 80, 1080, 1080))\nbest = 1e9\n"
        "for _ in range(3):\n t = time.perf_counter(); m.filter(ImageFilter.GaussianBlur(20)); "
        "best = min(best, time.perf_counter() - t)\nprint(best)\n";
    // The script sits inside the shell's double quotes, so it must keep to single quotes and avoid
    // $, backticks and backslashes that reach the shell. Python's error output is dropped.
    std::string command = std::string("/usr/bin/python3 -c \"") + script + "\" 2>/dev/null";
    // Runs after the timing loop, so Python's time stays out of the measured result.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        double seconds = 0;
        // Without Python or Pillow nothing is printed, the read fails and the counter is simply
        // left out. A printed 0.012 is reported as 12 ms.
        if (std::fscanf(pipe, "%lf", &seconds) == 1 && seconds > 0) {
            state.counters["pillow_blur_ms"] = seconds * 1000;
        }
        ::pclose(pipe);
    }
}
BENCHMARK(BM_ShadowBlur)->Unit(benchmark::kMillisecond);

} // namespace
