// The video-track analysis of MarivoltVideoEncoder: the track's size, frame rate, codec and data
// rate, and the plan of the wallpaper movie derived from them (output size, a frame rate with a
// base layer at half of it, key-frame interval, target bitrate, expected frames, estimated size).

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

using platform::core::CancellationError;
using platform::core::ThreadPool;
using namespace platform::media;

namespace {

// Bounds of the target in bits per second. They apply when the source rate was measured or derived
// from size and duration, not to the fallback after a failed load.
constexpr std::int64_t minimumTargetBitrate = 1'000'000;
constexpr std::int64_t maximumTargetBitrate = 200'000'000;
constexpr std::int64_t defaultBitrate = 10'000'000;
constexpr double audioBitsPerSecond = 256'000.0;

std::int64_t clampTarget(std::int64_t target) {
    return std::clamp(target, minimumTargetBitrate, maximumTargetBitrate);
}

// For log lines only: cuts off instead of rounding, so 9,999,999 reads as 9.
std::string wholeMega(double value) {
    return std::to_string(truncatedToInt64(value / 1'000'000.0));
}

} // namespace

platform::core::Task<void>
MarivoltVideoEncoder::analyzeInputVideo(std::shared_ptr<const AssetTrack> videoTrack,
                                        std::shared_ptr<const Asset> asset) {
    co_await analyzeInputVideoGuarded(std::move(videoTrack), std::move(asset), WriteGuard{});
}

// Despite the name this is a coroutine that can suspend, and it also writes the source bitrate
// besides returning the target.
platform::core::Task<std::int64_t>
MarivoltVideoEncoder::calculateAdaptiveBitrateSync(std::shared_ptr<const AssetTrack> videoTrack,
                                                   std::shared_ptr<const Asset> asset) {
    co_return co_await calculateAdaptiveBitrateGuarded(std::move(videoTrack), std::move(asset), WriteGuard{});
}

// Gathers everything first and publishes the plan in one step, so an error on the way leaves the
// output plan as it was; only the source bitrate is written earlier, by the bitrate calculation.
platform::core::Task<void>
MarivoltVideoEncoder::analyzeInputVideoGuarded(std::shared_ptr<const AssetTrack> videoTrack,
                                               std::shared_ptr<const Asset> asset, WriteGuard guard) {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());

    // 1. The track's properties and the asset's duration; any failure is code 2.
    platform::graphics::Size natural;
    platform::graphics::AffineTransform transform;
    float nominalRate = 0;
    MediaTime loadedDuration;
    // Failed loads and values that are not finite are reported by the same error, so the handler
    // only notes the failure; cancellation passes through.
    bool readable = true;
    try {
        natural = co_await videoTrack->loadNaturalSize();
        transform = co_await videoTrack->loadPreferredTransform();
        nominalRate = co_await videoTrack->loadNominalFrameRate();
        loadedDuration = co_await asset->loadDuration();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        readable = false;
    }
    // 2. Sizes after the transform. Values that are not finite cannot be planned with.
    double duration = loadedDuration.seconds();
    platform::graphics::Size shown = transform.apply(natural);
    if (!readable || !std::isfinite(duration) || !std::isfinite(shown.width) ||
        !std::isfinite(shown.height) || !std::isfinite(nominalRate)) {
        throw MarivoltEncoderError::unreadableTrackProperties();
    }
    // A rotation can make sizes negative: 1920x1080 turned by 90 degrees may come out as -1080 by
    // 1920, planned as 1080x1920.
    std::int64_t width = truncatedToInt64(std::fabs(shown.width));
    std::int64_t height = truncatedToInt64(std::fabs(shown.height));

    // 3. A base layer at half the rate, rounded half away from zero; the output at twice that.
    double base = std::round(double(nominalRate) * 0.5);
    // Rounding the half first keeps the output rate an even whole number: 29.97 gives base 15 and
    // output 30, 25 gives 12.5, base 13 and output 26.
    double outputRate = 2.0 * base;

    // 4. The codec.
    std::vector<FormatDescription> descriptions;
    bool codecReadable = true;
    try {
        descriptions = co_await videoTrack->loadFormatDescriptions();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        codecReadable = false;
    }
    if (!codecReadable) {
        throw MarivoltEncoderError::unreadableCodecInformation();
    }
    // A track without descriptions is not an error: the codec stays empty, which the detail rows
    // show as unknown.
    std::string codec =
        descriptions.empty() ? std::string() : fourCharCodeString(descriptions.front().mediaSubType);

    // 5. The target bitrate.
    std::int64_t target = co_await calculateAdaptiveBitrateGuarded(videoTrack, asset, guard);

    // 6. The estimated size.
    std::int64_t estimated = 0;
    // Bits of video plus audio, times the codec factor, divided by 8. With 10 s, a target of
    // 8,000,000, audio and a factor of 1: 80,000,000 + 2,560,000 = 82,560,000 bits, or 10,320,000
    // bytes. A target below 1 or a duration of 0 leaves the estimate at 0.
    if (target >= 1 && duration > 0.0) {
        double bits = duration * double(target);
        if (parameters_->includeAudio.get() && sourceAsset_->hasAudio.get()) {
            bits += duration * audioBitsPerSecond;
        }
        estimated = truncatedToInt64(bits * codecFactor(codec) * 0.125);
    }

    // 7. Two seconds of output frames between key frames, at least 30.
    std::int64_t gop = std::max<std::int64_t>(truncatedToInt64(4.0 * base), 30);
    // An odd size loses one pixel: 1081 becomes 1080. Only the output uses these; the source keeps
    // its full size.
    std::int64_t evenWidth = width - width % 2;
    std::int64_t evenHeight = height - height % 2;
    std::int64_t expected = truncatedToInt64(outputRate * duration);

    // 8. The writes, in this order.
    auto plan = [&] {
        // One closure for the whole plan, so a guard that no longer holds drops all of it rather
        // than a part.
        auto& out = *self->outputInfo_;
        out.width = evenWidth;
        out.height = evenHeight;
        out.frameRate = outputRate;
        out.baseLayerFrameRate = outputRate * 0.5;
        // Base 15 gives 4 x 15 = 60 frames, two seconds at 30 fps; base 5 gives 20, raised to 30.
        self->parameters_->gopSize = gop;
        out.targetBitrate = target;
        out.estimatedFileSize = estimated;
        out.colorPrimaries = std::string("rec709");
        out.transferFunction = std::string("rec709");
        out.colorMatrix = std::string("rec709");
        self->setExpectedFrameCount(expected);
        auto& source = *self->sourceAsset_;
        source.width = width;
        source.height = height;
        source.frameRate = double(nominalRate);
        source.codecType = codec;
    };
    // A refused publish ends the coroutine here with a cancellation, so the log below describes
    // only a plan that was stored.
    co_await publish(guard, plan);

    // 9. The plan in the log.
    encoder_log::info("Adaptive Video Analysis:");
    encoder_log::info("  Input: " + std::to_string(width) + "x" + std::to_string(height) + " @ " +
                      shortestText(double(nominalRate)) + " fps");
    encoder_log::info("  Output: " + std::to_string(evenWidth) + "x" + std::to_string(evenHeight) + " @ " +
                      shortestText(outputRate) + " fps");
    char durationText[64];
    std::snprintf(durationText, sizeof durationText, "%.2f", duration);
    encoder_log::info(std::string("  Duration: ") + durationText + "s");
    encoder_log::info("  Codec: " + codec);
    encoder_log::info("  Color: rec709 / rec709 / rec709");
    encoder_log::info("  Target bitrate: " + std::to_string(target / 1'000'000) + " Mbps");
    encoder_log::info("  Base layer: " + shortestText(base) + " fps");
    encoder_log::info("  Expected frames: " + std::to_string(expected));
    encoder_log::info("  Estimated size: " + std::to_string(estimated / 1'000'000) + "MB");
}

