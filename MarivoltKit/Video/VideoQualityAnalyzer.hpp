#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace marivolt {

// Measures that decide whether an encoded wallpaper video is good enough to publish: how much
// the picture moves, how many bits each pixel gets, and a score that weighs the two against the
// frame size. Holds no state.
class VideoQualityAnalyzer {
public:
    VideoQualityAnalyzer() = delete;

    // How much the picture changes over the video, from 0 (a still picture) to 1 (heavy motion),
    // measured on 8 small frames spread over its length. 0.5 whenever it cannot be measured (the
    // file does not open, has no duration, gives fewer than two distinct frames, or no two
    // neighbouring frames compare). Never throws. Runs on the shared thread pool; the caller resumes on its
    // own executor. `url` is a file URL or an absolute path.
    static platform::core::Task<double> motionScore(std::string url);

    // Bit rate (bits per second) divided by the frame's pixel count; 0 when any input is below 1.
    static double bitsPerPixel(std::int64_t bitrate, std::int64_t width, std::int64_t height);

    // The quality score: the bits per pixel against the target that the resolution and the
    // motion call for, scaled down for frames smaller than 1920 x 1080; not capped at 100.
    static std::int64_t qualityScore(std::int64_t width, std::int64_t height, double bitsPerPixel,
                                     double motion);

    // The mean absolute difference (0...255) of the red, green and blue values of two pictures,
    // both drawn into a bitmap of the smaller width and height, at most 64 x 64. Nothing when a
    // side is below 1 or the bitmaps cannot be made.
    static std::optional<double> frameDifference(const platform::graphics::Image& a,
                                                 const platform::graphics::Image& b);

    static constexpr double kNeutralMotion = 0.5;
    static constexpr int kSampleCount = 8;
};

} // namespace marivolt
