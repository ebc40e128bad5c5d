// Encoding a display's still: a 3840 x 2160 picture (the largest video frame grab) as JPEG at
// quality 0.9, as WallpaperStills does, beside Debian's Pillow saving the same pixels at quality
// 90 (its default 4:2:0 sampling, and 4:4:4, which our encoder uses from quality 0.9 on). The
// Pillow script times itself, so its start-up and the reading of the pixels are not counted.
// `vs_pillow` is our time over Pillow's default save, `vs_pillow_444` over its 4:4:4 save and
// `vs_pillow_444_optimized` over its 4:4:4 save with optimised Huffman tables, as our encoder
// writes them. The conversion row is the encoder's two pixel-format passes alone (to
// premultiplied and back to straight RGBA), which it makes before libjpeg sees a row.
// The store row is the whole store: encoding, the exclusive temporary file, fsync and the rename.
#include "MarivoltWallpaper/ExtensionBridge/WallpaperStills.hpp"
#include "Platform/foundation/DarwinNotificationCenter.hpp"
#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace marivolt::wallpaper;
namespace graphics = platform::graphics;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// A video-frame-like picture in the grab's BGRA: smooth gradients with fine detail.
const graphics::Image& frame() {
    static const graphics::Image image = [] {
        graphics::Image out(kWidth, kHeight, graphics::PixelFormat::BGRA8);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = out.mutableRow(y);
            for (int x = 0; x < kWidth; ++x) {
                double u = double(x) / kWidth, v = double(y) / kHeight;
                row[x * 4 + 2] = std::uint8_t(255 * (0.5 + 0.5 * std::sin(9 * u + 3 * v)));
                row[x * 4 + 1] = std::uint8_t(255 * v * (0.8 + 0.2 * ((x / 8 + y / 8) % 2)));
                row[x * 4 + 0] = std::uint8_t(255 * (1 - u));
                row[x * 4 + 3] = 255;
            }
        }
        return out;
    }();
    return image;
}

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("wallpaper-stills-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        // The same pixels for Pillow, as packed RGB.
        std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = frame().row(y);
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* out = &rgb[(std::size_t(y) * kWidth + x) * 3];
                out[0] = row[x * 4 + 2];
                out[1] = row[x * 4 + 1];
                out[2] = row[x * 4 + 0];
            }
        }
        std::ofstream(d / "frame.rgb", std::ios::binary)
            .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        return d;
    }();
    return dir;
}

struct PillowTimes {
    double defaultSampling = 0;
    double fullSampling = 0;
    double fullSamplingOptimized = 0;
};

// Pillow's seconds per save, measured once per run.
const std::optional<PillowTimes>& pillow() {
    static const std::optional<PillowTimes> times = []() -> std::optional<PillowTimes> {
        const char* python = "/usr/bin/python3";
        if (access(python, X_OK) != 0) {
            return std::nullopt;
        }
        const std::string script = R"(
import io, sys, time
from PIL import Image
im = Image.frombytes("RGB", (int(sys.argv[2]), int(sys.argv[3])), open(sys.argv[1], "rb").read())
def best(**options):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        out = io.BytesIO()
        im.save(out, "JPEG", quality=90, **options)
        times.append(time.perf_counter() - start)
    return min(times)
print(best(), best(subsampling=0), best(subsampling=0, optimize=True))
)";
        std::ofstream(folder() / "save.py") << script;
        const std::string command = std::string(python) + " " + (folder() / "save.py").string() + " " +
                                    (folder() / "frame.rgb").string() + " " + std::to_string(kWidth) + " " +
                                    std::to_string(kHeight) + " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        PillowTimes out;
        bool ok = pipe && std::fscanf(pipe, "%lf %lf %lf", &out.defaultSampling, &out.fullSampling,
                                      &out.fullSamplingOptimized) == 3;
        if (pipe) {
            pclose(pipe);
        }
        return ok ? std::optional<PillowTimes>(out) : std::nullopt;
    }();
    return times;
}

void reportAgainstPillow(benchmark::State& state, double best) {
    if (const auto& p = pillow()) {
        state.counters["pillow_ms"] = p->defaultSampling * 1e3;
        state.counters["pillow_444_ms"] = p->fullSampling * 1e3;
        state.counters["vs_pillow"] = best / p->defaultSampling;
        state.counters["vs_pillow_444"] = best / p->fullSampling;
        state.counters["vs_pillow_444_optimized"] = best / p->fullSamplingOptimized;
    } else {
        state.counters["vs_pillow"] = std::nan("");
    }
}

void BM_StillEncode(benchmark::State& state) {
    const auto& image = frame();
    pillow();
    double best = 1e9;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto jpeg = graphics::encodeJPEG(image, WallpaperStills::compressionQuality);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["best_ms"] = best * 1e3;
    state.counters["bytes"] = double(bytes);
    reportAgainstPillow(state, best);
}
BENCHMARK(BM_StillEncode)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StillStore(benchmark::State& state) {
    const auto& image = frame();
    auto bus = std::make_shared<platform::foundation::NotificationBus>(folder() / "bus");
    platform::foundation::DarwinNotificationCenter center(bus);
    const fs::path target = folder() / "stills" / WallpaperStills::fileName(1);
    double best = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!WallpaperStills::write(image, 1, target, center)) {
            state.SkipWithError("the still was not written");
            return;
        }
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["best_ms"] = best * 1e3;
    reportAgainstPillow(state, best);
}
BENCHMARK(BM_StillStore)->Unit(benchmark::kMillisecond)->Iterations(5);

// Removes the fixture folder when the benchmarks are done.
struct FolderCleanup {
    ~FolderCleanup() {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("wallpaper-stills-bench-" + std::to_string(getpid())),
                       ec);
    }
} cleanup;

} // namespace
