/*
 * Holds the encoder's shared groundwork: construction, the frame counts, the quality and size
 * model, the choice of error for a failed step, and guarded writes to published fields. A quality
 * change flows from the percentage to a clamped target bitrate in outputInfo_, and from there to
 * the size estimate; a change of the audio setting redoes only the estimate. Analysis writes go
 * through publish, which checks on the main executor that they still count.
 */
#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace marivolt {

using platform::core::MainExecutor;

namespace {

// Bounds of the target bitrate in bits per second, applied whatever the percentage or source.
constexpr std::int64_t minimumTargetBitrate = 1'000'000;
constexpr std::int64_t maximumTargetBitrate = 200'000'000;
constexpr double audioBitsPerSecond = 256'000.0;

} // namespace

MarivoltVideoEncoder::MarivoltVideoEncoder(platform::core::Clock& clock, EncoderSettings settings)
    : clock_(clock), settings_(std::move(settings)), encodedFrames_(settings_.memoryBudgetBytes) {}

MarivoltVideoEncoder::~MarivoltVideoEncoder() {
    // Runs before any member is destroyed, so the session is invalidated while the encoder's
    // fields still exist.
    if (compressionSession_) {
        compressionSession_->invalidate();
    }
}

std::int64_t MarivoltVideoEncoder::expectedFrameCount() const {
    std::lock_guard lock(countsMutex_);
    return expectedFrameCount_;
}

std::int64_t MarivoltVideoEncoder::encodedFrameCount() const {
    std::lock_guard lock(countsMutex_);
    return encodedFrameCount_;
}

void MarivoltVideoEncoder::setExpectedFrameCount(std::int64_t count) {
    std::lock_guard lock(countsMutex_);
    expectedFrameCount_ = count;
}

std::shared_ptr<MarivoltVideoEncoder> MarivoltVideoEncoder::make(platform::core::Clock& clock,
                                                                 EncoderSettings settings) {
    // The constructor is private, which rules out make_shared. Observing has to wait until the
    // shared_ptr owns the encoder, since weak_from_this would be empty during construction.
    std::shared_ptr<MarivoltVideoEncoder> encoder(new MarivoltVideoEncoder(clock, std::move(settings)));
    encoder->observeParameterChanges();
    return encoder;
}

void MarivoltVideoEncoder::observeParameterChanges() {
    // The subscription is stored in the encoder itself, so a strong capture would form a cycle and
    // keep it alive for good. Each call adds another subscription.
    std::weak_ptr<MarivoltVideoEncoder> weak = weak_from_this();
    // The publisher gives the current value on subscribing; only changes count.
    cancellables_.push_back(parameters_->includeAudio.publisher().dropFirst().sink([weak](const bool&) {
        if (auto self = weak.lock()) {
            self->outputInfo_->estimatedFileSize = self->calculateEstimatedFileSize();
        }
    }));
}

void MarivoltVideoEncoder::setQualityPercentage(double percentage) {
    encoder_log::debug("setQualityPercentage: " + shortestText(percentage) + "%");
    parameters_->compressionPercentage = percentage;
    double sourceBitrate = sourceAsset_->bitrate.get();
    // Written as a negation so that NaN is turned away as well. The percentage is already stored
    // by now, but target and estimate keep their former values.
    if (!(sourceBitrate > 0.0)) {
        encoder_log::warning("🔍 sourceAsset.bitrate is 0, cannot calculate estimated size");
        return;
    }
    // 50% of 12,000,000 gives 6,000,000; 5% gives 600,000, which is raised to 1,000,000.
    std::int64_t target = std::clamp(truncatedToInt64(percentage / 100.0 * sourceBitrate),
                                     minimumTargetBitrate, maximumTargetBitrate);
    // Must be stored before the estimate is computed, which reads the target from outputInfo_.
    outputInfo_->targetBitrate = target;
    encoder_log::info("Quality " + shortestText(percentage) +
                      "% -> target bitrate: " + std::to_string(target / 1'000'000) + "Mbps");
    std::int64_t estimate = calculateEstimatedFileSize();
    outputInfo_->estimatedFileSize = estimate;
    encoder_log::info("🔍 Quality changed -> estimated file size: " + std::to_string(estimate) + " bytes (" +
                      std::to_string(estimate / 1'000'000) + "MB)");
}

