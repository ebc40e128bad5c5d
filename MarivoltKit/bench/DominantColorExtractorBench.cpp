// Dominant colours of a 4K frame: the resize to 200 points dominates, then sampling and k-means
// over about 2,500 samples.
#include "MarivoltKit/Colors/DominantColorExtractor.hpp"

#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

using marivolt::DominantColorExtractor;
using platform::graphics::Image;
using platform::graphics::PixelFormat;

namespace {

// A 3840 x 2160 frame with smooth colour fields and some detail, like a wallpaper still.
const Image& frame4K() {
    // The image is built once, on the first call, and later calls get a reference to it. Both 4K
    // benchmarks call this before their timed loop, so filling 8.3 million pixels is not measured.
    static const Image image = [] {
        Image out(3840, 2160, PixelFormat::BGRA8Premultiplied);
        for (int y = 0; y < out.height(); ++y) {
            std::uint8_t* row = out.mutableRow(y);
            for (int x = 0; x < out.width(); ++x) {
                double u = x / 3840.0, v = y / 2160.0;
                // The sine is shifted from -1..1 to 0..1 before scaling, because a negative double
                // must not be cast to an unsigned byte.
                row[x * 4 + 0] = std::uint8_t(255 * (0.5 + 0.5 * std::sin(6 * u + 2 * v)));
                // Cells of 16 pixels alternate between factors 0.8 and 1. At y = 1080, v is 0.5
                // and y / 16 is 67: x = 0 gives an odd sum and 127, x = 16 an even one and about
                // 102.
                row[x * 4 + 1] = std::uint8_t(255 * v * (0.8 + 0.2 * ((x / 16 + y / 16) % 2)));
                row[x * 4 + 2] = std::uint8_t(255 * (1 - u));
                // Full alpha makes the premultiplied values equal to the plain colours.
                row[x * 4 + 3] = 255;
            }
        }
        return out;
    }();
    return image;
}

void BM_ExtractDominantColors4K(benchmark::State& state) {
    DominantColorExtractor extractor;
    const Image& image = frame4K();
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractor.extract(image));
    }
}
BENCHMARK(BM_ExtractDominantColors4K)->Unit(benchmark::kMillisecond);

void BM_ExtractDominantColors4KFromJpeg(benchmark::State& state) {
    DominantColorExtractor extractor;
    // Encoded once before the loop, so the timing holds the extraction from bytes but not the
    // compression.
    static const std::vector<std::uint8_t> jpeg = platform::graphics::encodeJPEG(frame4K(), 0.85);
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractor.extract(jpeg));
    }
}
BENCHMARK(BM_ExtractDominantColors4KFromJpeg)->Unit(benchmark::kMillisecond);

void BM_KMeans2500Samples(benchmark::State& state) {
    DominantColorExtractor extractor;
    std::vector<DominantColorExtractor::DominantColor> samples;
    for (int i = 0; i < 2500; ++i) {
        // 97, 53 and 31 are different primes, so a triple repeats only after 159,371 steps and all
        // 2,500 samples differ. Sample 100 is 3/97, 47/53, 7/31.
        samples.push_back({(i % 97) / 97.0, (i % 53) / 53.0, (i % 31) / 31.0, 1});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractor.kMeans(samples, 5));
    }
}
BENCHMARK(BM_KMeans2500Samples)->Unit(benchmark::kMicrosecond);

} // namespace
