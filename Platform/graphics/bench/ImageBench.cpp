// The image layer's hot paths on a 4K frame: decoding, encoding and resizing. The PIL rows run
// the same job in Debian's Python with Pillow (its C codecs and resampler), for comparison.
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

using namespace platform::graphics;

namespace {

// Built once, on the first call, and then shared, so all benchmarks work on the same 3840 * 2160 *
// 4 = 33177600 bytes.
const Image& frame4K() {
    static const Image image = [] {
        Image out(3840, 2160, PixelFormat::RGBA8);
        for (int y = 0; y < out.height(); ++y) {
            std::uint8_t* row = out.mutableRow(y);
            for (int x = 0; x < out.width(); ++x) {
                double u = x / 3840.0, v = y / 2160.0;
                row[x * 4 + 0] = std::uint8_t(255 * (0.5 + 0.5 * std::sin(6 * u + 2 * v)));
                // Green mixes a vertical ramp with a checkerboard of 16-pixel squares, which adds
                // sharp edges to the smooth gradients. At y = 1080 the square at x = 0 has factor
                // 1.0 and gives 127, the one at x = 16 has 0.8 and gives 102.
                row[x * 4 + 1] = std::uint8_t(255 * v * (0.8 + 0.2 * ((x / 16 + y / 16) % 2)));
                row[x * 4 + 2] = std::uint8_t(255 * (1 - u));
                row[x * 4 + 3] = 255;
            }
        }
        return out;
    }();
    return image;
}

// Encodes the test frame once per kind and keeps the bytes. A std::map does not move its entries,
// so returned references stay valid as more kinds are added. Any kind other than the three named
// ones is encoded as HEIC. The cache has no lock, so calls must not overlap.
const std::vector<std::uint8_t>& encoded(const std::string& kind) {
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) {
        return it->second;
    }
    std::vector<std::uint8_t> bytes;
    if (kind == "png") {
        bytes = encodePNG(frame4K());
    } else if (kind == "jpeg") {
        bytes = encodeJPEG(frame4K(), 0.85);
    } else if (kind == "webp") {
        bytes = encodeWebP(frame4K(), 0.85);
    } else {
        bytes = encodeHEIC(frame4K(), 0.8);
    }
    return cache[kind] = std::move(bytes);
}

void BM_Decode4K(benchmark::State& state, std::string kind) {
    // Fetched before the loop, so the encoding is not part of the measured time.
    const auto& bytes = encoded(kind);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeImage(bytes));
    }
}
// Decoding for a 480-pixel thumbnail: the codecs reduce while they decode (JPEG by DCT scaling,
// WebP by libwebp's rescaler, PNG rows averaged as read), then Lanczos makes the final size.
void BM_DecodeThumbnail4K(benchmark::State& state, std::string kind) {
    const auto& bytes = encoded(kind);
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from discarding a result that nothing else uses.
        benchmark::DoNotOptimize(decodeImage(bytes, {.maxPixelSize = 480}));
    }
}
BENCHMARK_CAPTURE(BM_DecodeThumbnail4K, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeThumbnail4K, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeThumbnail4K, webp, std::string("webp"))->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Decode4K, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode4K, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode4K, webp, std::string("webp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode4K, heic, std::string("heic"))->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg4K(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeJPEG(frame4K(), 0.85));
    }
}
BENCHMARK(BM_EncodeJpeg4K)->Unit(benchmark::kMillisecond);

void BM_EncodeHeic4K(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeHEIC(frame4K(), 0.8));
    }
}
// The count is fixed at two instead of being left to the library to choose.
BENCHMARK(BM_EncodeHeic4K)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Resize4K(benchmark::State& state) {
    const int w = int(state.range(0));
    for (auto _ : state) {
        // Keeps the 16:9 shape in whole pixels: 200 gives 112 and 1920 gives 1080, the same sizes
        // the Pillow jobs use. The first reduces by 19.2 and so takes the block-averaging step;
        // the second reduces by 2 and is filtered directly.
        benchmark::DoNotOptimize(resized(frame4K(), w, w * 9 / 16));
    }
}
BENCHMARK(BM_Resize4K)->Arg(200)->Arg(1920)->Unit(benchmark::kMillisecond);

// The same jobs in Pillow: the script times `repeat` runs itself, so process start-up is not counted.
void BM_Pil(benchmark::State& state, std::string job) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) {
        state.SkipWithError("Debian's python3 with PIL is missing");
        return;
    }
    // The process id in the name keeps benchmark runs that overlap from sharing a folder.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("graphics-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Pillow gets the very bytes the decoding benchmarks above use. Each stream is a temporary,
    // closed at the end of its statement, so the files are complete before Python opens them.
    for (const char* kind : {"png", "jpeg", "webp"}) {
        std::ofstream(dir / (std::string("frame.") + kind), std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded(kind).data()),
                   std::streamsize(encoded(kind).size()));
    }
    // The job name selects the work and the file: the part after decode- or thumb- is the file's
    // extension. One untimed run comes first, then five are timed and their mean is printed in
    // seconds. The resize jobs use a picture decoded beforehand, so decoding is not counted there.
    std::string script = R"(
import sys, time
from PIL import Image
folder, job = sys.argv[1], sys.argv[2]
def run():
    if job.startswith('decode-'):
        Image.open(folder + '/frame.' + job[7:]).load()
    elif job.startswith('thumb-'):
        # thumbnail() lets the JPEG decoder scale (draft mode) before its Lanczos step.
        Image.open(folder + '/frame.' + job[6:]).thumbnail((480, 480), Image.LANCZOS)
    elif job == 'resize-200':
        im.resize((200, 112), Image.LANCZOS)
    elif job == 'resize-1920':
        im.resize((1920, 1080), Image.LANCZOS)
im = Image.open(folder + '/frame.png').convert('RGBA')
run()
start = time.perf_counter(); n = 5
for _ in range(n): run()
print((time.perf_counter() - start) / n)
)";
    std::ofstream(dir / "job.py") << script;
    std::string command =
        std::string(python) + " " + (dir / "job.py").string() + " " + dir.string() + " " + job;
    for (auto _ : state) {
        std::FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        // A script that fails, for instance because PIL cannot be imported, prints no number, so
        // fscanf does not return 1.
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
            state.SkipWithError("the Pillow script failed");
        }
        if (pipe) {
            // Waits for Python to exit, so the folder is no longer in use when it is removed
            // below.
            pclose(pipe);
        }
        // Reports the script's own mean as this iteration's time; it counts because the
        // registrations below ask for manual time.
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(dir);
}
// One iteration is enough here, since the script already averages five runs. The string must match
// a job name the script knows; with any other, run() does nothing and the time printed is close to
// zero.
BENCHMARK_CAPTURE(BM_Pil, decode_png, std::string("decode-png"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pil, decode_jpeg, std::string("decode-jpeg"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pil, decode_webp, std::string("decode-webp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pil, thumbnail_png, std::string("thumb-png"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pil, thumbnail_jpeg, std::string("thumb-jpeg"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pil, thumbnail_webp, std::string("thumb-webp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pil, resize_200, std::string("resize-200"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pil, resize_1920, std::string("resize-1920"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