std::int64_t MarivoltVideoEncoder::calculateEstimatedFileSize() const {
    // A remux copies the stored samples, so the source's size stands in for the estimate and the
    // target bitrate plays no part.
    if (isPassthrough.get()) {
        return sourceAsset_->fileSize.get();
    }
    std::int64_t target = outputInfo_->targetBitrate.get();
    double duration = sourceAsset_->duration.get();
    bool audio = parameters_->includeAudio.get() && sourceAsset_->hasAudio.get();
    if (target < 1 || !(duration > 0.0)) {
        return 0;
    }
    double bits = duration * double(target);
    if (audio) {
        bits += duration * audioBitsPerSecond;
    }
    // The factor scales video and audio alike, and 0.125 turns bits into bytes. Ten seconds at
    // 8,000,000 with audio make 82,560,000 bits; with factor 1.0 that is 10,320,000 bytes.
    return truncatedToInt64(bits * codecFactor(sourceAsset_->codecType.get()) * 0.125);
}

double MarivoltVideoEncoder::codecFactor(const std::string& codec) {
    std::string name = codec;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "avc1" || name == "h264" || name == "h.264") {
        return 0.7;
    }
    if (name == "mp4v" || name == "xvid" || name == "divx") {
        return 0.6;
    }
    if (name == "hev1" || name == "hvc1" || name == "h265" || name == "h.265" || name == "hevc") {
        return 1.0;
    }
    if (name == "vp8") {
        return 0.75;
    }
    // A VP9 track's sample entry is 'vp09'; "vp9" is the codec's name.
    if (name == "vp9" || name == "vp09" || name == "av01") {
        return 0.95;
    }
    // Any other name, the empty one included, gets this middle value.
    return 0.8;
}

std::int64_t MarivoltVideoEncoder::fileSize(const std::string& url) {
    auto path = platform::media::URLAsset::localPathFromURL(url);
    if (!path) {
        return 0;
    }
    // The keyword `struct` is needed because the function stat hides the type of the same name.
    struct stat attributes {};
    if (::stat(path->c_str(), &attributes) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(attributes.st_size);
}

std::exception_ptr MarivoltVideoEncoder::writerError(const std::string& message,
                                                     const platform::media::AssetWriter& writer) {
    // The writer's own error says more about the cause, so `message` is used only when it has
    // none.
    if (auto own = writer.error()) {
        return own;
    }
    return std::make_exception_ptr(MarivoltEncoderError::writerFailed(message));
}

std::exception_ptr MarivoltVideoEncoder::writerError(const std::string& message,
                                                     const platform::media::AssetReader& reader) {
    if (auto own = reader.error()) {
        return own;
    }
    return std::make_exception_ptr(MarivoltEncoderError::writerFailed(message));
}

bool MarivoltVideoEncoder::guardHolds(const WriteGuard& guard) const {
    if (guard.abandoned && guard.abandoned->load()) {
        return false;
    }
    // A guard of generation 3 fails once analysisGeneration_ is 4; one without a generation
    // passes. The counter is a plain integer, hence the main thread, while the abandoned flag is
    // atomic.
    return !guard.generation || *guard.generation == analysisGeneration_;
}

platform::core::Task<void> MarivoltVideoEncoder::publish(const WriteGuard& guard,
                                                         std::function<void()> body) {
    // Keeps the encoder alive across the wait. `guard` is a reference, so the caller must keep it
    // valid until this task has finished.
    auto self = shared_from_this();
    bool written = false;
    auto write = [&] {
        // Check and write happen in one step on the main executor, so no newer analysis can start
        // there between them.
        if (self->guardHolds(guard)) {
            body();
            written = true;
        }
    };
    co_await platform::core::runOn(MainExecutor::shared(), write);
    // Throwing, rather than returning quietly, stops the stale analysis at its first refused
    // write.
    if (!written) {
        throw platform::core::CancellationError();
    }
}

} // namespace marivolt
