#pragma once

// The material of the Discover atmosphere made from one artwork: the picture encoded as a
// BlurHash of 4 x 3 components and decoded again at 32 x 32 pixels (only its low-frequency
// colour field is left), a pale variant of that for the light appearance, and the dark canvas
// colour. A namespace of functions without state beyond the alphabet tables.
//
// The work is synchronous. Callers inside a task pass a cancellation check, which is read at the
// start of output(), before each vertical component index while encoding, before each output row
// while decoding and once after decoding; when it says so the operation gives nothing.

#include "Marivolt/DiscoverHero/Material/DiscoverAtmosphereColor.hpp"
#include "Platform/graphics/Image.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// Why a hash text does not decode; the message names the fault and where it is.
class DiscoverBlurHashError : public std::runtime_error {
public:
    explicit DiscoverBlurHashError(const std::string& message) : std::runtime_error(message) {}
    std::string localizedDescription() const { return what(); }
};

class DiscoverBlurHash {
public:
    DiscoverBlurHash() = delete;

    struct Output {
        std::vector<std::uint8_t> original; // 32 x 32 RGBA, rows top first, A 255 everywhere
        std::vector<std::uint8_t> light;    // the pale variant, same layout
        DiscoverAtmosphereColor canvas;
        bool operator==(const Output&) const = default;
    };

    // The components a hash text carries: colours in linear light, the DC term first, then row by
    // row (j outer, i inner).
    struct Components {
        int componentsX = 0;
        int componentsY = 0;
        std::vector<std::array<double, 3>> colors;
    };

    // True when the calling task has been cancelled.
    using CancellationCheck = std::function<bool()>;

    static constexpr int outputSide = 32;
    static constexpr int reductionSide = 64;
    // The most pixels a side of a decoded picture may have (the image layer's limit).
    static constexpr int maximumDecodeSide = 65536;

    // The 83 digits, in digit order.
    static const std::string& alphabet();
    // The digit of a character, -1 for a character outside the alphabet.
    static int digit(char c);

    // `value` (0 or more) as exactly `length` base-83 digits, most significant first.
    static std::string base83(long long value, int length);
    // A linear value as a gamma-encoded byte: clamped to 0...1, encoded, times 255, plus 0.5,
    // integer part.
    static int srgbByte(double linear);

    // The hash of straight or premultiplied RGBA bytes (alpha ignored). Nothing for a side below
    // 1, a byte count other than width * height * 4, a component count outside 1...9 or a
    // cancelled task.
    static std::optional<std::string> encode(std::span<const std::uint8_t> pixels, int width, int height,
                                             int componentsX, int componentsY,
                                             const CancellationCheck& isCancelled = {});

    // Reads a hash text; throws DiscoverBlurHashError saying what is wrong with a malformed one
    // (fewer than 6 characters, a character outside the alphabet, a size flag above 80, a length
    // that does not match the size flag).
    static Components components(std::string_view hash);

    // The hash decoded at width x height pixels (RGBA, alpha 255), without contrast boost.
    // Nothing for a malformed hash, a side below 1 or above maximumDecodeSide, or a cancelled task.
    static std::optional<std::vector<std::uint8_t>> decode(std::string_view hash, int width, int height,
                                                           const CancellationCheck& isCancelled = {});

    // The atmosphere material of an image (any pixel format): nothing for an empty image or a
    // cancelled task.
    static std::optional<Output> output(const platform::graphics::Image& image,
                                        const CancellationCheck& isCancelled = {});

    // The pale variant of decoded RGBA pixels: each pixel lifted to OKLab lightness 0.775...0.955
    // with at most 80 % of its chroma and never more than 0.085; alpha kept.
    static std::vector<std::uint8_t> lightVariant(std::span<const std::uint8_t> pixels);
};

} // namespace marivolt
