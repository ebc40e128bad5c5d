#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// A width and a height in pixels.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const PixelSize&) const = default;
};

// The resolution tiers by the shorter side of a video: "HD", "QHD", "4K" and "5K+". Wallpaper
// records keep the raw identifier in "resolutionTier".
class MarivoltResolution {
public:
    enum Value { hd, qhd, fourK, fiveKPlus };

    constexpr MarivoltResolution(Value value) : value_(value) {}
    static std::optional<MarivoltResolution> fromRawValue(std::string_view rawValue);
    // The tier of a size (its shorter side), none below 720.
    static std::optional<MarivoltResolution> fromSize(std::int64_t width, std::int64_t height);
    static const std::vector<MarivoltResolution>& allCases();

    Value value() const { return value_; }
    const std::string& rawValue() const;
    const std::string& id() const { return rawValue(); }
    std::string displayName() const;
    const std::string& symbolName() const;
    // 1280 × 720 times (position + 1).
    PixelSize minimumSize() const;
    // Whether the shorter side of the size reaches 720 × (position + 1).
    bool isSatisfied(std::int64_t width, std::int64_t height) const;

    bool operator==(const MarivoltResolution&) const = default;

private:
    Value value_;
};

// The aspect formats "Standard" and "Ultrawide", split at the ratio 2.2 (2.2 itself is ultrawide).
class MarivoltFormat {
public:
    enum Value { standard, ultrawide };
    static constexpr double ultrawideThreshold = 2.2;

    constexpr MarivoltFormat(Value value) : value_(value) {}
    static std::optional<MarivoltFormat> fromRawValue(std::string_view rawValue);
    // None when either side is below 1.
    static std::optional<MarivoltFormat> fromSize(std::int64_t width, std::int64_t height);
    static const std::vector<MarivoltFormat>& allCases();
    static bool isUltrawide(double aspectRatio) { return aspectRatio >= ultrawideThreshold; }

    Value value() const { return value_; }
    const std::string& rawValue() const;
    const std::string& id() const { return rawValue(); }
    std::string displayName() const;
    std::string descriptionText() const;
    const std::string& symbolName() const;
    std::pair<double, double> aspectRatioRange() const;

    bool operator==(const MarivoltFormat&) const = default;

private:
    Value value_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::MarivoltResolution> {
    std::size_t operator()(const marivolt::MarivoltResolution& tier) const noexcept {
        return std::hash<std::string>()(tier.rawValue());
    }
};
template <> struct std::hash<marivolt::MarivoltFormat> {
    std::size_t operator()(const marivolt::MarivoltFormat& format) const noexcept {
        return std::hash<std::string>()(format.rawValue());
    }
};
