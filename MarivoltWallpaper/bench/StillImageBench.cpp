// Loading a still wallpaper: an 8000 x 4000 photo decoded upright and bounded to 6144 pixels, the
// work a still image view does on the main thread when it is made. The PIL rows do the same job
// in Debian's Python with Pillow (open, EXIF transpose, thumbnail to 6144 with Lanczos), timed by
// the script itself so that process start-up is not counted.
#include "MarivoltWallpaper/Players/StillImageView.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace marivolt::wallpaper;
namespace graphics = platform::graphics;
namespace fs = std::filesystem;

namespace {

// A photo-like picture: smooth gradients with some fine detail, so the codecs have real work.
const graphics::Image& photo() {
    static const graphics::Image image = [] {
        graphics::Image out(8000, 4000, graphics::PixelFormat::RGBA8);
        for (int y = 0; y < out.height(); ++y) {
            std::uint8_t* row = out.mutableRow(y);
            for (int x = 0; x < out.width(); ++x) {
                double u = x / 8000.0, v = y / 4000.0;
                row[x * 4 + 0] = std::uint8_t(255 * (0.5 + 0.5 * std::sin(9 * u + 3 * v)));
                row[x * 4 + 1] = std::uint8_t(255 * v * (0.8 + 0.2 * ((x / 8 + y / 8) % 2)));
                row[x * 4 + 2] = std::uint8_t(255 * (1 - u));
                row[x * 4 + 3] = 255;
            }
        }
        return out;
    }();
    return image;
}

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("still-image-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        auto write = [&d](const char* name, const std::vector<std::uint8_t>& bytes) {
            std::ofstream(d / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        write("photo.jpeg", graphics::encodeJPEG(photo(), 0.85));
        write("photo.png", graphics::encodePNG(photo()));
        return d;
    }();
    return dir;
}

void BM_LoadStillImage(benchmark::State& state, std::string kind) {
    const std::string path = (folder() / ("photo." + kind)).string();
    for (auto _ : state) {
        auto image = StillImageView::loadImage(path, StillImageView::defaultMaxPixelSize);
        if (!image) {
            state.SkipWithError("the image did not load");
            return;
        }
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK_CAPTURE(BM_LoadStillImage, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadStillImage, png, std::string("png"))->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PilLoadStillImage(benchmark::State& state, std::string kind) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) {
        state.SkipWithError("Debian's python3 with PIL is missing");
        return;
    }
    const std::string script = R"(
import sys, time
from PIL import Image, ImageOps
path = sys.argv[1]
def run():
    im = ImageOps.exif_transpose(Image.open(path))
    im.thumbnail((6144, 6144), Image.LANCZOS)
    im.load()
run()
start = time.perf_counter(); n = 3
for _ in range(n): run()
print((time.perf_counter() - start) / n)
)";
    std::ofstream(folder() / "load.py") << script;
    const std::string command = std::string(python) + " " + (folder() / "load.py").string() + " " +
                                (folder() / ("photo." + kind)).string();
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
}
BENCHMARK_CAPTURE(BM_PilLoadStillImage, jpeg, std::string("jpeg"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PilLoadStillImage, png, std::string("png"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Removes the fixture folder when the benchmarks are done.
struct FolderCleanup {
    ~FolderCleanup() {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("still-image-bench-" + std::to_string(getpid())), ec);
    }
} cleanup;

} // namespace
