/*
 * Checks the audio spectrum against a second, separate computation of the same levels. Samples go
 * into process(), which returns a frame with loudness at index 0, 64 left bands from 1, 64 right
 * bands from 65 and three group means from 129. Expected bands come from numpy when it can be
 * imported and from a direct DFT otherwise. A Spectrum keeps its smoothed frame between calls, so
 * raw levels are compared on a new object, while the smoothing checks depend on the order of
 * calls.
 */
#include "MarivoltKit/Scenes/SceneAudioSpectrum.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <limits>
#include <numbers>
#include <vector>

using namespace marivolt;
namespace fd = platform::foundation;
using Spectrum = SceneAudioSpectrum;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::vector<float> tone(double frequency, double amplitude, double sampleRate, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / sampleRate));
    }
    return samples;
}

/// numpy's rfft of the same frame, with the band table worked out again in Python from its
/// definition: the level of every band of one channel.
constexpr const char* kNumpyBands = R"(
import json, sys
import numpy as np
job = json.load(sys.stdin)
rate = job["rate"]
x = np.array(job["samples"], dtype=np.float32)[-2048:]
frame = np.zeros(2048, dtype=np.float64)
frame[2048 - len(x):] = x
n = np.arange(2048)
frame *= 0.5 * (1 - np.cos(2 * np.pi * n / 2048))
modulus = 2 * np.abs(np.fft.rfft(frame))[:1024]
top = min(rate * 0.5 * 0.98, 16000.0)
ratio = top / 30
width = rate / 2048
levels = []
for i in range(64):
    lo = min(max(int(np.floor(30 * ratio ** (i / 64) / width)), 1), 1023)
    hi = max(min(int(np.floor(30 * ratio ** ((i + 1) / 64) / width)), 1023), lo)
    peak = modulus[lo:hi + 1].max() / 1024
    levels.append(0.0 if peak <= 0 else min(max((20 * np.log10(peak) + 60) / 60, 0.0), 1.0))
print(json.dumps(levels))
)";

bool haveNumpy() {
    if (!std::filesystem::exists(kPython)) {
        return false;
    }
    fd::Process::Configuration run;
    run.executable = kPython;
    run.arguments = {"-c", "import numpy"};
    return fd::Process::run(run).termination.succeeded();
}

/// The same levels from a direct DFT, for machines without numpy.
std::vector<double> directBandLevels(const std::vector<float>& samples, double rate) {
    std::vector<double> frame(2048, 0.0);
    std::size_t count = std::min<std::size_t>(samples.size(), 2048);
    for (std::size_t i = 0; i < count; ++i) {
        // Short input sits at the end of the frame with zeros before it; long input keeps its last
        // 2048 samples. With 1500 samples, places 548 to 2047 are filled.
        frame[2048 - count + i] = samples[samples.size() - count + i];
    }
    for (std::size_t n = 0; n < 2048; ++n) {
        // Periodic Hann window, dividing by 2048 and not 2047, to match the numpy script.
        frame[n] *= 0.5 * (1 - std::cos(2 * std::numbers::pi * double(n) / 2048));
    }
    // Entry 0 stays zero and is never read, because the lowest bin of a band is clamped to 1.
    std::vector<double> modulus(1024, 0.0);
    for (std::size_t k = 1; k < 1024; ++k) {
        std::complex<double> sum;
        for (std::size_t n = 0; n < 2048; ++n) {
            // The exponential repeats every 2048 steps, so reducing k * n first keeps the angle
            // within one turn and its rounding error small.
            sum += frame[n] * std::polar(1.0, -2 * std::numbers::pi * double(k * n % 2048) / 2048);
        }
        // The factor 2 and the later division by 1024 make a full-scale sine centred on a bin read
        // 1: the window halves its sum of 1024 to 512, and 2 * 512 / 1024 = 1.
        modulus[k] = 2 * std::abs(sum);
    }
    double top = std::min(rate * 0.5 * 0.98, 16000.0), ratio = top / 30, width = rate / 2048;
    std::vector<double> levels;
    for (int i = 0; i < 64; ++i) {
        int lo = std::min(std::max(int(std::floor(30 * std::pow(ratio, i / 64.0) / width)), 1), 1023);
        // Both ends are inclusive, and one band's upper edge is the next one's lower edge, so
        // neighbours can share a bin. At 48000 Hz band 63 ends at 16000 / 23.4375 = 682.67, so bin
        // 682. The outer max keeps at least one bin in each band.
        int hi = std::max(std::min(int(std::floor(30 * std::pow(ratio, (i + 1) / 64.0) / width)), 1023), lo);
        double peak = *std::max_element(modulus.begin() + lo, modulus.begin() + hi + 1) / 1024;
        // Maps -60 dB to 0 and 0 dB to 1, clamped outside. A peak of 0.5 is about -6.02 dB and
        // gives 0.9.
        levels.push_back(peak <= 0 ? 0.0 : std::clamp((20 * std::log10(peak) + 60) / 60, 0.0, 1.0));
    }
    return levels;
}

