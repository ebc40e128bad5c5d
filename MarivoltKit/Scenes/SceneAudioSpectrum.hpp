#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace marivolt {

/// Turns the most recent samples of a two-channel capture into one frame of 132 levels in 0...1:
/// an overall loudness, 64 logarithmically spaced bands per channel and three group values
/// (bass, mid, treble). Successive frames are smoothed: they rise quickly and fall slowly.
///
/// A value type: copies share the read-only transform setup and carry their own smoothed frame.
/// One thread at a time calls one value.
class SceneAudioSpectrum {
public:
    static constexpr std::size_t bandCount = 64;
    static constexpr std::size_t fftSize = 2048;
    static constexpr std::size_t valueCount = 132;
    static constexpr std::size_t bassIndex = 129;
    static constexpr std::size_t midIndex = 130;
    static constexpr std::size_t trebleIndex = 131;

    using Frame = std::array<float, valueCount>;

    /// The lowest and highest transform bin of one band, both included.
    struct BinRange {
        int lower = 0;
        int upper = 0;
        bool operator==(const BinRange&) const = default;
    };

    /// A half-open range of band indices.
    struct BandRange {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0;
        bool isEmpty() const { return lowerBound >= upperBound; }
        std::size_t count() const { return isEmpty() ? 0 : upperBound - lowerBound; }
        bool operator==(const BandRange&) const = default;
    };

    /// Throws std::invalid_argument for a sample rate that is not positive and finite.
    explicit SceneAudioSpectrum(double sampleRate);

    /// Takes the samples of both channels (any length, newest last), updates the smoothed frame
    /// and returns a copy of it.
    Frame process(std::span<const float> left, std::span<const float> right);

    /// The frame with its bass, mid and treble values computed from its own band values for the
    /// given sample rate. A frame of fewer than 129 values comes back unchanged; otherwise the
    /// result is its first 129 values followed by the three group values.
    static std::vector<float> withDerivedGroups(std::vector<float> frame, double sampleRate);

    const std::array<BinRange, bandCount>& bandBins() const { return bandBins_; }
    const BandRange& bassBands() const { return bassBands_; }
    const BandRange& midBands() const { return midBands_; }
    const BandRange& trebleBands() const { return trebleBands_; }
    const Frame& smoothed() const { return smoothed_; }

    /// The transform plan, shared by every analyser of the process.
    struct Transform;

private:
    struct Groups {
        BandRange bass, mid, treble;
    };
    static Groups groupRanges(double sampleRate);
    static float groupValue(const float* frame, const BandRange& range);
    void bandLevels(std::span<const float> samples, float* out) const;

    std::shared_ptr<const Transform> fft_;
    std::shared_ptr<const std::array<float, fftSize>> window_;
    std::array<BinRange, bandCount> bandBins_{};
    BandRange bassBands_;
    BandRange midBands_;
    BandRange trebleBands_;
    Frame smoothed_{};
};

} // namespace marivolt
