// The encode driver: one job per encodeVideo call, from the source's video track through its
// analysis to the passthrough remux or the re-encode (session, frame loop, completion wait, movie
// writer), reporting through the editor's callback. Every write to a published field and every
// callback runs on the main executor, the state before the event.

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <algorithm>
#include <cstdio>

namespace marivolt {

using platform::core::MainExecutor;
using platform::core::ThreadPool;
using namespace platform::media;

namespace {

// Rethrows the stored error to get its type back, since an exception_ptr cannot be inspected
// directly. The pointer must not be null: rethrowing a null one is undefined.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return pelwarn::AppLogger::describe(e);
    } catch (...) {
        return localizedDescription(error);
    }
}

} // namespace

// Takes the body by value so that it lives in the coroutine's frame until the awaited run has
// ended.
platform::core::Task<void> MarivoltVideoEncoder::onMain(std::function<void()> body) {
    co_await platform::core::runOn(MainExecutor::shared(), body);
}

// The shared end of a failed job. Callers return right after awaiting it, so no later step can
// overwrite the failed state or send another event. Without a callback the state still changes.
platform::core::Task<void> MarivoltVideoEncoder::failJob(std::exception_ptr error,
                                                         EncodingCallback callback) {
    auto self = shared_from_this();
    std::function<void()> fail = [self, error, callback] {
        self->encodingState = EncodingState::failed(error);
        if (callback) {
            callback(EncodingEvent::failedWith(error));
        }
    };
    co_await onMain(fail);
}

platform::core::Task<void> MarivoltVideoEncoder::sendOnMain(EncodingEvent event, EncodingCallback callback) {
    std::function<void()> send = [event, callback] {
        if (callback) {
            callback(event);
        }
    };
    co_await onMain(send);
}

// Resets the published state and starts the job, then returns without waiting for it. The encoder
// must be owned by a shared_ptr, because the job calls shared_from_this.
void MarivoltVideoEncoder::encodeVideo(std::shared_ptr<const Asset> asset, std::string outputURL,
                                       EncodingCallback callback) {
    encoder_log::info("Creating Apple Aerial-compatible video with adaptive encoding...");
    encodingState = EncodingState::encoding();
    progress = 0.0;
    // Samples and count of an earlier run must go before the job starts: old samples would end up
    // among the new ones, and an old count could hide frames missing from this run.
    encodedFrames_.clear();
    {
        std::lock_guard lock(countsMutex_);
        encodedFrameCount_ = 0;
    }
    // The job runs on the shared pool; the handle is dropped, the job runs on to its end.
    platform::core::spawn(
        ThreadPool::shared(),
        continueEncodingWithAsset(std::move(asset), std::move(outputURL), std::move(callback)));
}

platform::core::Task<void> MarivoltVideoEncoder::continueEncodingWithAsset(std::shared_ptr<const Asset> asset,
                                                                           std::string outputURL,
                                                                           EncodingCallback callback) {
    // The caller keeps no handle to the job, so this reference is what keeps the encoder alive
    // while the job is suspended.
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());
    AssetTrackList tracks;
    // C++ forbids co_await inside a catch block, so the error is kept here and reported after the
    // block. The analysis and the writing below use the same pattern.
    std::exception_ptr loadError;
    try {
        tracks = co_await asset->loadTracks(MediaType::video);
    } catch (...) {
        loadError = std::current_exception();
    }
    if (loadError) {
        encoder_log::error("Error loading video tracks: " + describe(loadError));
        co_await failJob(loadError, callback);
        co_return;
    }
    if (tracks.empty()) {
        auto error = std::make_exception_ptr(MarivoltEncoderError::noVideoTrack());
        encoder_log::error(localizedDescription(error));
        co_await failJob(error, callback);
        co_return;
    }
    // Only the first video track is encoded; the test above guarantees that there is one.
    co_await continueEncodingWithTrack(std::move(asset), tracks.front(), std::move(outputURL),
                                       std::move(callback));
}

