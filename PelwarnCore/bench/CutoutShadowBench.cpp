// The playback HUD bar's outside-only shadow drawn per frame: a 600 x 54-point rounded rectangle
// (corner radius 10) with the inset cut-out shadow of radius 12, 4 points down, rendered at 2
// pixels per point, beside Pillow blurring the same mask (the same rectangle at 2 pixels per point)
// by the same radius and cutting the shape out of it, in the same run. The shadow's colour changes
// every frame, so every frame blurs afresh.
//
//     build/PelwarnCore/PelwarnCoreBench --benchmark_filter=HudShadow

#include "PelwarnCore/Declarative/ShapeEffects.hpp"

#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace declarative = platform::declarative;

struct HudBar : declarative::View<HudBar> {
    std::shared_ptr<std::function<void(bool)>> flip;
    declarative::State<bool> darker{false, "darker"};
    declarative::AnyView body() const {
        auto d = darker;
        *flip = [d](bool on) { d.set(on); };
        return pelwarn::insetCutoutShadow(declarative::Color::clear().frame(600, 54),
                                          declarative::AnyView(declarative::RoundedRectangle(10)),
                                          declarative::Color::black().opacity(*darker ? 0.32 : 0.3), 12, 0, 4)
            .padding(40);
    }
};

// Seconds per blur and cut-out of Pillow on the same mask, timed by the script itself.
double pillowSeconds() {
    const char* python = "/usr/bin/python3";
    if (::access(python, X_OK) != 0) {
        return 0;
    }
    const auto script =
        std::filesystem::temp_directory_path() / ("pelwarn-hud-shadow-" + std::to_string(::getpid()) + ".py");
    std::ofstream(script) << R"(
import time
from PIL import Image, ImageDraw, ImageFilter, ImageChops
s = 2
pad = 40 * s
w, h = 600 * s + 2 * pad, 54 * s + 2 * pad
def frame():
    shape = Image.new('L', (w, h), 0)
    ImageDraw.Draw(shape).rounded_rectangle((pad + s, pad + 4 * s + s, pad + 600 * s - s, pad + 4 * s + 54 * s - s), 10 * s, fill=255)
    shadow = shape.filter(ImageFilter.GaussianBlur(12 * s / 2))
    cut = Image.new('L', (w, h), 255)
    ImageDraw.Draw(cut).rounded_rectangle((pad + s // 2, pad + s // 2, pad + 600 * s - s // 2, pad + 54 * s - s // 2), 10 * s, fill=0)
    alpha = ImageChops.multiply(shadow.point(lambda v: v * 3 // 10), cut)
    out = Image.new('RGBA', (w, h), (0, 0, 0, 0))
    out.putalpha(alpha)
    return out
frame()
n = 20
start = time.perf_counter()
for _ in range(n): frame()
print((time.perf_counter() - start) / n)
)";
    const std::string command = std::string(python) + " " + script.string();
    double seconds = 0;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) {
            seconds = 0;
        }
        ::pclose(pipe);
    }
    std::error_code ignored;
    std::filesystem::remove(script, ignored);
    return seconds;
}

void BM_HudShadowPerFrame(benchmark::State& state) {
    if (!platform::ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "PelwarnCoreBench";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        platform::ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { platform::ui::Application::end(); });
    }
    auto flip = std::make_shared<std::function<void(bool)>>();
    auto view = std::make_shared<declarative::HostingView>(HudBar{{}, flip});
    view->setFrame({0, 0, 680, 134});
    view->updateNow();
    bool on = false;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        on = !on;
        (*flip)(on);
        view->updateNow();
        auto image = platform::ui::Renderer::renderToImage(*view, 2);
        benchmark::DoNotOptimize(image);
    }
    const double oursSeconds = loopClock.stop(state);
    const double pillow = pillowSeconds();
    if (pillow <= 0) {
        state.SkipWithError("Debian's python3 with PIL is missing or failed");
        return;
    }
    state.counters["pillow_ms"] = pillow * 1000;
    state.counters["frame_ms"] = oursSeconds * 1000;
    marivolt::bench::setRatio(state, oursSeconds, pillow);
}
BENCHMARK(BM_HudShadowPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
