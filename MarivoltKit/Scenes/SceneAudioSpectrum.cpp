/*
 * Turns audio samples into smoothed levels for drawing or driving a scene. The constructor fixes
 * everything that depends on the sample rate: the transform bins of each band and the bands of
 * each group. Each call to process then windows and transforms the newest samples of both
 * channels, maps band peaks and loudness to levels, and blends them into the stored frame. That
 * frame carries over between calls, so the result depends on the calls before it. The group values
 * are averages of the smoothed bands and are computed last.
 */
#include "MarivoltKit/Scenes/SceneAudioSpectrum.hpp"

#include "Platform/media/RealFourierTransform.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace marivolt {

namespace {

constexpr double kLowestFrequency = 30;
constexpr double kBassEnd = 250;
constexpr double kMidEnd = 4000;
constexpr float kRise = 0.6f;
constexpr float kFall = 0.15f;
constexpr std::size_t kBinCount = SceneAudioSpectrum::fftSize / 2;
// One loudness value plus 64 bands for each of two channels, 129 in all; the three group values
// follow from index 129.
constexpr std::size_t kSmoothedCount = 1 + 2 * SceneAudioSpectrum::bandCount;

/// A level in dB full scale mapped to 0...1: -60 dB and below read 0, 0 dB and above read 1.
float levelOf(float x) {
    // Written as a negated comparison so that NaN also reads 0, and so that log10 never sees zero
    // or a negative number.
    if (!(x > 0)) {
        return 0;
    }
    // An amplitude of 0.1 is -20 dB, which gives (-20 + 60) / 60, about 0.67; 0.001 is -60 dB and
    // gives 0.
    float level = (20 * std::log10(x) + 60) / 60;
    return std::clamp(level, 0.0f, 1.0f);
}

float rootMeanSquare(std::span<const float> samples) {
    if (samples.empty()) {
        return 0;
    }
    // Eight running sums, so the loop is not one long chain of dependent additions.
    std::array<double, 8> sums{};
    std::size_t n = 0;
    for (; n + 8 <= samples.size(); n += 8) {
        for (std::size_t lane = 0; lane < 8; ++lane) {
            sums[lane] += double(samples[n + lane]) * double(samples[n + lane]);
        }
    }
    // The up to seven samples left after the last full group of eight go into the first sum.
    for (; n < samples.size(); ++n) {
        sums[0] += double(samples[n]) * double(samples[n]);
    }
    double sum = 0;
    for (double part : sums) {
        sum += part;
    }
    return float(std::sqrt(sum / double(samples.size())));
}

std::span<const float> lastFrame(std::span<const float> samples) {
    // Input shorter than 2048 samples is kept whole, and longer input loses its oldest samples.
    std::size_t count = std::min(samples.size(), SceneAudioSpectrum::fftSize);
    return samples.subspan(samples.size() - count);
}

} // namespace

/// The process's one 2048-point real forward transform, shared by every spectrum.
struct SceneAudioSpectrum::Transform {
    std::shared_ptr<const platform::media::RealFourierTransform> fourier;

    static std::shared_ptr<const Transform> shared() {
        // A function-local static is initialized once even when several threads arrive together,
        // so later analysers only share the pointer.
        static const auto transform = [] {
            auto made = std::make_shared<Transform>();
            try {
                made->fourier = platform::media::RealFourierTransform::shared(fftSize);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "SceneAudioSpectrum: %s\n", error.what());
                // A failed transform setup ends the process instead of reaching the constructor's
                // caller as an exception.
                std::abort();
            }
            return std::shared_ptr<const Transform>(std::move(made));
        }();
        return transform;
    }
};

SceneAudioSpectrum::SceneAudioSpectrum(double sampleRate) {
    // The negated comparison also rejects NaN; the second test rejects infinity.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
        throw std::invalid_argument("sample rate must be positive and finite");
    }
    fft_ = Transform::shared();

    // The Hann window divides by 2048 rather than 2047, so it is periodic: it starts at 0 and
    // reaches 1 at sample 1024. It is built once and shared read-only.
    static const auto hann = [] {
        auto w = std::make_shared<std::array<float, fftSize>>();
        for (std::size_t n = 0; n < fftSize; ++n) {
            (*w)[n] = float(0.5 * (1 - std::cos(2 * std::numbers::pi * double(n) / double(fftSize))));
        }
        return std::shared_ptr<const std::array<float, fftSize>>(std::move(w));
    }();
    window_ = hann;

    // The top band ends at 98% of half the sample rate, but no higher than 16000 Hz: 48000 Hz
    // gives 16000, and 22050 Hz gives 10804.5. groupRanges repeats this formula, and the two must
    // agree for the groups to match the bands.
    double maxFrequency = std::min(sampleRate * 0.5 * 0.98, 16000.0);
    double binWidth = sampleRate * (1.0 / double(fftSize));
    double ratio = maxFrequency / kLowestFrequency;
    constexpr int lastBin = int(kBinCount) - 1;
    for (std::size_t i = 0; i < bandCount; ++i) {
        double low = kLowestFrequency * std::pow(ratio, double(i) / double(bandCount));
        double high = kLowestFrequency * std::pow(ratio, double(i + 1) / double(bandCount));
        // Bin 0, the constant offset, is kept out by the lower limit of 1. At 48000 Hz a bin is
        // 23.4375 Hz wide, so band 0 (30 to about 33.1 Hz) becomes bins 1 to 1 and band 63 becomes
        // bins 618 to 682. Neighbouring bands share their border bin, and narrow low bands may
        // share their only one.
        int lower = std::min(std::max(int(std::floor(low / binWidth)), 1), lastBin);
        // Raising the upper bin to at least the lower one keeps every range non-empty, which the
        // peak search in bandLevels relies on.
        int upper = std::max(std::min(int(std::floor(high / binWidth)), lastBin), lower);
        bandBins_[i] = {lower, upper};
    }
    Groups groups = groupRanges(sampleRate);
    bassBands_ = groups.bass;
    midBands_ = groups.mid;
    trebleBands_ = groups.treble;
}

