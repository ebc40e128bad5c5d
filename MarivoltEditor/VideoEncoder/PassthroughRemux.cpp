// The passthrough remux: a source already in the wallpaper form (HEVC 'hvc1', 10-bit 4:2:0 with
// temporal layers) at full quality is copied sample by sample, without decoding, into a new
// QuickTime movie whose sample entry is the source's own, with the source's audio as PCM beside.

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/core/Timeout.hpp"

#include <algorithm>
#include <thread>

namespace marivolt {

using platform::core::MainExecutor;
using platform::core::ThreadPool;
using namespace platform::media;

namespace {

constexpr int kReadySleeps = 1000;
constexpr int kProgressEvery = 30;
constexpr int kAudioTimeoutSeconds = 30;

// The writer's format of the stored samples: the source's sample entry (its code and decoder
// configuration record, unchanged) at the track's size and frame duration, with its colour. The stored
// samples carry no format of their own; this is the input's format hint.
std::shared_ptr<const SampleFormat> hintFormat(const FormatDescription& description, const TrackInfo& track,
                                               platform::graphics::Size size, MediaTime frameDuration) {
    auto format = std::make_shared<SampleFormat>();
    format->mediaType = MediaType::video;
    format->codec = description.mediaSubType;
    if (description.extensions && description.extensions->sampleDescriptionExtensionAtoms) {
        const auto& atoms = *description.extensions->sampleDescriptionExtensionAtoms;
        for (const char* name : {"hvcC", "HvcC"}) {
            auto it = atoms.find(name);
            if (it == atoms.end()) {
                continue;
            }
            if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&it->second)) {
                format->configuration = *bytes;
            } else if (const auto* list = std::get_if<std::vector<std::vector<std::uint8_t>>>(&it->second);
                       list && !list->empty()) {
                format->configuration = list->front();
            }
            break;
        }
    }
    format->width = int(size.width);
    format->height = int(size.height);
    format->frameDuration = frameDuration;
    // The source's colour description goes with it, so the movie's 'colr' atom says what the
    // stream's own header says.
    format->colorPrimaries = track.colorPrimaries;
    format->transferFunction = track.transferFunction;
    format->colorMatrix = track.colorMatrix;
    format->fullRange = track.fullRange;
    return format;
}

std::string errorDetail(const std::exception_ptr& error) {
    return error ? localizedDescription(error) : editorLocalizedString("Unknown error");
}

} // namespace

