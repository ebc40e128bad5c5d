// The source analysis of MarivoltVideoEncoder: what the chosen video is (file, size, duration,
// audible audio, temporal layering), under a time limit, and the update after a trim.

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/core/Timeout.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace marivolt {

using platform::core::CancellationError;
using platform::core::MainExecutor;
using platform::core::ThreadPool;
using namespace platform::media;

namespace {

// Peak amplitude, on a scale where 32767 is 1.0, that a sample has to exceed to count as sound: 33
// / 32767 = 0.00101 passes, 32 / 32767 = 0.00098 does not.
constexpr float audibleThreshold = 0.001f;
// Sampling stops at this many buffers or at audioSampleSeconds of audio, whichever comes first, so
// a long silent track is not read to its end.
constexpr int maximumAudioBuffers = 100;
constexpr double audioSampleSeconds = 5.0;

// The local path of a file asset; nothing for any other asset.
std::optional<std::filesystem::path> fileAssetPath(const Asset& asset) {
    if (auto file = dynamic_cast<const URLAsset*>(&asset)) {
        return file->path();
    }
    return std::nullopt;
}

// The size attribute of the item at a path. Throws the file system's error when the attributes
// cannot be read.
std::int64_t fileSizeAttribute(const std::filesystem::path& path) {
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) != 0) {
        throw std::filesystem::filesystem_error("Cannot read the attributes of the file", path,
                                                std::error_code(errno, std::generic_category()));
    }
    return static_cast<std::int64_t>(attributes.st_size);
}

} // namespace

// Runs in three stages: the start state is written on the main executor, the guarded load races
// the time limit, and the outcome is published. Errors of the load do not reach the caller; they
// end up in analysisError.
platform::core::Task<void> MarivoltVideoEncoder::analyzeSourceAsset(std::shared_ptr<const Asset> asset) {
    auto self = shared_from_this();
    std::optional<std::string> url;
    std::string fileName;
    if (auto file = std::dynamic_pointer_cast<const URLAsset>(asset); file && file->path()) {
        url = file->url();
        fileName = file->path()->filename().string();
        encoder_log::info("Starting video analysis for: " + fileName);
    } else {
        fileName = editorLocalizedString("Composition");
        encoder_log::info("Starting video analysis for asset composition");
    }

    // guard is copied into the load, but its abandoned flag is shared, so setting the flag here
    // also reaches a load that is still running.
    WriteGuard guard;
    guard.abandoned = std::make_shared<std::atomic<bool>>(false);
    auto start = [&] {
        // Counted up on the main executor together with the reset of the state, so overlapping
        // calls get distinct numbers and the latest start holds the highest.
        guard.generation = ++self->analysisGeneration_;
        self->sourceAsset_->url = url;
        self->sourceAsset_->fileName = fileName;
        self->sourceAsset_->isAnalyzed = false;
        self->sourceAsset_->analysisError = nullptr;
    };
    // start fills in guard.generation, so this has to finish before the number is copied into
    // outcome and before guard is handed to the load.
    co_await platform::core::runOn(MainExecutor::shared(), start);
    // Later writes of this analysis: its own, dropped only when a newer analysis has started.
    WriteGuard outcome{guard.generation, nullptr};

    // The error is carried out of the handlers as a value because co_await is not allowed inside a
    // catch block, and reporting it needs a publish.
    std::exception_ptr failure;
    try {
        co_await platform::core::resumeOn(ThreadPool::shared());
        co_await platform::core::withTimeout(
            std::chrono::seconds(MarivoltEncoderError::analysisTimeLimitSeconds),
            loadSourcePropertiesGuarded(asset, guard), clock_);
    } catch (const platform::core::TimeoutError&) {
        // Whatever the stalled analysis still publishes is dropped from now on.
        guard.abandoned->store(true);
        failure = std::make_exception_ptr(MarivoltEncoderError::analysisTimedOut());
    } catch (...) {
        // Cancellation arrives here as well. When a newer analysis caused it, publishing the
        // outcome is refused too and the coroutine ends in the last handler.
        failure = std::current_exception();
    }

    try {
        if (!failure) {
            encoder_log::info("Video analysis completed successfully");
            AssetTrackList video;
            try {
                video = co_await asset->loadTracks(MediaType::video);
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
                // A failed reload counts as no tracks.
            }
            if (!video.empty()) {
                bool passthrough = co_await detectHasTSCL(video.front(), asset);
                auto setPassthrough = [&] {
                    self->isPassthrough = passthrough;
                    // With passthrough the source's own size replaces the estimate that the track
                    // analysis has published, so this write has to come after the load.
                    if (passthrough) {
                        self->outputInfo_->estimatedFileSize = self->sourceAsset_->fileSize.get();
                    }
                };
                co_await publish(outcome, setPassthrough);
            }
        } else {
            encoder_log::error("Video analysis failed or timed out: " + localizedDescription(failure));
            auto setFailure = [&] {
                // isAnalyzed means finished, not successful. The error is stored first, so code
                // reacting to the flag already finds it.
                self->sourceAsset_->analysisError = failure;
                self->sourceAsset_->isAnalyzed = true;
            };
            co_await publish(outcome, setFailure);
        }
        auto finish = [&] {
            if (!self->sourceAsset_->isAnalyzed.get()) {
                self->sourceAsset_->isAnalyzed = true;
                encoder_log::debug("Force-set isAnalyzed to true");
            }
        };
        co_await publish(outcome, finish);
    } catch (const CancellationError&) {
        // A newer analysis owns the facts now; this one ends without a word.
    }
}