// Runs the job's phases in order: analysis, then either the remux or session, frame loop, wait,
// check and writing. Each phase uses what the one before it left in the encoder, so they cannot be
// swapped.
platform::core::Task<void>
MarivoltVideoEncoder::continueEncodingWithTrack(std::shared_ptr<const Asset> asset,
                                                std::shared_ptr<const AssetTrack> videoTrack,
                                                std::string outputURL, EncodingCallback callback) {
    auto self = shared_from_this();
    std::exception_ptr analysisError;
    try {
        co_await analyzeInputVideo(videoTrack, asset);
    } catch (...) {
        analysisError = std::current_exception();
    }
    if (analysisError) {
        encoder_log::error("Video analysis failed: " + localizedDescription(analysisError));
        co_await failJob(analysisError, callback);
        co_return;
    }
    std::function<void()> started = [self, callback] {
        self->encodingState = EncodingState::encoding();
        if (callback) {
            callback(EncodingEvent::progressed(0.0));
        }
    };
    co_await onMain(started);
    // Goes back to the pool after the step on the main executor, so that session setup does not
    // hold up the main executor.
    co_await platform::core::resumeOn(ThreadPool::shared());

    // Both conditions are needed: with the flag set, 100 takes the remux, but 80 still re-encodes,
    // since a remux cannot shrink the pictures. The callback goes along, and this coroutine
    // reports nothing more.
    if (isPassthrough.get() && parameters_->compressionPercentage.get() >= 100.0) {
        co_await passthroughVideo(std::move(asset), std::move(videoTrack), std::move(outputURL),
                                  std::move(callback));
        co_return;
    }

    setupAdaptiveVideoToolbox();
    // Noted now because the completion wait clears the session, after which a finished job would
    // look like one that never had a session.
    bool sessionMade = compressionSession_ != nullptr;
    co_await processInputVideoAsync(asset, videoTrack);
    co_await waitForEncodingCompletionAsync();
    // A job without a session, or one whose session dropped frames, would write a movie without
    // (some of) its pictures: it fails here, before the writer runs.
    std::int64_t counted = expectedFrameCount();
    std::int64_t kept = encodedFrameCount();
    // With 300 frames read and 298 encoded the job fails as 298 of 300. The separate session test
    // matters when no frame was read: 0 < 0 is false, so the counts alone would let a job without
    // a session through.
    if (!sessionMade || kept < counted) {
        auto error =
            std::make_exception_ptr(MarivoltEncoderError::framesMissing(sessionMade ? kept : 0, counted));
        encoder_log::error("Encoding failed: " + localizedDescription(error));
        co_await failJob(error, callback);
        co_return;
    }

    // Sent once all frames are in and before the writer starts, leaving the last stretch of
    // progress for the writing.
    std::function<void()> writingStarts = [self, callback] {
        self->encodingState = EncodingState::writing();
        if (callback) {
            callback(EncodingEvent::progressed(0.95));
        }
    };
    co_await onMain(writingStarts);
    std::exception_ptr writeError;
    try {
        co_await writeToFile(outputURL);
    } catch (...) {
        writeError = std::current_exception();
    }
    if (writeError) {
        encoder_log::error("Write error: " + describe(writeError));
        co_await failJob(writeError, callback);
        co_return;
    }

    // Runs after the writer has ended, so the size read is that of the finished movie. The figures
    // are stored before the state turns to completed, so whoever reacts to that state finds them
    // filled in. A 120 MB source and a 48 MB movie give a ratio of 2.5.
    std::function<void()> complete = [self, outputURL, callback] {
        std::int64_t sourceSize = self->sourceAsset_->fileSize.get();
        std::int64_t actualSize = fileSize(outputURL);
        // A size that cannot be read counts as one byte, as the remux does: no division by zero.
        double ratio = double(sourceSize) / double(std::max<std::int64_t>(actualSize, 1));
        self->outputInfo_->actualFileSize = actualSize;
        self->outputInfo_->actualCompressionRatio = ratio;
        encoder_log::info("Marivolt encoding completed!");
        // Whole megabytes, rounded down: 48,900,000 bytes are logged as 48MB.
        encoder_log::info("   Input: " + std::to_string(sourceSize / 1'000'000) +
                          "MB → Output: " + std::to_string(actualSize / 1'000'000) + "MB");
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", ratio);
        encoder_log::info(std::string("   Actual compression ratio: ") + text + "x");
        self->encodingState = EncodingState::completed();
        if (callback) {
            callback(EncodingEvent::completed());
        }
    };
    co_await onMain(complete);
}

} // namespace marivolt