SceneAudioSpectrum::Groups SceneAudioSpectrum::groupRanges(double sampleRate) {
    double maxFrequency = std::min(sampleRate * 0.5 * 0.98, 16000.0);
    double ratio = maxFrequency / kLowestFrequency;
    auto firstBandAtLeast = [&](double frequency) {
        for (std::size_t i = 0; i < bandCount; ++i) {
            // A band belongs to a group by its centre on the logarithmic scale, hence the added
            // 0.5. At 48000 Hz the groups are bands 0 to 21, 22 to 49 and 50 to 63.
            if (kLowestFrequency * std::pow(ratio, (double(i) + 0.5) / double(bandCount)) >= frequency) {
                return i;
            }
        }
        // No band reaches the frequency, so the group after it is empty: at 8000 Hz the bands stop
        // at 3920 Hz, and treble reads 0.
        return bandCount;
    };
    std::size_t bassEnd = firstBandAtLeast(kBassEnd);
    std::size_t midEnd = firstBandAtLeast(kMidEnd);
    return {{0, bassEnd}, {bassEnd, midEnd}, {midEnd, bandCount}};
}

float SceneAudioSpectrum::groupValue(const float* frame, const BandRange& range) {
    if (range.isEmpty()) {
        return 0;
    }
    float sum = 0;
    for (std::size_t b = range.lowerBound; b < range.upperBound; ++b) {
        // Index 0 is the loudness, so left bands start at 1 and right bands at 65; the sum
        // therefore has two values per band.
        sum += frame[1 + b] + frame[1 + bandCount + b];
    }
    return sum / float(2 * range.count());
}

void SceneAudioSpectrum::bandLevels(std::span<const float> samples, float* out) const {
    // Aligned as the transform needs.
    alignas(platform::media::RealFourierTransform::alignment) std::array<float, fftSize> frame{};
    alignas(platform::media::RealFourierTransform::alignment) std::array<std::complex<float>, kBinCount + 1>
        spectrum;
    std::span<const float> recent = lastFrame(samples);
    // Short input is placed at the end of the frame, and the zeros before it stand for the time
    // not yet captured.
    std::size_t start = fftSize - recent.size();
    const auto& window = *window_;
    for (std::size_t n = 0; n < recent.size(); ++n) {
        frame[start + n] = recent[n] * window[start + n];
    }
    fft_->fourier->forward(frame.data(), spectrum.data());

    // The packed form holds twice each coefficient X_k for k = 1...1023; bin 0 is never read.
    // Peaks are taken over squared moduli, so only one square root is needed per band.
    std::array<float, kBinCount> power;
    power[0] = 0;
    for (std::size_t k = 1; k < kBinCount; ++k) {
        float re = spectrum[k].real();
        float im = spectrum[k].imag();
        power[k] = re * re + im * im;
    }
    for (std::size_t i = 0; i < bandCount; ++i) {
        const BinRange& bins = bandBins_[i];
        // The search end is one past the upper bin because that bin is included.
        float peak =
            2 * std::sqrt(*std::max_element(power.begin() + bins.lower, power.begin() + bins.upper + 1));
        // The factor is 1/1024, one over half the transform length, so a peak of 1024 reads as
        // level 1.
        out[i] = levelOf(peak * 0.0009765625f);
    }
}

SceneAudioSpectrum::Frame SceneAudioSpectrum::process(std::span<const float> left,
                                                      std::span<const float> right) {
    Frame raw{};
    bandLevels(left, raw.data() + 1);
    bandLevels(right, raw.data() + 1 + bandCount);
    // The square root of 2 makes up for a sine's RMS being 0.707 of its amplitude: a full-scale
    // sine in both channels gives about 1, which is 0 dB.
    float loudness = (rootMeanSquare(lastFrame(left)) + rootMeanSquare(lastFrame(right))) * 0.5f * 1.4142135f;
    raw[0] = levelOf(loudness);

    for (std::size_t i = 0; i < kSmoothedCount; ++i) {
        float s = smoothed_[i];
        float t = raw[i];
        // Moves 60% of the way up but only 15% of the way down. From 0, two frames at level 1 give
        // 0.6 and 0.84, and a silent frame then gives 0.714.
        smoothed_[i] = s + (t - s) * (s < t ? kRise : kFall);
    }
    // The groups must follow the loop, since they average the bands just smoothed; they get no
    // smoothing of their own.
    smoothed_[bassIndex] = groupValue(smoothed_.data(), bassBands_);
    smoothed_[midIndex] = groupValue(smoothed_.data(), midBands_);
    smoothed_[trebleIndex] = groupValue(smoothed_.data(), trebleBands_);
    return smoothed_;
}

std::vector<float> SceneAudioSpectrum::withDerivedGroups(std::vector<float> frame, double sampleRate) {
    if (frame.size() < kSmoothedCount) {
        return frame;
    }
    Groups groups = groupRanges(sampleRate);
    float bass = groupValue(frame.data(), groups.bass);
    float mid = groupValue(frame.data(), groups.mid);
    float treble = groupValue(frame.data(), groups.treble);
    // Drops whatever follows the 129 base values, so old group values are replaced rather than
    // kept: frames of 129 and of 132 values both come back with 132.
    frame.resize(kSmoothedCount);
    frame.push_back(bass);
    frame.push_back(mid);
    frame.push_back(treble);
    return frame;
}

} // namespace marivolt