std::vector<double> referenceBandLevels(const std::vector<float>& samples, double rate) {
    // Static, so the import is tried once per test process.
    static const bool numpy = haveNumpy();
    if (!numpy) {
        return directBandLevels(samples, rate);
    }
    fd::Json job = {{"rate", rate}, {"samples", fd::Json::array()}};
    for (float s : samples) {
        job["samples"].push_back(double(s));
    }
    fd::Process::Configuration run;
    run.executable = kPython;
    run.arguments = {"-c", kNumpyBands};
    fd::Process::Result result = fd::Process::run(run, fd::writeJson(job));
    // EXPECT and not ASSERT, since the fatal form needs a function that returns void.
    EXPECT_TRUE(result.termination.succeeded()) << result.error;
    return fd::parseJson(result.output).get<std::vector<double>>();
}

/// The raw band levels of one channel: the first frame from silence is 0.6 of the raw frame.
std::vector<double> firstFrameBands(const Spectrum::Frame& frame, std::size_t offset) {
    std::vector<double> bands;
    for (std::size_t i = 0; i < Spectrum::bandCount; ++i) {
        // Smoothing starts from zero and takes 0.6 of the rise, so this division is right only for
        // the first process() call of an object.
        bands.push_back(frame[offset + i] / 0.6);
    }
    return bands;
}

} // namespace

