#include "MarivoltKit/Video/VideoQualityAnalyzer.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/Resize.hpp"
#include "Platform/media/AssetImageGenerator.hpp"
#include "Platform/media/MediaTime.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace marivolt {

using platform::graphics::Image;
using platform::media::MediaTime;

namespace {

constexpr double kFullHDPixels = 1920.0 * 1080.0; // 2,073,600

// width x height; the caller promises it fits 64 bits, but a product that does not is still
// computed (in floating point) rather than wrapped.
double pixelCount(std::int64_t width, std::int64_t height) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(width, height, &product)) {
        return static_cast<double>(width) * static_cast<double>(height);
    }
    return static_cast<double>(product);
}

// The sw x sh bitmap of an image: its red, green and blue bytes, row by row.
std::optional<std::vector<std::uint8_t>> rgbSamples(const Image& image, int sw, int sh) {
    try {
        const Image drawn = (image.width() == sw && image.height() == sh)
                                ? image
                                : platform::graphics::resized(image, sw, sh);
        std::vector<std::uint8_t> values;
        values.reserve(std::size_t(sw) * sh * 3);
        for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) {
                // The fourth byte of the bitmap holds no alpha: draw opaque.
                platform::graphics::Rgba8 p = drawn.pixel(x, y);
                values.push_back(p.r);
                values.push_back(p.g);
                values.push_back(p.b);
            }
        }
        return values;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

double VideoQualityAnalyzer::bitsPerPixel(std::int64_t bitrate, std::int64_t width, std::int64_t height) {
    if (bitrate < 1 || width < 1 || height < 1) {
        return 0;
    }
    return static_cast<double>(bitrate) / pixelCount(width, height);
}

std::int64_t VideoQualityAnalyzer::qualityScore(std::int64_t width, std::int64_t height, double bitsPerPixel,
                                                double motion) {
    if (!(bitsPerPixel > 0)) {
        return 0;
    }
    double pixels = pixelCount(width, height);
    double resolutionScale = pixels < kFullHDPixels ? 1.0 : std::sqrt(kFullHDPixels / pixels);
    double target = (motion * 3.9 + 1.1) * resolutionScale;
    double floor = 0.15 * target;
    double raw = (bitsPerPixel - floor) / (target - floor) * 100;
    if (raw < 0) {
        raw = 0;
    }
    double sizeFactor = std::min(pixels / kFullHDPixels, 1.0);
    double score = std::trunc(sizeFactor * raw);
    // A non-number (a NaN motion) or a score past the integer range cannot be converted.
    if (std::isnan(score)) {
        return 0;
    }
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(score, -kLimit, kLimit));
}

std::optional<double> VideoQualityAnalyzer::frameDifference(const Image& a, const Image& b) {
    int w = std::min(a.width(), b.width());
    int h = std::min(a.height(), b.height());
    if (w < 1 || h < 1) {
        return std::nullopt;
    }
    int sw = std::min(w, 64), sh = std::min(h, 64);
    auto first = rgbSamples(a, sw, sh);
    auto second = rgbSamples(b, sw, sh);
    if (!first || !second) {
        return std::nullopt;
    }
    double total = 0;
    for (std::size_t i = 0; i < first->size(); ++i) {
        total += std::abs(int((*first)[i]) - int((*second)[i]));
    }
    return total / static_cast<double>(first->size());
}

platform::core::Task<double> VideoQualityAnalyzer::motionScore(std::string url) {
    // Off the caller's executor: the file work must not hold up the main thread.
    co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
    std::shared_ptr<platform::media::URLAsset> asset = platform::media::URLAsset::make(url);

    double seconds = 0;
    try {
        MediaTime duration = co_await asset->loadDuration();
        seconds = duration.seconds();
    } catch (const std::exception&) {
        co_return kNeutralMotion;
    }
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        co_return kNeutralMotion;
    }

    platform::media::AssetImageGenerator generator(asset);
    generator.appliesPreferredTrackTransform = true;
    generator.requestedTimeToleranceBefore = MediaTime(2 * 600, 600);
    generator.requestedTimeToleranceAfter = MediaTime(2 * 600, 600);
    generator.maximumSize = {64, 64};

    std::vector<Image> frames;
    std::vector<MediaTime> frameTimes;
    for (int i = 0; i < kSampleCount; ++i) {
        MediaTime at = MediaTime::fromSeconds(seconds * (i + 0.5) * 0.125, 600);
        try {
            auto result = co_await generator.image(at);
            frames.push_back(std::move(result.image));
            frameTimes.push_back(result.actualTime);
        } catch (const std::exception&) {
            // A frame that cannot be made is left out.
        }
    }
    // Within the tolerance several sample times can get the same frame; one frame shown eight
    // times says nothing about motion, so fewer than two distinct frames cannot be measured.
    std::sort(frameTimes.begin(), frameTimes.end());
    bool distinct =
        std::adjacent_find(frameTimes.begin(), frameTimes.end(), std::not_equal_to<>()) != frameTimes.end();
    if (frames.size() < 2 || !distinct) {
        co_return kNeutralMotion;
    }
    double sum = 0;
    int pairs = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (auto d = frameDifference(frames[i - 1], frames[i])) {
            sum += *d;
            ++pairs;
        }
    }
    if (pairs == 0) {
        co_return kNeutralMotion;
    }
    co_return std::min(sum / pairs / 30.0, 1.0);
}

} // namespace marivolt
