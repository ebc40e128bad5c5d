// The movie writer of a re-encode: the kept compressed samples into a QuickTime movie, with the
// source's first audio track copied beside them as 16-bit 48 kHz stereo PCM when wanted.

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/core/Timeout.hpp"

#include <thread>

namespace marivolt {

using platform::core::ThreadPool;
using namespace platform::media;

namespace {

// Both limits count sleeps of at least 1 ms, not elapsed time: 1000 is a wait of a second or more
// for one video frame, 100 a tenth of a second or more for one audio sample.
constexpr int kVideoReadySleeps = 1000;
constexpr int kAudioReadySleeps = 100;
constexpr int kAudioTimeoutSeconds = 30;

bool writing(const AssetWriter& writer) {
    return writer.status() == AssetWriter::Status::writing;
}

} // namespace

// Feeds the video on a one-thread queue while copyAudioTrack fills the audio input, then finishes
// the movie. An exception from the try block is kept in failure, because co_await is not allowed
// inside a catch block, and is rethrown once the cleanup at the end has run.
platform::core::Task<void> MarivoltVideoEncoder::writeToFile(std::string outputURL) {
    // Keeps the encoder alive while the coroutine is suspended.
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());
    // The platform's error, unchanged, when the writer cannot be made.
    auto writer = AssetWriter::make(outputURL, AssetWriter::quickTimeMovie);
    outputWriter_ = writer;
    std::shared_ptr<AssetWriterInput> audioInput;
    std::optional<platform::core::TaskHandle<void>> audioTask;
    std::exception_ptr failure;
    // Outlives every step that runs on it (a failure leaves the loop while on its thread).
    auto videoQueue = ThreadPool::make(1, "video.writing");
    // Never returns: it throws, so the code after a call can rely on the condition that was
    // tested.
    auto fail = [&](const std::string& message) { std::rethrow_exception(writerError(message, *writer)); };
    try {
        auto videoInput = AssetWriterInput::make(MediaType::video);
        videoInput->expectsMediaDataInRealTime = false;
        if (!writer->canAddInput(*videoInput)) {
            fail(editorLocalizedString("Unable to add the video output track"));
        }
        writer->addInput(videoInput);
        outputInput_ = videoInput;
        if (parameters_->includeAudio.get() && sourceAsset_->hasAudio.get()) {
            encoder_log::info("Adding audio track to output...");
            audioInput = AssetWriterInput::make(MediaType::audio);
            if (!writer->canAddInput(*audioInput)) {
                fail(editorLocalizedString("Unable to add the audio output track"));
            }
            writer->addInput(audioInput);
        }
        if (!writer->startWriting()) {
            fail(editorLocalizedString("Unable to start writing the video"));
        }
        writer->startSession(MediaTime::zero());
        auto frames = encodedFrames_.snapshot();
        encoder_log::info("Writing " + std::to_string(frames.size()) + " frames with TSCL...");
        auto sourceURL = sourceAsset_->url.get();
        if (audioInput && sourceURL) {
            // Started before the first video frame so that both inputs fill side by side. If the
            // audio waited for the end of the video, the writer could stop taking frames while it
            // still expects sound.
            audioTask =
                platform::core::spawn(ThreadPool::shared(), copyAudioTrack(*sourceURL, audioInput, writer));
        }

        // The video, on its own serial queue; the readiness waits sleep that queue's thread.
        co_await platform::core::resumeOn(*videoQueue);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            bool timedOut = false;
            if (!videoInput->isReadyForMoreMediaData()) {
                int sleeps = 0;
                // The count starts again at 0 for each frame that finds the input busy. A writer
                // that leaves the writing state ends the wait early instead of using up all the
                // sleeps.
                while (writing(*writer) && sleeps < kVideoReadySleeps) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++sleeps;
                    if (videoInput->isReadyForMoreMediaData()) {
                        break;
                    }
                }
                timedOut = sleeps >= kVideoReadySleeps;
            }
            // Tested for each frame, even when the input was ready at once. The index in the
            // message is zero-based, so frame 0 is the first.
            if (!writing(*writer) || timedOut) {
                fail(editorLocalizedFormat("Video writer stopped or timed out at frame %lld", (long long)i));
            }
            if (!videoInput->append(frames.at(i))) {
                fail(editorLocalizedFormat("Unable to write video frame %lld", (long long)i));
            }
            if (i % 200 == 0) {
                encoder_log::debug("  Wrote frame " + std::to_string(i));
            }
        }
        // Catches a writer that stopped after the last append, which the test inside the loop
        // comes too early to see. With no frames at all the loop is skipped and this is the first
        // status test since the session started.
        if (!writing(*writer)) {
            fail(editorLocalizedString("Video output stopped while writing frames"));
        }
        // Comes before the wait for the audio, so the writer does not hold sound back for video
        // that will not come.
        videoInput->markAsFinished();
        co_await platform::core::resumeOn(ThreadPool::shared());

        if (!audioTask) {
            if (!writing(*writer)) {
                fail(editorLocalizedString("Video output stopped before completion"));
            }
        } else {
            // Waiting for the copy is raced against 30 s; losing cancels the wait, not the copy.
            bool timedOut = false;
            try {
                // An exception other than the timeout, such as one thrown by the copy, goes on to
                // the outer catch and fails the whole write. Errors met while loading the audio
                // track are only logged by the copy, so the movie is then finished without sound.
                co_await platform::core::withTimeout(std::chrono::seconds(kAudioTimeoutSeconds),
                                                     audioTask->value(), clock_);
            } catch (const platform::core::TimeoutError&) {
                timedOut = true;
            }
            if (timedOut) {
                fail(editorLocalizedString("Audio output timed out"));
            }
            encoder_log::info("Audio copying completed");
            // The copy also returns normally when it notices that the writer has stopped, so its
            // completion alone does not prove that the writer is still good.
            if (!writing(*writer)) {
                fail(editorLocalizedString("Video output stopped before completion"));
            }
        }
        writer->finishWriting({});
        if (writer->status() != AssetWriter::Status::completed) {
            fail(editorLocalizedString("Video output did not finish"));
        }
        encoder_log::info("Marivolt video created successfully!");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The failure may have been raised on the video queue's only thread; the cleanup and the
        // release of that queue must not run there.
        co_await platform::core::resumeOn(ThreadPool::shared());
        // The one way out of a failure: the unfinished movie is abandoned, the copy stopped.
        if (writing(*writer)) {
            writer->cancelWriting();
        }
        if (audioTask) {
            audioTask->cancel();
            try {
                // Waits until the copy has really ended, so it no longer uses the writer or the
                // input after this function returns. Its own error is dropped in favour of the
                // first failure.
                co_await audioTask->value();
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
}

// A rate of exactly 1000 passes and 999 does not. The negated comparison also lets a NaN rate
// through, since NaN < 1000 is false.
bool MarivoltVideoEncoder::shouldCopyAudioTrack(bool enabled, float volume, float dataRate) {
    return enabled && volume != 0.0f && !(dataRate < 1000.0f);
}

// Takes its arguments by value because it runs as a separate task. A null outputWriter is allowed,
// as the passthrough remux passes one: the copy then never ends early on the writer's status.
platform::core::Task<void> MarivoltVideoEncoder::copyAudioTrack(std::string sourceURL,
                                                                std::shared_ptr<AssetWriterInput> audioInput,
                                                                std::shared_ptr<AssetWriter> outputWriter) {
    auto stopped = [&] { return outputWriter && !writing(*outputWriter); };
    // Ends the audio input on the paths that append nothing, so the writer does not wait for
    // sound. A stopped writer's input is left alone.
    auto finishInput = [&] {
        if (stopped()) {
            return;
        }
        audioInput->markAsFinished();
    };
    if (stopped()) {
        co_return;
    }
    std::string failure;
    std::shared_ptr<AssetReader> reader;
    std::shared_ptr<AssetReaderTrackOutput> output;
    bool copy = false;
    try {
        auto asset = URLAsset::make(sourceURL);
        auto tracks = co_await asset->loadTracks(MediaType::audio);
        if (tracks.empty()) {
            encoder_log::warning("No audio track found in source");
        } else {
            auto track = tracks.front();
            bool enabled = co_await track->loadIsEnabled();
            float volume = co_await track->loadPreferredVolume();
            float dataRate = co_await track->loadEstimatedDataRate();
            encoder_log::debug(std::string("Audio track info: enabled=") + (enabled ? "true" : "false") +
                               ", volume=" + shortestText(volume) + ", dataRate=" + shortestText(dataRate));
            if (!shouldCopyAudioTrack(enabled, volume, dataRate)) {
                encoder_log::warning(
                    "Skipping silent/disabled audio track (dataRate: " + shortestText(dataRate) + " bps)");
            } else {
                encoder_log::info("Copying audio track...");
                reader = AssetReader::make(asset);
                LinearPCMSettings pcm;
                pcm.sampleRate = 48000;
                pcm.channels = 2;
                output = AssetReaderTrackOutput::make(track, ReaderOutputSettings{pcm});
                reader->addOutput(output);
                // Set last, so reader and output are both non-null whenever copy is true.
                copy = true;
            }
        }
    } catch (const platform::core::CancellationError&) {
        // Cancellation is passed on to whoever awaits the task, not logged as a copying error, and
        // the input is left unfinished.
        throw;
    } catch (const std::exception& e) {
        failure = localizedDescription(std::current_exception());
    }
    if (!failure.empty()) {
        encoder_log::error("Audio copying error: " + failure);
        finishInput();
        co_return;
    }
    if (!copy) {
        finishInput();
        co_return;
    }
    if (!reader->startReading()) {
        auto error = reader->error();
        encoder_log::error("Failed to start audio reader: " +
                           (error ? localizedDescription(error) : "Unknown error"));
        finishInput();
        co_return;
    }

    // The loop below sleeps its thread while it waits, which would hold up other work on the
    // shared pool.
    auto audioQueue = ThreadPool::make(1, "audio.copy");
    co_await platform::core::resumeOn(*audioQueue);
    std::int64_t count = 0;
    bool normalEnd = true;
    while (reader->status() == AssetReader::Status::reading) {
        if (stopped()) {
            reader->cancelReading();
            normalEnd = false;
            break;
        }
        auto sample = output->copyNextSampleBuffer();
        if (!sample) {
            // An empty result does not end the loop by itself; the reader's status, tested again
            // at the top, does.
            continue;
        }
        if (!audioInput->isReadyForMoreMediaData()) {
            int sleeps = 0;
            while (!stopped() && sleeps < kAudioReadySleeps) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++sleeps;
                if (audioInput->isReadyForMoreMediaData()) {
                    break;
                }
            }
            if (stopped()) {
                // Back to the top of the loop, where the reader is cancelled.
                continue;
            }
            if (sleeps >= kAudioReadySleeps) {
                encoder_log::warning("Audio writer not ready, skipping samples");
                // The sample has already been taken from the reader, so it is missing from the
                // movie; the copy goes on with the next one.
                continue;
            }
        }
        if (audioInput->append(*sample)) {
            // Counts appended samples only, so skipped and refused ones are not in the total
            // logged at the end.
            ++count;
            if (count % 1000 == 0) {
                encoder_log::debug("  Copied " + std::to_string(count) + " audio samples");
            }
        } else {
            encoder_log::warning("Failed to append audio sample " + std::to_string(count));
        }
    }
    // The writer can also stop after the last pass of the loop, hence the second test beside
    // normalEnd.
    if (normalEnd && !stopped()) {
        audioInput->markAsFinished();
    }
    if (reader->status() == AssetReader::Status::completed) {
        encoder_log::info("Audio track copied successfully (" + std::to_string(count) + " samples)");
    } else {
        encoder_log::warning("Audio copying finished with status: " + std::to_string(int(reader->status())));
        if (auto error = reader->error()) {
            encoder_log::error("   Error: " + localizedDescription(error));
        }
    }
    // Leaves the queue's own thread before audioQueue is destroyed at the end of the coroutine.
    co_await platform::core::resumeOn(ThreadPool::shared());
}

} // namespace marivolt