// Tries three sources in turn: the track's own data rate, file size over duration, and, when
// loading either one fails, the facts stored in sourceAsset_. Each way out stores the source rate
// it used and returns the target derived from it; without a usable duration the target is the
// default itself.
platform::core::Task<std::int64_t>
MarivoltVideoEncoder::calculateAdaptiveBitrateGuarded(std::shared_ptr<const AssetTrack> videoTrack,
                                                      std::shared_ptr<const Asset> asset, WriteGuard guard) {
    auto self = shared_from_this();
    std::string failure;
    float rate = 0;
    try {
        rate = co_await videoTrack->loadEstimatedDataRate();
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        failure = pelwarn::AppLogger::describe(e);
    }
    if (failure.empty()) {
        encoder_log::debug("VideoTrack.estimatedDataRate = " + shortestText(double(rate)));
        // A rate of 0 counts as unknown and leads on to the file size.
        if (rate > 0) {
            double q = parameters_->compressionPercentage.get();
            std::int64_t t = truncatedToInt64(q / 100.0 * double(rate));
            encoder_log::info("Using actual video track bitrate: " + wholeMega(double(rate)) +
                              "Mbps -> target: " + std::to_string(t / 1'000'000) +
                              "Mbps (quality: " + std::to_string(truncatedToInt64(q)) + "%)");
            auto store = [&] { self->sourceAsset_->bitrate = double(rate); };
            co_await publish(guard, store);
            co_return clampTarget(t);
        }
        MediaTime loaded;
        try {
            loaded = co_await asset->loadDuration();
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            failure = pelwarn::AppLogger::describe(e);
        }
        if (failure.empty()) {
            double seconds = loaded.seconds();
            // 50,000,000 bytes over 20 s are 400,000,000 / 20 = 20,000,000 bits per second.
            if (seconds > 0) {
                // In doubles: a size near the integer limit times 8 cannot overflow.
                double estimate = double(sourceAsset_->fileSize.get()) * 8.0 / seconds;
                double q = parameters_->compressionPercentage.get();
                std::int64_t t = truncatedToInt64(estimate * q / 100.0);
                encoder_log::info("Using file size estimate: " + wholeMega(estimate) +
                                  "Mbps -> target: " + std::to_string(t / 1'000'000) + "Mbps");
                auto store = [&] { self->sourceAsset_->bitrate = estimate; };
                co_await publish(guard, store);
                co_return clampTarget(t);
            }
            // Without a usable duration the default is returned as it is; the compression
            // percentage does not apply.
            auto store = [&] { self->sourceAsset_->bitrate = double(defaultBitrate); };
            co_await publish(guard, store);
            co_return defaultBitrate;
        }
    }
    // The data rate or the duration could not be loaded: estimate from the known facts, unclamped.
    encoder_log::error("Error reading video track bitrate: " + failure);
    // Reads the stored duration, not the asset's, so this depends on the facts having been
    // published before the track analysis.
    double knownDuration = sourceAsset_->duration.get();
    double estimate = knownDuration > 0.0 ? double(sourceAsset_->fileSize.get()) * 8.0 / knownDuration
                                          : double(defaultBitrate);
    auto store = [&] { self->sourceAsset_->bitrate = estimate; };
    co_await publish(guard, store);
    double q = parameters_->compressionPercentage.get();
    // Takes 90 percent of the estimate before the percentage: 20,000,000 at 50 percent gives
    // 9,000,000. The result can be below 1, for which the caller leaves the estimated size at 0.
    co_return truncatedToInt64(estimate * 0.9 * q / 100.0);
}

} // namespace marivolt
