#pragma once

#include "MarivoltEditor/VideoEncoder/EncodedFrameList.hpp"
#include "MarivoltEditor/VideoEncoder/EncodingEvent.hpp"
#include "MarivoltEditor/VideoEncoder/EncodingParameters.hpp"
#include "MarivoltEditor/VideoEncoder/EncodingState.hpp"
#include "MarivoltEditor/VideoEncoder/MarivoltEncoderError.hpp"
#include "MarivoltEditor/VideoEncoder/SourceAssetInfo.hpp"
#include "MarivoltEditor/VideoEncoder/VideoOutputInfo.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/AssetReader.hpp"
#include "Platform/media/AssetWriter.hpp"
#include "Platform/media/CompressionSession.hpp"
#include "Platform/media/FormatDescription.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace marivolt {

// Turns a video the user brings into the editor into a wallpaper movie. It owns three observable
// records (the source's facts, the output's facts, the user's parameters), analyses a source
// (size, duration, frame rate, codec, bitrate, audible audio, temporal layering) and derives the
// output plan from it. The editor calls it on the main thread; the asynchronous operations work
// on the shared pool and post every write to a published field to the main executor, waiting for
// each.
// How an encode runs: x265's preset and threads, how many bytes of compressed samples stay in
// memory before they go to a temporary file, how long the completion wait waits for samples
// still missing, and (for tests) a wrapper around the compression session's output callback.
struct EncoderSettings {
    platform::media::CompressionSettings compression;
    std::size_t memoryBudgetBytes = std::size_t(512) << 20;
    std::chrono::milliseconds completionWaitBound{10'000};
    std::function<platform::media::CompressionSession::OutputCallback(
        platform::media::CompressionSession::OutputCallback)>
        wrapCompressionOutput;
};

class MarivoltVideoEncoder : public platform::reactive::ObservableObject,
                             public std::enable_shared_from_this<MarivoltVideoEncoder> {
public:
    template <class T> using Task = platform::core::Task<T>;
    using Asset = platform::media::Asset;
    using AssetTrack = platform::media::AssetTrack;

    // The analysis's time limit runs on `clock` (a manual clock in tests).
    static std::shared_ptr<MarivoltVideoEncoder>
    make(platform::core::Clock& clock = platform::core::defaultClock(),
         EncoderSettings settings = EncoderSettings{});
    ~MarivoltVideoEncoder();
    MarivoltVideoEncoder(const MarivoltVideoEncoder&) = delete;
    MarivoltVideoEncoder& operator=(const MarivoltVideoEncoder&) = delete;

    // The records: made with the encoder and never replaced. Views may keep them.
    const std::shared_ptr<SourceAssetInfo>& sourceAsset() const { return sourceAsset_; }
    const std::shared_ptr<VideoOutputInfo>& outputInfo() const { return outputInfo_; }
    const std::shared_ptr<EncodingParameters>& parameters() const { return parameters_; }

    platform::reactive::Published<EncodingState> encodingState{*this, EncodingState::idle()};
    platform::reactive::Published<double> progress{*this, 0.0};
    platform::reactive::Published<bool> isPassthrough{*this, false};

    // Frames the current encode will deliver and has delivered.
    std::int64_t expectedFrameCount() const;
    std::int64_t encodedFrameCount() const;
    void setExpectedFrameCount(std::int64_t count);
    // The compressed samples kept so far, and the list itself.
    EncodedFrameList& encodedFrames() { return encodedFrames_; }
    const std::shared_ptr<platform::media::CompressionSession>& compressionSession() const {
        return compressionSession_;
    }

    // ---- model, quality and size estimate ----

    // Keeps the size estimate in step with `parameters().includeAudio`; holds the encoder weakly.
    void observeParameterChanges();
    // Stores the quality and derives the target bitrate and the estimate from the source bitrate.
    void setQualityPercentage(double percentage);
    // Bytes of the movie the current facts and parameters would give. Changes nothing.
    std::int64_t calculateEstimatedFileSize() const;
    // The size factor of a codec name, matched lower-cased.
    static double codecFactor(const std::string& codec);
    // Bytes of the file at a file URL (or path); 0 on any failure.
    static std::int64_t fileSize(const std::string& url);
    // The error for a failed reader step: the reader's own when it has one, else code 20.
    static std::exception_ptr writerError(const std::string& message,
                                          const platform::media::AssetReader& reader);

    // ---- source analysis ----

    // Analyses a chosen video under a 30-second limit. Never fails: the outcome is in
    // `sourceAsset()` (isAnalyzed true, analysisError null after a success).
    Task<void> analyzeSourceAsset(std::shared_ptr<const Asset> asset);
    // The analysis proper. Fails with the error that ended it.
    Task<void> loadSourceProperties(std::shared_ptr<const Asset> asset);
    // After a trim: the new duration, passthrough flag and estimate, written only while
    // `isCurrent` (called on the main thread) answers true.
    Task<void> updateForTrimmedAsset(std::shared_ptr<const Asset> asset, std::function<bool()> isCurrent);
    // An 'hvc1' track whose record says 10-bit 4:2:0 with two or more temporal layers.
    Task<bool> detectHasTSCL(std::shared_ptr<const AssetTrack> videoTrack,
                             std::shared_ptr<const Asset> asset);
    // Whether the first five seconds of an audio track hold a sample above 0.001 of full scale.
    Task<bool> checkAudioHasContent(std::shared_ptr<const Asset> asset,
                                    std::shared_ptr<const AssetTrack> audioTrack);

    // The byte test of an HEVC decoder configuration record: true/false, or nothing when the
    // description carries no readable record (no atoms, no "hvcC"/"HvcC", 21 bytes or fewer).
    static std::optional<bool> recordHasTemporalLayers(const platform::media::FormatDescription& description);

    // ---- video-track analysis and adaptive bitrate ----

    // Reads the track's properties and publishes the source's video facts and the output plan.
    // Fails with code 2 or 3 before any write.
    Task<void> analyzeInputVideo(std::shared_ptr<const AssetTrack> videoTrack,
                                 std::shared_ptr<const Asset> asset);
    // The target bitrate from the measured or estimated source data rate; sets sourceAsset().bitrate.
    Task<std::int64_t> calculateAdaptiveBitrateSync(std::shared_ptr<const AssetTrack> videoTrack,
                                                    std::shared_ptr<const Asset> asset);

    // ---- encode driver and passthrough remux ----

    // Starts an encode job of the asset into a new movie at `outputURL` and returns at once (main
    // thread). The job reports through `callback` on the main executor: progress events, then one
    // terminal event after `encodingState` is set. One job at a time: nothing guards an overlap.
    void encodeVideo(std::shared_ptr<const Asset> asset, std::string outputURL, EncodingCallback callback);
    Task<void> continueEncodingWithAsset(std::shared_ptr<const Asset> asset, std::string outputURL,
                                         EncodingCallback callback);
    Task<void> continueEncodingWithTrack(std::shared_ptr<const Asset> asset,
                                         std::shared_ptr<const AssetTrack> videoTrack, std::string outputURL,
                                         EncodingCallback callback);
    // Copies the stored compressed samples into a new movie (with the source's audio as PCM when
    // wanted). Never throws: the outcome is the state and the callback's terminal event.
    Task<void> passthroughVideo(std::shared_ptr<const Asset> asset,
                                std::shared_ptr<const AssetTrack> videoTrack, std::string outputURL,
                                EncodingCallback callback);

    // The remux's steps that real files cannot make fail on purpose: a reader that will not
    // start without saying why, a sample refused midway, an audio copy that hangs, a written size
    // that cannot be read. Each unset member takes the real step; tests set them before a job.
    struct PassthroughSteps {
        std::function<bool(platform::media::AssetReader&)> startReading;
        std::function<bool(platform::media::AssetWriterInput&, const platform::media::SampleBuffer&)> append;
        // Wraps the audio copy the remux starts (the copy is the argument).
        std::function<Task<void>(Task<void> copy)> audioCopy;
        std::function<std::int64_t(const std::string& url)> writtenSize;
    };
    void setPassthroughSteps(PassthroughSteps steps) { passthroughSteps_ = std::move(steps); }

    // ---- compression stage ----

    // Creates and configures the compression session; a failure is logged and leaves none.
    void setupAdaptiveVideoToolbox();
    // The pictures the session takes and the reader delivers: 'xf20' at the output size.
    platform::media::VideoOutputSettings sourcePixelBufferAttributes() const;
    void applyColorProperties(platform::media::CompressionSession& session);
    // Decodes and submits every frame of the track; blocks the calling thread.
    void processInputVideo(std::shared_ptr<const Asset> asset, std::shared_ptr<const AssetTrack> videoTrack);
    void encodeFrame(std::shared_ptr<const platform::media::PixelBuffer> image,
                     platform::media::MediaTime presentationTime, platform::media::MediaTime duration,
                     bool forceKeyFrame, std::int64_t frameIndex, bool isBaseLayer);
    // The session's output callback (on the session's thread).
    void compressionOutputCallback(int status, std::optional<platform::media::SampleBuffer> sample);
    void handleEncodedFrame(platform::media::SampleBuffer sample);
    void attachTemporalLayerInfo(platform::media::SampleBuffer& sample) const;
    std::int64_t levelIndicator() const;
    // Flushes the session and waits (bounded) for the samples still missing; blocks the calling thread.
    void waitForEncodingCompletion();
    // The two blocking steps on the shared pool, awaited.
    Task<void> processInputVideoAsync(std::shared_ptr<const Asset> asset,
                                      std::shared_ptr<const AssetTrack> videoTrack);
    Task<void> waitForEncodingCompletionAsync();

    // ---- movie writer ----

    // Writes the kept samples (and the source's audio when wanted) into a QuickTime movie.
    Task<void> writeToFile(std::string outputURL);
    // Copies the first audio track of a file as 16-bit 48 kHz stereo PCM into the input; never fails.
    Task<void> copyAudioTrack(std::string sourceURL,
                              std::shared_ptr<platform::media::AssetWriterInput> audioInput,
                              std::shared_ptr<platform::media::AssetWriter> outputWriter);
    static std::exception_ptr writerError(const std::string& message,
                                          const platform::media::AssetWriter& writer);
    // The copy's rule: an enabled track with a volume, at 1000 bits per second or more.
    static bool shouldCopyAudioTrack(bool enabled, float volume, float dataRate);

private:
    explicit MarivoltVideoEncoder(platform::core::Clock& clock, EncoderSettings settings);

    // Whose writes still count: an analysis's writes are dropped once a newer analysis started
    // or its time ran out. An empty guard (the export's analysis) always writes.
    struct WriteGuard {
        std::optional<std::uint64_t> generation;
        std::shared_ptr<std::atomic<bool>> abandoned;
    };
    bool guardHolds(const WriteGuard& guard) const; // main thread
    // Runs `body` on the main executor and waits for it; throws CancellationError when the guard
    // no longer holds there (the analysis is stale and stops).
    Task<void> publish(const WriteGuard& guard, std::function<void()> body);

    // The driver's hops to the main executor.
    Task<void> onMain(std::function<void()> body);
    Task<void> failJob(std::exception_ptr error, EncodingCallback callback);
    Task<void> sendOnMain(EncodingEvent event, EncodingCallback callback);

    Task<void> loadSourcePropertiesGuarded(std::shared_ptr<const Asset> asset, WriteGuard guard);
    Task<void> analyzeInputVideoGuarded(std::shared_ptr<const AssetTrack> videoTrack,
                                        std::shared_ptr<const Asset> asset, WriteGuard guard);
    Task<std::int64_t> calculateAdaptiveBitrateGuarded(std::shared_ptr<const AssetTrack> videoTrack,
                                                       std::shared_ptr<const Asset> asset, WriteGuard guard);

    platform::core::Clock& clock_;
    EncoderSettings settings_;
    std::shared_ptr<SourceAssetInfo> sourceAsset_ = std::make_shared<SourceAssetInfo>();
    std::shared_ptr<VideoOutputInfo> outputInfo_ = std::make_shared<VideoOutputInfo>();
    std::shared_ptr<EncodingParameters> parameters_ = std::make_shared<EncodingParameters>();
    mutable std::mutex countsMutex_; // guards the two counts
    std::int64_t expectedFrameCount_ = 0;
    std::int64_t encodedFrameCount_ = 0;
    std::atomic<std::int64_t> framesRead_{0}; // the frame loop's counter, read by its progress updates
    EncodedFrameList encodedFrames_;
    std::shared_ptr<platform::media::CompressionSession> compressionSession_;
    std::shared_ptr<platform::media::AssetWriter> outputWriter_;
    std::shared_ptr<platform::media::AssetWriterInput> outputInput_;
    platform::reactive::Cancellables cancellables_;
    PassthroughSteps passthroughSteps_;
    std::uint64_t analysisGeneration_ = 0; // main thread only
};

} // namespace marivolt
