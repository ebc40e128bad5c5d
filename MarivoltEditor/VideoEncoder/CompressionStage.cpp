// The compression stage of a re-encode: the HEVC Main 10 session, the frame loop that decodes the
// source into 10-bit frames at the output size and submits them with key-frame and base-layer
// hints, the temporal-layer attachments of every compressed sample, and the completion wait.

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"
#include "MarivoltEditor/VideoEncoder/TemporalLayerKeys.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <algorithm>
#include <cctype>
#include <thread>

namespace marivolt {

using platform::core::MainExecutor;
using platform::core::ThreadPool;
using namespace platform::media;

namespace {

// Each byte is taken as unsigned char because std::tolower is undefined for the negative values
// that bytes above 127 have as a signed char.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// The track reader is given these settings, so frames leave the decoder already at the output size
// and in 10 bits, and the frame loop can submit them without a conversion step of its own.
VideoOutputSettings MarivoltVideoEncoder::sourcePixelBufferAttributes() const {
    VideoOutputSettings settings;
    settings.pixelFormat = PixelBuffer::yuv420TenBitFullRange;
    settings.width = int(outputInfo_->width.get());
    settings.height = int(outputInfo_->height.get());
    return settings;
}

// Maps the three colour names to session values, ignoring case. Each is decided by itself and
// falls back to 709 when its name is not listed: "DisplayP3" with transfer "HLG" and an unknown
// matrix gives P3 D65 primaries, the HLG transfer and the 709 matrix.
void MarivoltVideoEncoder::applyColorProperties(CompressionSession& session) {
    std::string primaries = lowercased(outputInfo_->colorPrimaries.get());
    std::string transfer = lowercased(outputInfo_->transferFunction.get());
    std::string matrix = lowercased(outputInfo_->colorMatrix.get());
    SessionDictionary properties;
    properties[session_key::colorPrimaries] =
        std::string(primaries == "rec2020" || primaries == "bt2020" ? session_value::primaries2020
                    : primaries == "p3" || primaries == "displayp3" ? session_value::primariesP3D65
                                                                    : session_value::primaries709);
    properties[session_key::transferFunction] =
        std::string(transfer == "hlg"                             ? session_value::transferHLG
                    : transfer == "pq" || transfer == "smpte2084" ? session_value::transferPQ
                                                                  : session_value::transfer709);
    properties[session_key::yCbCrMatrix] = std::string(
        matrix == "rec2020" || matrix == "bt2020" ? session_value::matrix2020 : session_value::matrix709);
    for (const auto& [key, value] : properties) {
        session.setProperty(key, value);
    }
}

// Makes the session and sets it up from the output figures, which must be filled in before the
// call. It reports failure only through the log and an empty compressionSession_, which the frame
// loop, the completion wait and the driver each test.
void MarivoltVideoEncoder::setupAdaptiveVideoToolbox() {
    SessionDictionary requirements{{session_key::requireHardwareAcceleratedVideoEncoder, true}};
    int width = int(outputInfo_->width.get());
    int height = int(outputInfo_->height.get());
    // The encoder owns the session and the session holds the callback, so a strong reference here
    // would form a cycle and neither would be freed. Output that arrives after the encoder is gone
    // is dropped.
    std::weak_ptr<MarivoltVideoEncoder> weak = weak_from_this();
    CompressionSession::OutputCallback callback = [weak](int status, std::optional<SampleBuffer> sample) {
        if (auto self = weak.lock()) {
            self->compressionOutputCallback(status, std::move(sample));
        }
    };
    if (settings_.wrapCompressionOutput) {
        callback = settings_.wrapCompressionOutput(std::move(callback));
    }
    int status = 0;
    auto session = CompressionSession::create(width, height, fourCharCode("hvc1"), requirements,
                                              std::move(callback), status, settings_.compression);
    compressionSession_ = session;
    if (status != 0 || !session) {
        compressionSession_.reset();
        encoder_log::error("Failed to create compression session: " + std::to_string(status));
        return;
    }
    std::int64_t target = outputInfo_->targetBitrate.get();
    session->setProperty(session_key::realTime, false);
    session->setProperty(session_key::profileLevel, std::string(session_value::hevcMain10AutoLevel));
    session->setProperty(session_key::averageBitRate, target);
    session->setProperty(session_key::dataRateLimits, std::vector<std::int64_t>{2 * target, 1});
    encoder_log::info("Using bitrate-based encoding: " + std::to_string(target / 1'000'000) +
                      "Mbps (quality " +
                      std::to_string(truncatedToInt64(parameters_->compressionPercentage.get())) + "%)");
    session->setProperty(session_key::expectedFrameRate, outputInfo_->frameRate.get());
    session->setProperty(session_key::maxKeyFrameInterval, parameters_->gopSize.get());
    session->setProperty(session_key::allowFrameReordering, true);
    session->setProperty(session_key::moreFramesBeforeStart, std::int64_t(3));
    session->setProperty(session_key::moreFramesAfterEnd, std::int64_t(3));
    applyColorProperties(*session);
    session->setProperty(session_key::baseLayerFrameRate, outputInfo_->baseLayerFrameRate.get());
    session->setProperty(temporalLayerKey(1), 0.5);
    session->setProperty(temporalLayerKey(2), 0.6);
    session->setProperty(temporalLayerKey(3), true);
    session->setProperty(temporalLayerKey(4), std::int64_t(2));
    session->setProperty(temporalLayerKey(5), true);
    session->setProperty(temporalLayerKey(6), true);
    // Comes after the properties, so that the encoder prepares itself with the final bit rate,
    // key-frame and layer settings rather than its defaults.
    session->prepareToEncodeFrames();
}

// Blocks its thread while it pulls decoded frames one by one, numbers them and submits them. If
// the reader cannot be made it logs and returns, leaving the expected frame count as it was; the
// driver then judges the job by that count.
void MarivoltVideoEncoder::processInputVideo(std::shared_ptr<const Asset> asset,
                                             std::shared_ptr<const AssetTrack> videoTrack) {
    std::shared_ptr<AssetReader> reader;
    std::shared_ptr<AssetReaderTrackOutput> output;
    try {
        reader = AssetReader::make(asset);
        output =
            AssetReaderTrackOutput::make(videoTrack, ReaderOutputSettings{sourcePixelBufferAttributes()});
        reader->addOutput(output);
    } catch (const std::exception& e) {
        encoder_log::error(std::string("Error: ") + e.what());
        return;
    }
    reader->startReading();
    framesRead_ = 0;
    // Number of frames in four seconds, rounded down: 29.97 frames a second gives 119, so key
    // frames are forced at frames 0, 119, 238 and so on. A rate under 0.25 gives 0, which the test
    // below must catch before the modulo; then only frame 0 is forced.
    std::int64_t period = truncatedToInt64(outputInfo_->frameRate.get() * 4.0);
    auto self = shared_from_this();
    while (auto sample = output->copyNextSampleBuffer()) {
        // Samples without a picture are passed over before the counter moves, so they neither
        // shift the key-frame rhythm nor raise the number of frames the encoder is expected to
        // deliver.
        if (!sample->imageBuffer()) {
            continue;
        }
        std::int64_t frameIndex = framesRead_.load();
        bool forceKeyFrame = frameIndex == 0 || (period > 0 && frameIndex % period == 0);
        if (frameIndex % 30 == 0) {
            // Posted on every 30th frame to keep the main executor's load low. The counter is read
            // when the update runs, so the value may already be ahead of the frame that caused the
            // post.
            MainExecutor::shared().post([self] {
                std::int64_t expected = self->expectedFrameCount();
                self->progress = expected > 0 ? double(self->framesRead_.load()) / double(expected) : 0.0;
            });
        }
        // Without a session the frames are still decoded and counted, which gives the driver's
        // missing-frames error the real total to report.
        if (compressionSession_) {
            // Frames 0, 2, 4 are hinted as base layer and 1, 3, 5 are not, so the base layer holds
            // every second frame.
            encodeFrame(sample->imageBuffer(), sample->presentationTimeStamp(), sample->duration(),
                        forceKeyFrame, frameIndex, frameIndex % 2 == 0);
        }
        std::int64_t counted = ++framesRead_;
        if (counted % 120 == 0) {
            encoder_log::debug("Processing frame " + std::to_string(counted) + "/" +
                               std::to_string(expectedFrameCount()));
        }
    }
    // Replaces the earlier expected count with the number of frames really read. The completion
    // wait and the driver's check compare against it: a count left too high would make the wait
    // run to its bound and then fail a complete job.
    setExpectedFrameCount(framesRead_.load());
    encoder_log::info("Processed " + std::to_string(framesRead_.load()) + " frames with TSCL");
}

// Submits one frame with its own options. The session is used unchecked, so callers must test it
// first. A refused frame is only logged here and the loop goes on; it shows up later as a gap
// between the encoded and the expected count.
void MarivoltVideoEncoder::encodeFrame(std::shared_ptr<const PixelBuffer> image, MediaTime presentationTime,
                                       MediaTime duration, bool forceKeyFrame, std::int64_t frameIndex,
                                       bool isBaseLayer) {
    SessionDictionary options;
    if (forceKeyFrame) {
        options[session_key::forceKeyFrame] = true;
        // Whole seconds for the log only, with a guard against division by zero: frame 238 at
        // 29.97 is 238 / 29, logged as 8s.
        std::int64_t rate = truncatedToInt64(outputInfo_->frameRate.get());
        encoder_log::debug("Keyframe at frame " + std::to_string(frameIndex) + " (" +
                           std::to_string(rate > 0 ? frameIndex / rate : 0) + "s)");
    }
    options[temporalLayerKey(7)] = std::int64_t(isBaseLayer ? 0 : 1);
    options[temporalLayerKey(8)] = isBaseLayer;
    int status = compressionSession_->encodeFrame(std::move(image), presentationTime, duration, options);
    if (status != 0) {
        encoder_log::error("Encoding error for frame " + std::to_string(frameIndex) + ": " +
                           std::to_string(status));
    }
}

// A status of 0 without a sample is treated as an error too, since no picture came out. Such a
// frame is logged and not counted, so the completion wait sees it as missing.
void MarivoltVideoEncoder::compressionOutputCallback(int status, std::optional<SampleBuffer> sample) {
    if (status == 0 && sample) {
        handleEncodedFrame(std::move(*sample));
        return;
    }
    encoder_log::error("Encoding error: " + std::to_string(status));
}

// Attaches the layer details before the sample joins the list, then counts it. List and count
// change under one lock, so whoever sees the new count under that lock can rely on the sample
// being in the list.
void MarivoltVideoEncoder::handleEncodedFrame(SampleBuffer sample) {
    attachTemporalLayerInfo(sample);
    std::int64_t count = 0;
    std::int64_t expected = 0;
    {
        // One guard for the list and the count: the completion wait reads the count meanwhile.
        std::lock_guard lock(countsMutex_);
        encodedFrames_.append(sample);
        count = ++encodedFrameCount_;
        expected = expectedFrameCount_;
    }
    // The posted update owns a reference, so the encoder lives until it has run. It reads both
    // counts afresh, because the expected count may change when the frame loop ends.
    auto self = shared_from_this();
    MainExecutor::shared().post([self] {
        std::int64_t expectedNow = self->expectedFrameCount();
        self->progress = expectedNow > 0 ? double(self->encodedFrameCount()) / double(expectedNow) : 0.0;
    });
    if (count % 120 == 0) {
        encoder_log::debug("Encoded " + std::to_string(count) + "/" + std::to_string(expected) + " frames");
    }
}

// Marks a compressed sample by what the encoder reports about it, not by the even or odd hint
// given at submission. A sample that others depend on gets 0 and true in the layer fields, one
// that none depends on gets 1 and false. A sample without this information counts as not depended
// on.
void MarivoltVideoEncoder::attachTemporalLayerInfo(SampleBuffer& sample) const {
    bool dependedOn = sample.isDependedOnByOthers().value_or(false);
    AttachmentDictionary nested{
        {temporalLayerKey(11), std::int64_t(dependedOn ? 0 : 1)},
        {temporalLayerKey(12), std::int64_t(0)},
        {temporalLayerKey(13), std::int64_t(0)},
        {temporalLayerKey(14), std::int64_t(2)},
        {temporalLayerKey(15), levelIndicator()},
        {temporalLayerKey(16), std::int64_t(1'610'612'736)},
        {temporalLayerKey(17), std::int64_t(2'415'919'104)},
        {temporalLayerKey(18), std::int64_t(1)},
        {temporalLayerKey(19), std::int64_t(2)},
        {temporalLayerKey(20), std::int64_t(2)},
        {temporalLayerKey(8), dependedOn},
        {temporalLayerKey(4), std::int64_t(2)},
        {temporalLayerKey(21), std::int64_t(dependedOn ? 0 : 1)},
    };
    AttachmentDictionary attachments{
        {temporalLayerKey(9), true},
        {temporalLayerKey(10), std::move(nested)},
        {displayImmediatelyKey, false},
    };
    // Only samples that no other frame needs carry these two extra entries.
    if (!dependedOn) {
        attachments[temporalLayerKey(22)] = std::int64_t(1);
        attachments[temporalLayerKey(23)] = true;
    }
    sample.setAttachments(attachments, AttachmentMode::shouldPropagate);
}

std::int64_t MarivoltVideoEncoder::levelIndicator() const {
    double rate = double(outputInfo_->width.get() * outputInfo_->height.get()) * outputInfo_->frameRate.get();
    // The bounds are exclusive and compare pixels per second: 1280 x 720 at 24 frames is
    // 22,118,400 and gives 93, while at 30 frames it is exactly 27,648,000 and moves on to 123.
    if (rate < 27'648'000.0) {
        return 93;
    }
    if (rate < 62'208'000.0) {
        return 123;
    }
    if (rate < 124'416'000.0) {
        return 153;
    }
    if (rate < 248'832'000.0) {
        return 156;
    }
    return 153;
}

// Must follow the frame loop, which sets the exact count waited for. It blocks its thread, and
// returns at once when there is no session.
void MarivoltVideoEncoder::waitForEncodingCompletion() {
    auto session = compressionSession_;
    if (!session) {
        return;
    }
    // Makes the session finish the frames it still holds back for reordering; without this the
    // last ones might not come out before the deadline.
    session->completeFrames();
    // The session has handed out every frame it will; a frame it dropped never comes, so the
    // wait for the count is bounded and the counts then show the gap.
    auto deadline = std::chrono::steady_clock::now() + settings_.completionWaitBound;
    while (encodedFrameCount() < expectedFrameCount() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Ends the session once the wait is over, whether or not the count was reached. The member is
    // empty from here on, so the driver notes beforehand whether a session had been made.
    session->invalidate();
    compressionSession_.reset();
    encoder_log::info("All " + std::to_string(encodedFrameCount()) + " frames encoded with TSCL");
    if (encodedFrameCount() < expectedFrameCount()) {
        encoder_log::warning("The encoder delivered " + std::to_string(encodedFrameCount()) + " of " +
                             std::to_string(expectedFrameCount()) + " frames");
    }
}

// Moves to the shared pool first, because the frame loop blocks and would otherwise stall the
// executor of the awaiting coroutine. The local reference keeps the encoder alive across the
// suspension.
platform::core::Task<void>
MarivoltVideoEncoder::processInputVideoAsync(std::shared_ptr<const Asset> asset,
                                             std::shared_ptr<const AssetTrack> videoTrack) {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());
    self->processInputVideo(std::move(asset), std::move(videoTrack));
}

// The same move to the pool, here because the wait sleeps between its looks at the count.
platform::core::Task<void> MarivoltVideoEncoder::waitForEncodingCompletionAsync() {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(ThreadPool::shared());
    self->waitForEncodingCompletion();
}

} // namespace marivolt