platform::core::Task<void> MarivoltVideoEncoder::loadSourceProperties(std::shared_ptr<const Asset> asset) {
    co_await loadSourcePropertiesGuarded(std::move(asset), WriteGuard{});
}

platform::core::Task<void>
MarivoltVideoEncoder::loadSourcePropertiesGuarded(std::shared_ptr<const Asset> asset, WriteGuard guard) {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());
    std::int64_t size = 0;
    // Assets without a local file keep size 0; a file whose attributes cannot be read ends the
    // load before anything is published.
    if (auto path = fileAssetPath(*asset)) {
        size = fileSizeAttribute(*path);
    }
    MediaTime loaded = co_await asset->loadDuration();
    double duration = loaded.seconds();
    AssetTrackList video = co_await asset->loadTracks(MediaType::video);
    if (video.empty()) {
        throw MarivoltEncoderError::noVideoTrack();
    }
    AssetTrackList audio = co_await asset->loadTracks(MediaType::audio);
    bool hasAudio = false;
    // hasAudio means audible sound in the first audio track: a silent track gives false, like no
    // track at all.
    if (!audio.empty()) {
        hasAudio = co_await checkAudioHasContent(asset, audio.front());
    }
    // A stalled analysis that wakes after its time ran out stops at its next write (the guard).
    auto facts = [&] {
        // These facts go out before the track analysis because it reads them back: hasAudio for
        // the estimated size, fileSize and duration for the fallback bitrates.
        self->sourceAsset_->fileSize = size;
        self->sourceAsset_->duration = duration;
        self->sourceAsset_->hasAudio = hasAudio;
        self->sourceAsset_->isAnalyzed = true;
    };
    co_await publish(guard, facts);

    std::string failure;
    try {
        // Only the first video track is analyzed. Its errors are turned into one error type that
        // carries their text, while cancellation passes unchanged so that analyzeSourceAsset can
        // still recognise it.
        co_await analyzeInputVideoGuarded(video.front(), asset, guard);
    } catch (const CancellationError&) {
        throw;
    } catch (const pelwarn::LocalizedError& e) {
        failure = e.localizedDescription();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        throw MarivoltEncoderError::videoTrackAnalysisFailed(failure);
    }
}

// Refreshes only duration, passthrough and estimated size; the other facts stay those of the
// untrimmed source. If the new duration cannot be loaded, it logs the error and changes nothing.
platform::core::Task<void> MarivoltVideoEncoder::updateForTrimmedAsset(std::shared_ptr<const Asset> asset,
                                                                       std::function<bool()> isCurrent) {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());
    MediaTime loaded;
    std::string failure;
    try {
        loaded = co_await asset->loadDuration();
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        encoder_log::error("Failed to get trimmed duration: " + failure);
        co_return;
    }
    double seconds = loaded.seconds();
    bool passthrough = false;
    // Passthrough is considered only for an asset backed by a local file; for any other asset,
    // such as a composition, the flag becomes false.
    if (fileAssetPath(*asset)) {
        AssetTrackList video;
        try {
            video = co_await asset->loadTracks(MediaType::video);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
        }
        if (!video.empty()) {
            passthrough = co_await detectHasTSCL(video.front(), asset);
        }
    }
    auto update = [&] {
        // Asked on the main executor right before the writes, after all the loading, so a result
        // that has become outdated meanwhile is dropped.
        if (!isCurrent()) {
            return;
        }
        self->sourceAsset_->duration = seconds;
        self->isPassthrough = passthrough;
        self->outputInfo_->estimatedFileSize = self->calculateEstimatedFileSize();
    };
    co_await platform::core::runOn(MainExecutor::shared(), update);
}

