// The default-wallpaper seeder's picture path: a 1920 x 1080 picture resized to 640 x 400 points
// (the centred crop of that aspect) and encoded as HEIC at quality 0.9 with a thumbnail, beside
// Pillow doing the same crop and resize and heif-enc encoding the same 640 x 400 picture at the
// same quality with a thumbnail, in the same run. The ratios are printed at the end.
//
//     build/PelwarnCore/PelwarnCoreBench

#include "PelwarnCore/Extensions/ImageExtensions.hpp"

#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using pelwarn::ScaledImage;
using platform::graphics::Image;
using platform::graphics::PixelFormat;

// Seconds per run of each job, for the ratios.
std::map<std::string, double>& timings() {
    static std::map<std::string, double> map;
    return map;
}

// A photograph-like picture: smooth gradients with fine detail, opaque.
const Image& picture() {
    static const Image image = [] {
        Image out(1920, 1080, PixelFormat::RGBA8);
        for (int y = 0; y < out.height(); ++y) {
            std::uint8_t* row = out.mutableRow(y);
            for (int x = 0; x < out.width(); ++x) {
                const double detail = std::sin(x * 0.05) * std::cos(y * 0.07) * 40;
                row[x * 4 + 0] = std::uint8_t(std::clamp(x * 255.0 / 1920 + detail, 0.0, 255.0));
                row[x * 4 + 1] = std::uint8_t(std::clamp(y * 255.0 / 1080 - detail, 0.0, 255.0));
                row[x * 4 + 2] = std::uint8_t(std::clamp(128 + detail * 2, 0.0, 255.0));
                row[x * 4 + 3] = 255;
            }
        }
        return out;
    }();
    return image;
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto dir =
            std::filesystem::temp_directory_path() / ("pelwarn-core-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            std::ofstream(dir / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        write("picture.png", platform::graphics::encodePNG(picture()));
        auto small = pelwarn::resized(ScaledImage{picture(), 1}, {640, 400});
        write("small.png", platform::graphics::encodePNG(small->pixels));
        return dir;
    }();
    return path;
}

// Wall-clock seconds of `work`, added to `total`.
template <class F> double timed(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ToolkitResize(benchmark::State& state) {
    const ScaledImage source{picture(), 1};
    double total = 0;
    for (auto _ : state) {
        total += timed([&] { benchmark::DoNotOptimize(pelwarn::resized(source, {640, 400})); });
    }
    timings()["toolkit resize"] = total / double(state.iterations());
}
BENCHMARK(BM_ToolkitResize)->Unit(benchmark::kMillisecond);

void BM_ToolkitHeic(benchmark::State& state) {
    const auto small = pelwarn::resized(ScaledImage{picture(), 1}, {640, 400});
    double total = 0;
    for (auto _ : state) {
        const double seconds = timed([&] { benchmark::DoNotOptimize(pelwarn::heicData(*small, 0.9, true)); });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    timings()["toolkit heic"] = total / double(state.iterations());
}
BENCHMARK(BM_ToolkitHeic)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The whole path, as the seeder runs it; timed by hand so the ratio can use it.
void BM_ToolkitSeederPath(benchmark::State& state) {
    const ScaledImage source{picture(), 1};
    double total = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto small = pelwarn::resized(source, {640, 400});
        auto bytes = pelwarn::heicData(*small, 0.9, true);
        benchmark::DoNotOptimize(bytes);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    timings()["toolkit"] = total / double(runs);
}
BENCHMARK(BM_ToolkitSeederPath)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Pillow: the centred crop of the target's aspect, Lanczos-resized (ImageOps.fit), timed by the
// script itself so the interpreter's start is not counted.
void BM_PillowResize(benchmark::State& state) {
    const char* python = "/usr/bin/python3";
    if (::access(python, X_OK) != 0) {
        state.SkipWithError("Debian's python3 with PIL is missing");
        return;
    }
    const auto script = folder() / "fit.py";
    std::ofstream(script) << R"(
import sys, time
from PIL import Image, ImageOps
im = Image.open(sys.argv[1]).convert('RGBA')
ImageOps.fit(im, (640, 400), Image.LANCZOS)
n = 5
start = time.perf_counter()
for _ in range(n): ImageOps.fit(im, (640, 400), Image.LANCZOS)
print((time.perf_counter() - start) / n)
)";
    const std::string command =
        std::string(python) + " " + script.string() + " " + (folder() / "picture.png").string();
    for (auto _ : state) {
        std::FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = 0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
            state.SkipWithError("the Pillow script failed");
        }
        if (pipe) {
            ::pclose(pipe);
        }
        state.SetIterationTime(seconds);
        timings()["pillow resize"] = seconds;
    }
}
BENCHMARK(BM_PillowResize)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// heif-enc at quality 90 with a 320-pixel thumbnail, as a process (its start and the reading of a
// 640 x 400 PNG are included: a few milliseconds of its total).
void BM_HeifEnc(benchmark::State& state) {
    if (::access("/usr/bin/heif-enc", X_OK) != 0) {
        state.SkipWithError("heif-enc is missing (package libheif-examples)");
        return;
    }
    const std::string command = "/usr/bin/heif-enc -q 90 -t 320 -o '" + (folder() / "small.heic").string() +
                                "' '" + (folder() / "small.png").string() + "' >/dev/null 2>&1";
    double total = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("heif-enc failed");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    timings()["heif-enc"] = total / double(runs);
}
BENCHMARK(BM_HeifEnc)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& t = timings();
    if (t.count("toolkit") && t.count("pillow resize") && t.count("heif-enc")) {
        const double outside = t["pillow resize"] + t["heif-enc"];
        std::printf("seeder path: toolkit %.1f ms, Pillow resize %.1f ms + heif-enc %.1f ms = %.1f ms; "
                    "ratio toolkit / outside tools %.2f\n",
                    t["toolkit"] * 1000, t["pillow resize"] * 1000, t["heif-enc"] * 1000, outside * 1000,
                    t["toolkit"] / outside);
        std::printf("resize: toolkit / Pillow %.2f; HEIC encode: toolkit / heif-enc %.2f\n",
                    t["toolkit resize"] / t["pillow resize"], t["toolkit heic"] / t["heif-enc"]);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
