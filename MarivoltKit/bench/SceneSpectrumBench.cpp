// The scenes' audio spectrum per frame (two channels of 2048 samples: window, transform, band
// peaks, loudness, smoothing), beside numpy doing the same band levels on the same frames.
#include "MarivoltKit/Scenes/SceneAudioSpectrum.hpp"

#include "Platform/foundation/Process.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using marivolt::SceneAudioSpectrum;
namespace fd = platform::foundation;

constexpr std::size_t kFrames = 64;

/// Music-like frames: a few tones and some noise, different in every frame.
std::vector<std::vector<float>> makeFrames(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.05f);
    std::vector<std::vector<float>> frames(kFrames, std::vector<float>(SceneAudioSpectrum::fftSize));
    for (std::size_t f = 0; f < kFrames; ++f) {
        for (std::size_t n = 0; n < SceneAudioSpectrum::fftSize; ++n) {
            double t = double(f * SceneAudioSpectrum::fftSize + n) / 48000;
            frames[f][n] = float(0.4 * std::sin(2 * std::numbers::pi * 110 * t) +
                                 0.2 * std::sin(2 * std::numbers::pi * 1760 * t) + noise(random));
        }
    }
    return frames;
}

void BM_SceneSpectrumProcess(benchmark::State& state) {
    auto left = makeFrames(1);
    auto right = makeFrames(2);
    SceneAudioSpectrum spectrum(48000);
    std::size_t f = 0;
    for (auto _ : state) {
        auto frame = spectrum.process(left[f], right[f]);
        benchmark::DoNotOptimize(frame);
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneSpectrumProcess);

void BM_SceneSpectrumCreate(benchmark::State& state) {
    for (auto _ : state) {
        SceneAudioSpectrum spectrum(44100);
        benchmark::DoNotOptimize(spectrum);
    }
}
BENCHMARK(BM_SceneSpectrumCreate);

// numpy: the same window, real transform, moduli and band peaks for both channels of a frame,
// vectorised (np.maximum.reduceat over the band table), timed inside Python over many frames so
// that the interpreter's start-up is not counted. Reported as manual time per frame.
constexpr const char* kNumpyScript = R"(
import time
import numpy as np
rate, size = 48000.0, 2048
rng = np.random.default_rng(1)
t = np.arange(64 * size) / rate
signal = (0.4 * np.sin(2 * np.pi * 110 * t) + 0.2 * np.sin(2 * np.pi * 1760 * t)
          + rng.normal(0, 0.05, t.size)).astype(np.float32).reshape(64, size)
window = (0.5 * (1 - np.cos(2 * np.pi * np.arange(size) / size))).astype(np.float32)
top = min(rate * 0.5 * 0.98, 16000.0); ratio = top / 30; width = rate / size
lo = [min(max(int(np.floor(30 * ratio ** (i / 64) / width)), 1), 1023) for i in range(64)]
hi = [max(min(int(np.floor(30 * ratio ** ((i + 1) / 64) / width)), 1023), lo[i]) for i in range(64)]
def bands(x):
    m = 2 * np.abs(np.fft.rfft(x * window))[:1024] / 1024
    peaks = np.array([m[a:b + 1].max() for a, b in zip(lo, hi)])
    with np.errstate(divide="ignore"):
        return np.clip((20 * np.log10(peaks) + 60) / 60, 0, 1)
def frame(i):
    l, r = signal[i % 64], signal[(i + 7) % 64]
    return bands(l), bands(r), np.sqrt(np.mean(l * l)), np.sqrt(np.mean(r * r))
for i in range(200):
    frame(i)
n = 3000
start = time.perf_counter()
for i in range(n):
    frame(i)
print((time.perf_counter() - start) / n)
)";

void BM_NumpySpectrum(benchmark::State& state) {
    const char* python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) {
        state.SkipWithError("/usr/bin/python3 is missing (scripts/setup installs it)");
        return;
    }
    fd::Process::Configuration run;
    run.executable = python;
    run.arguments = {"-c", kNumpyScript};
    fd::Process::Result result = fd::Process::run(run);
    if (!result.termination.succeeded()) {
        state.SkipWithError(("numpy run failed: " + result.error).c_str());
        return;
    }
    double perFrame = std::stod(result.output);
    for (auto _ : state) {
        state.SetIterationTime(perFrame);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumpySpectrum)->UseManualTime()->Iterations(1000);

} // namespace