TEST(SceneAudioSpectrum, BandTableAndGroupsFollowTheSampleRate) {
    struct Case {
        double rate;
        Spectrum::BinRange band0, band3, band21, band63;
        std::size_t bassEnd, midEnd;
    };
    const Case cases[] = {
        {48000, {1, 1}, {1, 1}, {10, 11}, {618, 682}, 22, 50},
        {44100, {1, 1}, {1, 2}, {10, 12}, {673, 743}, 22, 50},
        {8000, {7, 8}, {9, 10}, {37, 41}, {929, 1003}, 28, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Spectrum spectrum(c.rate);
        // Bin ranges include both ends, so {1, 1} is one bin. At 8000 Hz a bin is 3.90625 Hz wide
        // and band 0 starts at 30 / 3.90625 = 7.68, cut to 7.
        EXPECT_EQ(spectrum.bandBins()[0], c.band0);
        EXPECT_EQ(spectrum.bandBins()[3], c.band3);
        EXPECT_EQ(spectrum.bandBins()[21], c.band21);
        EXPECT_EQ(spectrum.bandBins()[63], c.band63);
        // Band ranges leave out their end, unlike bin ranges, so the groups meet without overlap.
        // At 8000 Hz the treble group is the empty range {64, 64}.
        EXPECT_EQ(spectrum.bassBands(), (Spectrum::BandRange{0, c.bassEnd}));
        EXPECT_EQ(spectrum.midBands(), (Spectrum::BandRange{c.bassEnd, c.midEnd}));
        EXPECT_EQ(spectrum.trebleBands(), (Spectrum::BandRange{c.midEnd, 64}));
        for (std::size_t i = 1; i < Spectrum::bandCount; ++i) {
            // Neighbours share their boundary bin or follow on; no band starts at bin 0.
            EXPECT_GE(spectrum.bandBins()[i].lower, spectrum.bandBins()[i - 1].lower);
            EXPECT_LE(spectrum.bandBins()[i].lower, spectrum.bandBins()[i - 1].upper + 1);
        }
    }
    EXPECT_THROW(Spectrum(0), std::invalid_argument);
    EXPECT_THROW(Spectrum(-44100), std::invalid_argument);
    // NaN compares false with everything and infinity is above zero, so a plain test for rate <= 0
    // would let both through.
    EXPECT_THROW(Spectrum(std::nan("")), std::invalid_argument);
    EXPECT_THROW(Spectrum(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(SceneAudioSpectrum, TonesMatchTheReferenceTransformAndLandInTheirBand) {
    struct Case {
        double rate;
        double frequency;
        double amplitude;
        std::size_t count; // samples handed over: fewer, exactly or more than one frame
    };
    const Case cases[] = {
        {48000, 1000, 0.5, 2048},
        {48000, 6000, 0.05, 4096},
        {44100, 220, 0.9, 1500},
        {8000, 3000, 0.25, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz rate, " << c.frequency << " Hz tone, " << c.count);
        Spectrum spectrum(c.rate);
        std::vector<float> left = tone(c.frequency, c.amplitude, c.rate, c.count);
        // A different tone on the right makes swapped channels show up. In the 8000 Hz case it is
        // 6000 Hz, which folds to 2000 Hz; the reference gets the same samples, so the comparison
        // still holds.
        std::vector<float> right = tone(c.frequency * 2, c.amplitude, c.rate, c.count);
        Spectrum::Frame frame = spectrum.process(left, right);

        for (const auto& [samples, offset] : {std::pair{&left, 1}, std::pair{&right, 65}}) {
            std::vector<double> expected = referenceBandLevels(*samples, c.rate);
            std::vector<double> bands = firstFrameBands(frame, std::size_t(offset));
            for (std::size_t i = 0; i < Spectrum::bandCount; ++i) {
                EXPECT_NEAR(bands[i], expected[i], 2e-4) << "band " << i << " at index " << offset;
            }
        }
        // The loudest band is the one whose bins hold the tone's frequency.
        std::size_t loudest =
            std::size_t(std::max_element(frame.begin() + 1, frame.begin() + 65) - frame.begin() - 1);
        // Rounds to the nearest bin: 1000 / 23.4375 = 42.67 gives 43. If two bands share the
        // loudest bin, either one passes.
        int bin = int(std::lround(c.frequency / (c.rate / 2048)));
        EXPECT_LE(spectrum.bandBins()[loudest].lower, bin);
        EXPECT_GE(spectrum.bandBins()[loudest].upper, bin);
    }
}

TEST(SceneAudioSpectrum, OnlyTheLastFrameOfSamplesCountsAndLoudnessIgnoresPadding) {
    Spectrum reference(48000);
    std::vector<float> lastFrame = tone(440, 0.3, 48000, 2048);
    Spectrum::Frame expected = reference.process(lastFrame, lastFrame);

    // Loud noise before the last 2048 samples changes nothing, loudness included.
    std::vector<float> longer(5000, 1.0f);
    longer.insert(longer.end(), lastFrame.begin(), lastFrame.end());
    Spectrum spectrum(48000);
    EXPECT_EQ(spectrum.process(longer, longer), expected);

    // 1000 samples of 0.1: the loudness is the RMS of those samples alone, not of a padded frame.
    std::vector<float> shortConstant(1000, 0.1f);
    Spectrum shortSpectrum(48000);
    Spectrum::Frame frame = shortSpectrum.process(shortConstant, shortConstant);
    // Loudness is the RMS times the square root of 2, which puts a full-scale sine at 1. Here
    // 0.1414 is about -16.99 dB, so the level is 0.717 and the first frame 0.430. Averaging over
    // 2048 padded samples would give about 0.399.
    double level = (20 * std::log10(0.1 * 1.4142135) + 60) / 60;
    EXPECT_NEAR(frame[0], 0.6 * level, 1e-5);
}

TEST(SceneAudioSpectrum, SilenceIsZeroAndSmoothingRisesFastAndFallsSlowly) {
    Spectrum spectrum(48000);
    std::vector<float> silence(2048, 0.0f);
    for (int call = 0; call < 3; ++call) {
        Spectrum::Frame frame = spectrum.process(silence, silence);
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0; }));
        EXPECT_TRUE(spectrum.process({}, {}) == frame);
    }

    // A full-scale constant: loudness (index 0) and the lowest bin's bands read 1 raw.
    std::vector<float> full(2048, 1.0f);
    // Each call closes 0.6 of the gap to the raw level 1: 0.6, then 0.6 + 0.6 * 0.4 = 0.84, then
    // 0.84 + 0.6 * 0.16 = 0.936.
    const float rising[] = {0.6f, 0.84f, 0.936f};
    Spectrum::Frame frame{};
    for (float expected : rising) {
        // A constant reaches bin 1 only through the window: its sum there is 2048 / 4 = 512, which
        // scales to 1. Loudness comes out about 3 dB above full scale and is clamped to 1.
        frame = spectrum.process(full, full);
        for (std::size_t index :
             {std::size_t(0), std::size_t(1), std::size_t(4), std::size_t(65), std::size_t(68)}) {
            EXPECT_NEAR(frame[index], expected, 1e-5) << index;
        }
    }
    // At 48 kHz the first four bands read one bin, so one level.
    EXPECT_EQ(frame[1], frame[2]);
    EXPECT_EQ(frame[2], frame[4]);

    // A copy carries the smoothed frame on its own.
    Spectrum copy = spectrum;
    Spectrum::Frame before = frame;
    for (int call = 0; call < 2; ++call) {
        Spectrum::Frame next = spectrum.process(silence, silence);
        for (std::size_t i = 0; i < 129; ++i) {
            // Falling closes only 0.15 of the gap per call, so towards silence each value is
            // multiplied by 0.85: 0.936, 0.7956, 0.6763.
            EXPECT_NEAR(next[i], frame[i] * 0.85f, 1e-6) << i;
        }
        frame = next;
    }
    EXPECT_EQ(copy.smoothed(), before);
}

TEST(SceneAudioSpectrum, GroupsAreMeansOfSmoothedBandsOfBothChannels) {
    struct Case {
        double rate;
        std::size_t bassEnd, midEnd;
    };
    for (const Case& c : {Case{48000, 22, 50}, Case{8000, 28, 64}}) {
        SCOPED_TRACE(c.rate);
        Spectrum spectrum(c.rate);
        std::vector<float> left = tone(100, 0.8, c.rate, 2048);
        std::vector<float> right = tone(1500, 0.4, c.rate, 2048);
        std::vector<float> high = tone(std::min(9000.0, c.rate * 0.45), 0.6, c.rate, 2048);
        for (std::size_t n = 0; n < right.size(); ++n) {
            right[n] += high[n];
        }
        Spectrum::Frame frame{};
        for (int call = 0; call < 2; ++call) {
            // The second call changes the right channel, so the smoothed bands differ from the raw
            // ones and a mean taken over raw bands would not match.
            frame = spectrum.process(left, call == 0 ? right : left);
        }
        auto mean = [&](std::size_t from, std::size_t to) {
            if (from == to) {
                // An empty group would otherwise divide 0 by 0 and give NaN.
                return 0.0;
            }
            double sum = 0;
            for (std::size_t b = from; b < to; ++b) {
                sum += frame[1 + b] + frame[65 + b];
            }
            return sum / double(2 * (to - from));
        };
        EXPECT_NEAR(frame[Spectrum::bassIndex], mean(0, c.bassEnd), 1e-6);
        EXPECT_NEAR(frame[Spectrum::midIndex], mean(c.bassEnd, c.midEnd), 1e-6);
        EXPECT_NEAR(frame[Spectrum::trebleIndex], mean(c.midEnd, 64), 1e-6);
        EXPECT_GT(frame[Spectrum::bassIndex], 0);
        if (c.midEnd == 64) {
            EXPECT_EQ(frame[Spectrum::trebleIndex], 0);
        }
        // Deriving the groups again from the frame's own bands gives the same values.
        std::vector<float> derived =
            Spectrum::withDerivedGroups(std::vector<float>(frame.begin(), frame.end()), c.rate);
        ASSERT_EQ(derived.size(), 132u);
        EXPECT_NEAR(derived[129], frame[129], 1e-6);
        EXPECT_NEAR(derived[130], frame[130], 1e-6);
        EXPECT_NEAR(derived[131], frame[131], 1e-6);
    }
}

TEST(SceneAudioSpectrum, DerivedGroupsReplaceEverythingFromIndex129) {
    std::vector<float> shortFrame(128, 0.5f);
    // A frame needs loudness and 2 * 64 bands, so 129 values; a shorter one comes back unchanged.
    EXPECT_EQ(Spectrum::withDerivedGroups(shortFrame, 48000), shortFrame);

    // Left bands 1.0, right bands 0.0: every group reads 0.5; the first 129 values stay.
    std::vector<float> bands(129, 0.0f);
    for (std::size_t i = 1; i <= 64; ++i) {
        bands[i] = 1.0f;
    }
    bands[0] = 0.25f;
    for (std::size_t size : {129u, 140u}) {
        std::vector<float> frame = bands;
        // With 140 values, the eleven nines after the bands must be replaced or dropped to leave
        // 132.
        frame.resize(size, 9.0f);
        std::vector<float> derived = Spectrum::withDerivedGroups(frame, 48000);
        ASSERT_EQ(derived.size(), 132u) << size;
        EXPECT_TRUE(std::equal(bands.begin(), bands.end(), derived.begin()));
        EXPECT_FLOAT_EQ(derived[129], 0.5f);
        EXPECT_FLOAT_EQ(derived[130], 0.5f);
        EXPECT_FLOAT_EQ(derived[131], 0.5f);
    }
    // At 8 kHz the treble group is empty and reads 0.
    EXPECT_EQ(Spectrum::withDerivedGroups(bands, 8000)[131], 0.0f);
}
