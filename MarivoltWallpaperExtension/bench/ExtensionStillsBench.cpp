// The aspect fill that makes the settings thumbnail from a 4K still (3840 x 2160 to 640 x 360),
// beside Debian's Python with Pillow resizing the same picture with its Lanczos filter.

#include "MarivoltWallpaperExtension/ExtensionStills.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace graphics = platform::graphics;

// A 4K still with detail everywhere (gradients and a fine pattern), as a decoded still arrives.
const graphics::Image& still4K() {
    static const graphics::Image image = [] {
        graphics::Image out(3840, 2160, graphics::PixelFormat::RGBA8);
        for (int y = 0; y < out.height(); ++y) {
            auto* row = out.mutableRow(y);
            for (int x = 0; x < out.width(); ++x) {
                row[x * 4 + 0] = std::uint8_t(x * 255 / 3839);
                row[x * 4 + 1] = std::uint8_t(y * 255 / 2159);
                row[x * 4 + 2] = std::uint8_t(((x / 7) ^ (y / 5)) & 0xff);
                row[x * 4 + 3] = 255;
            }
        }
        return out;
    }();
    return image;
}

void BM_AspectFillThumbnail(benchmark::State& state) {
    const auto& image = still4K();
    for (auto _ : state) {
        auto thumbnail = marivolt::extension::aspectFillImage(image, 640, 360);
        benchmark::DoNotOptimize(thumbnail);
    }
}
BENCHMARK(BM_AspectFillThumbnail)->Unit(benchmark::kMillisecond);

// Pillow times its own runs, so process start-up and the PNG read are not counted.
void BM_PillowResizeThumbnail(benchmark::State& state) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) {
        state.SkipWithError("Debian's python3 with PIL is missing");
        return;
    }
    auto dir =
        std::filesystem::temp_directory_path() / ("extension-stills-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto png = graphics::encodePNG(still4K());
    std::ofstream(dir / "still.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::ofstream(dir / "job.py") << R"(
import sys, time
from PIL import Image
im = Image.open(sys.argv[1] + '/still.png').convert('RGBA')
im.load()
im.resize((640, 360), Image.LANCZOS)
start = time.perf_counter(); n = 10
for _ in range(n): im.resize((640, 360), Image.LANCZOS)
print((time.perf_counter() - start) / n)
)";
    std::string command = std::string(python) + " " + (dir / "job.py").string() + " " + dir.string();
    for (auto _ : state) {
        std::FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
            state.SkipWithError("the Pillow script failed");
        }
        if (pipe) {
            pclose(pipe);
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PillowResizeThumbnail)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