platform::core::Task<void>
MarivoltVideoEncoder::passthroughVideo(std::shared_ptr<const Asset> asset,
                                       std::shared_ptr<const AssetTrack> videoTrack, std::string outputURL,
                                       EncodingCallback callback) {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetReader> reader;
    std::shared_ptr<AssetWriterInput> audioInput;
    std::optional<platform::core::TaskHandle<void>> audioTask;
    auto videoQueue = ThreadPool::make(1, "video.passthrough");
    std::exception_ptr failure;
    try {
        reader = AssetReader::make(asset);
        auto output = AssetReaderTrackOutput::make(videoTrack, std::nullopt);
        reader->addOutput(output);
        const auto& steps = passthroughSteps_;
        if (!(steps.startReading ? steps.startReading(*reader) : reader->startReading())) {
            throw MarivoltEncoderError::passthroughReaderFailed(errorDetail(reader->error()));
        }
        std::shared_ptr<const SampleFormat> hint;
        try {
            auto descriptions = co_await videoTrack->loadFormatDescriptions();
            if (!descriptions.empty()) {
                auto size = co_await videoTrack->loadNaturalSize();
                auto frameDuration = co_await videoTrack->loadMinFrameDuration();
                hint = hintFormat(descriptions.front(), videoTrack->info(), size, frameDuration);
            }
        } catch (const platform::core::CancellationError&) {
            throw;
        } catch (...) {
            // No hint: the copy goes on and the writer refuses what it cannot store.
        }

        writer = AssetWriter::make(outputURL, AssetWriter::quickTimeMovie);
        auto videoInput = AssetWriterInput::make(MediaType::video);
        videoInput->expectsMediaDataInRealTime = false;
        writer->addInput(videoInput);
        if (parameters_->includeAudio.get() && sourceAsset_->hasAudio.get()) {
            audioInput = AssetWriterInput::make(MediaType::audio);
            audioInput->expectsMediaDataInRealTime = false;
            writer->addInput(audioInput);
        }
        if (!writer->startWriting()) {
            throw MarivoltEncoderError::passthroughWriterFailed(errorDetail(writer->error()));
        }
        writer->startSession(MediaTime::zero());
        auto sourceURL = sourceAsset_->url.get();
        if (audioInput && sourceURL) {
            auto copy = copyAudioTrack(*sourceURL, audioInput, nullptr);
            audioTask = platform::core::spawn(
                ThreadPool::shared(), steps.audioCopy ? steps.audioCopy(std::move(copy)) : std::move(copy));
        } else if (audioInput) {
            // No copy will feed it: finished at once, so the movie's header does not wait for its
            // first sample and stall the video behind it.
            audioInput->markAsFinished();
        }

        // The copy, one sample at a time, on its own serial queue.
        double expected = double(expectedFrameCount());
        co_await platform::core::resumeOn(*videoQueue);
        std::int64_t count = 0;
        while (auto sample = output->copyNextSampleBuffer()) {
            for (int sleeps = 0; !videoInput->isReadyForMoreMediaData() && sleeps < kReadySleeps; ++sleeps) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (hint) {
                sample->setFormat(hint);
            }
            if (!(steps.append ? steps.append(*videoInput, *sample) : videoInput->append(*sample))) {
                failure = std::make_exception_ptr(MarivoltEncoderError::passthroughAppendFailed(count));
                break;
            }
            ++count;
            if (count % kProgressEvery == 0) {
                double fraction = expected > 0 ? double(count) / expected : 0.0;
                MainExecutor::shared().post([self, fraction] { self->progress = fraction; });
            }
        }
        videoInput->markAsFinished();
        co_await platform::core::resumeOn(ThreadPool::shared());
        if (failure) {
            std::rethrow_exception(failure);
        }

        if (audioTask) {
            bool timedOut = false;
            try {
                co_await platform::core::withTimeout(std::chrono::seconds(kAudioTimeoutSeconds),
                                                     audioTask->value(), clock_);
            } catch (const platform::core::TimeoutError&) {
                timedOut = true;
            }
            if (timedOut) {
                encoder_log::warning("Passthrough audio copying timed out");
                audioTask->cancel();
                audioInput->markAsFinished();
            } else {
                encoder_log::info("Passthrough audio copying completed");
            }
        }
        writer->finishWriting({});
        if (reader->status() != AssetReader::Status::completed ||
            writer->status() != AssetWriter::Status::completed) {
            throw MarivoltEncoderError::passthroughIncomplete(int(reader->status()), int(writer->status()));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        co_await platform::core::resumeOn(ThreadPool::shared());
        // A failed remux stops its audio copy (its input takes nothing more) and leaves the writer
        // unfinished: cancelling it would remove the partial file, which stays for inspection.
        if (audioTask) {
            audioTask->cancel();
        }
        if (audioInput) {
            audioInput->markAsFinished();
        }
        encoder_log::error("Passthrough error: " + localizedDescription(failure));
        co_await failJob(failure, callback);
        co_return;
    }

    std::function<void()> complete = [self, outputURL, callback] {
        const auto& writtenSize = self->passthroughSteps_.writtenSize;
        std::int64_t actualSize = writtenSize ? writtenSize(outputURL) : fileSize(outputURL);
        self->outputInfo_->actualFileSize = actualSize;
        self->outputInfo_->actualCompressionRatio =
            double(self->sourceAsset_->fileSize.get()) / double(std::max<std::int64_t>(actualSize, 1));
        encoder_log::info("Passthrough remux completed! " + std::to_string(actualSize / 1'000'000) + "MB");
        self->progress = 1.0;
        self->encodingState = EncodingState::completed();
        if (callback) {
            callback(EncodingEvent::completed());
        }
    };
    co_await onMain(complete);
}

} // namespace marivolt