// Three answers: nothing when there is no usable record, false when the record lacks one of the
// required properties, true when it has them all.
std::optional<bool> MarivoltVideoEncoder::recordHasTemporalLayers(const FormatDescription& description) {
    if (!description.extensions || !description.extensions->sampleDescriptionExtensionAtoms) {
        return std::nullopt;
    }
    const ExtensionAtoms& atoms = *description.extensions->sampleDescriptionExtensionAtoms;
    auto found = atoms.find("hvcC");
    if (found == atoms.end()) {
        found = atoms.find("HvcC");
    }
    if (found == atoms.end()) {
        return std::nullopt;
    }
    const auto* record = std::get_if<std::vector<std::uint8_t>>(&found->second);
    // Byte 21 is the highest one read below, so the record needs at least 22 bytes.
    if (!record || record->size() <= 21) {
        return std::nullopt;
    }
    // The mask 0x30 covers the upper two of the three count bits, which are zero for counts 0 and
    // 1. For r[21] = 0x0F the bits are 001 and the test fails; for 0x57 they are 010, a count of
    // 2, and it passes.
    const auto& r = *record;
    // numTemporalLayers (bits 5 to 3 of byte 21) of 2 or more, 10-bit luma and chroma, 4:2:0.
    return (r[21] & 0x30) != 0 && (r[17] & 7) == 2 && (r[18] & 7) == 2 && (r[16] & 3) == 1;
}

platform::core::Task<bool> MarivoltVideoEncoder::detectHasTSCL(std::shared_ptr<const AssetTrack> videoTrack,
                                                               std::shared_ptr<const Asset>) {
    std::vector<FormatDescription> descriptions;
    try {
        descriptions = co_await videoTrack->loadFormatDescriptions();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return false;
    }
    if (descriptions.empty() || descriptions.front().mediaSubType != fourCharCode("hvc1")) {
        co_return false;
    }
    auto result = recordHasTemporalLayers(descriptions.front());
    if (!result) {
        encoder_log::info("TSCL detection: could not read hvcC box");
        co_return false;
    }
    co_return *result;
}

// Errs towards true: when the reader cannot be built or started the track counts as audible,
// because false would label the source as having no audio and leave audio out of the estimated
// size.
platform::core::Task<bool>
MarivoltVideoEncoder::checkAudioHasContent(std::shared_ptr<const Asset> asset,
                                           std::shared_ptr<const AssetTrack> audioTrack) {
    encoder_log::debug("Sampling audio content to detect silence...");
    std::shared_ptr<AssetReader> reader;
    std::shared_ptr<AssetReaderTrackOutput> output;
    MediaTime duration;
    std::string failure;
    try {
        reader = AssetReader::make(asset);
        LinearPCMSettings pcm; // 16-bit integers, little-endian, interleaved
        output = AssetReaderTrackOutput::make(audioTrack, ReaderOutputSettings{pcm});
        reader->addOutput(output);
        duration = co_await asset->loadDuration();
    } catch (const CancellationError&) {
        throw;
    } catch (const pelwarn::LocalizedError& e) {
        failure = e.localizedDescription();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        encoder_log::warning("Error sampling audio: " + failure + ", assuming has audio");
        co_return true;
    }
    double seconds = std::min(duration.seconds(), audioSampleSeconds);
    reader->setTimeRange({MediaTime::zero(), MediaTime::fromSeconds(seconds, 600)});
    if (!reader->startReading()) {
        encoder_log::warning("Failed to start audio sampling, assuming has audio");
        co_return true;
    }
    float largest = 0.0f;
    for (int taken = 0; taken < maximumAudioBuffers && reader->status() == AssetReader::Status::reading;
         ++taken) {
        auto buffer = output->copyNextSampleBuffer();
        if (!buffer || !buffer->dataBuffer()) {
            break;
        }
        const auto& bytes = *buffer->dataBuffer();
        // Two bytes per sample; the channels are interleaved, so this runs over all of them, and
        // an odd last byte is ignored.
        std::size_t count = bytes.size() / 2;
        for (std::size_t i = 0; i < count; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, bytes.data() + 2 * i, 2);
            // Converted to float before the absolute value, so -32768 gives about 1.00003 instead
            // of falling outside the 16-bit range.
            largest = std::max(largest, std::fabs(float(sample) / 32767.0f));
        }
        if (largest > audibleThreshold) {
            encoder_log::debug("Found audio content (peak: " + shortestText(largest) + ")");
            reader->cancelReading();
            co_return true;
        }
        if (reader->status() != AssetReader::Status::reading) {
            break;
        }
    }
    reader->cancelReading();
    bool hasContent = largest > audibleThreshold;
    encoder_log::debug("Audio sampling complete: maxAmplitude=" + shortestText(largest) +
                       ", hasContent=" + (hasContent ? "true" : "false"));
    co_return hasContent;
}

} // namespace marivolt
