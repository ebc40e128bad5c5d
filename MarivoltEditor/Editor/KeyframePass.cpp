// The editing session's trims and keyframe pass: the kept span of the shown item becomes a
// composition of the user's file, and a video whose first or last frame is not a sync sample is
// re-exported with key frames at both ends before it is adopted.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"

#include "MarivoltEditor/VideoEncoder/NumberText.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/media/AssetReader.hpp"
#include "Platform/media/Composition.hpp"
#include "Platform/media/ExportSession.hpp"

#include <cmath>
#include <filesystem>

namespace marivolt {

using platform::foundation::UUID;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MediaType;
namespace core = platform::core;
using platform::core::Task;
namespace media = platform::media;

namespace {

const MediaTime kProbeWindow(60, 600); // 0.1 s

} // namespace

// Reads the limits set on the player item: 2 s and 7 s give a range starting at 2 s with a
// duration of 5 s. There is no range without an item or while either limit is not numeric.
std::optional<MediaTimeRange> MarivoltEditor::trimRange() const {
    auto player = editorPlayer_->player();
    auto item = player ? player->currentItem() : nullptr;
    if (!item) {
        return std::nullopt;
    }
    MediaTime start = item->reversePlaybackEndTime();
    MediaTime end = item->forwardPlaybackEndTime();
    if (!start.isNumeric() || !end.isNumeric()) {
        return std::nullopt;
    }
    return MediaTimeRange{start, end - start};
}

void MarivoltEditor::applyTrim(const MediaTimeRange& range) {
    // A trim during a create run is dropped without an error; create() in turn refuses while
    // isTrimming is set.
    if (isCreating.get()) {
        return;
    }
    // A second trim's range is on the trimmed video's timeline: it moves onto the source's by the
    // current trim's start, since every trim cuts the user's file.
    MediaTimeRange onSource = range;
    if (hasBeenTrimmed.get()) {
        if (auto current = std::dynamic_pointer_cast<const media::MutableComposition>(currentTrimmedAsset_)) {
            auto source = current->playbackSource();
            if (!source.segments.empty()) {
                onSource.start = source.segments.front().sourceRange.start + range.start;
            }
        }
    }
    // A fresh revision outdates the work started for the previous one: the asynchronous steps
    // compare their own revision with assetRevision_ and do not adopt their result when it has
    // changed.
    UUID revision;
    assetRevision_ = revision;
    auto self = shared_from_this();
    track(core::spawn(core::MainExecutor::shared(), [self, onSource, range, revision]() -> Task<void> {
        co_await self->applyTrimmedRange(onSource, revision);
        co_await core::resumeOnMain();
        if (self->assetRevision_ == revision) {
            self->updateCanBeginTrimming();
            // The thumbnail's time is on the timeline the thumbnails read: the shown video's.
            self->keepThumbnailInTrimmedRange(range);
        }
    }));
}

Task<void> MarivoltEditor::applyTrimmedRange(MediaTimeRange range, UUID revision) {
    co_await core::resumeOnMain();
    if (assetRevision_ != revision || !sourceAsset_) {
        co_return;
    }
    isTrimming = true;
    // Clears the flag on the normal path, on early returns and on exceptions. After a newer
    // revision the flag may belong to later work, so an outdated trim leaves it alone.
    struct EndTrimming {
        MarivoltEditor& editor;
        UUID revision;
        ~EndTrimming() {
            if (editor.assetRevision_ == revision) {
                editor.isTrimming = false;
            }
        }
    } endTrimming{*this, revision};

    AssetPtr source = sourceAsset_;
    AssetPtr trimmed = co_await createTrimmedComposition(source, range);
    bool missingStart = co_await checkKeyframeAtTime(MediaTime::zero(), trimmed);
    // If the duration cannot be loaded it stays zero, and the second probe looks at the start
    // again.
    MediaTime duration = MediaTime::zero();
    try {
        duration = co_await trimmed->loadDuration();
    } catch (...) {
    }
    bool missingEnd = co_await checkKeyframeAtTime(duration, trimmed);
    co_await core::resumeOnMain();
    if (assetRevision_ != revision) {
        co_return;
    }
    AssetPtr adopted = trimmed;
    if (missingStart || missingEnd) {
        // Gives back the trimmed asset itself when the export fails, so the trim is adopted in
        // that case too, without the extra key frames.
        adopted = co_await ensureKeyframesAtStartAndEnd(trimmed, revision);
    }
    co_await core::resumeOnMain();
    if (assetRevision_ == revision) {
        // Stored and shown together on the main thread, so that encodeVideo, which prefers
        // currentTrimmedAsset_, encodes what the player shows.
        currentTrimmedAsset_ = adopted;
        hasBeenTrimmed = true;
        editorPlayer_->setAsset(adopted);
        currentAsset = adopted;
        updateCanBeginTrimming();
        startReadinessWait();
    }
    std::weak_ptr<MarivoltEditor> weak = weak_from_this();
    // Tells the encoder whether this trim still counts. The answer is false after a newer revision
    // or once the session is gone, and a trim that is already outdated makes the call below too.
    auto isCurrent = [weak, revision] {
        auto s = weak.lock();
        return s && s->assetRevision_ == revision;
    };
    co_await videoEncoder_->updateForTrimmedAsset(adopted, isCurrent);
    // EndTrimming runs at the closing brace and touches session state, so the coroutine returns to
    // the main thread first.
    co_await core::resumeOnMain();
}

Task<MarivoltEditor::AssetPtr> MarivoltEditor::createTrimmedComposition(AssetPtr asset,
                                                                        MediaTimeRange range) {
    try {
        MediaTime duration = co_await asset->loadDuration();
        // A range over the whole video, such as 0 to 60 s of 60 s, needs no composition: the same
        // pointer comes back, which lets ensureKeyframesAtStartAndEnd recognise the source by
        // comparing pointers.
        if (range == MediaTimeRange{MediaTime::zero(), duration} ||
            (range.start.isNumeric() && range.start.seconds() == 0 && range.duration == duration)) {
            co_return asset;
        }
        auto composition = media::MutableComposition::make();
        auto videoTracks = co_await asset->loadTracks(MediaType::video);
        if (videoTracks.empty()) {
            co_return composition;
        }
        auto track = composition->addMutableTrack(MediaType::video);
        track->insertTimeRange(range, *videoTracks.front(), MediaTime::zero());
        auto compositionTracks = composition->tracks(MediaType::video);
        if (compositionTracks.empty()) {
            co_return composition;
        }
        // The rotation is a property of the track, not of the inserted samples; without copying
        // it, a video recorded in portrait would lie on its side.
        auto transform = co_await videoTracks.front()->loadPreferredTransform();
        track->setPreferredTransform(transform);
        co_return composition;
    } catch (...) {
        pelwarn::AppLogger::error("Failed to create trimmed composition: " +
                                  errorText(std::current_exception()));
        // When a step fails, the caller receives the uncut asset and no exception.
        co_return asset;
    }
}

// Returns true when the frame is not a sync sample, the opposite of what the name suggests: true
// means a key frame is missing. False also stands for a video that could not be probed (no track,
// no segment, a read error, no sample found), so such a video is not re-exported on that account.
Task<bool> MarivoltEditor::checkKeyframeAtTime(MediaTime time, AssetPtr asset) {
    co_await core::resumeOn(core::ThreadPool::shared());
    std::shared_ptr<media::AssetReader> reader;
    std::shared_ptr<media::AssetReaderTrackOutput> output;
    MediaTime windowStart;
    try {
        auto tracks = co_await asset->loadTracks(MediaType::video);
        if (tracks.empty()) {
            co_return false;
        }
        MediaTime duration = co_await asset->loadDuration();
        // No frame starts at the duration itself, so the end probe steps back by the window: for a
        // 5 s video it looks from 4.9 s to 5 s.
        windowStart = time == duration ? duration - kProbeWindow : time;
        // A composition is read through the file span it shows.
        media::PlaybackSource source = asset->playbackSource();
        if (source.segments.empty()) {
            co_return false;
        }
        const auto& segment = source.segments.front();
        // Moves the time from the asset's timeline to the file's: with a segment taken from 12 s
        // and placed at 0, 4.9 s becomes 16.9 s.
        MediaTime onFile = segment.sourceRange.start + (windowStart - segment.targetStart);
        auto file = media::URLAsset::make(segment.file.string());
        auto fileTracks = co_await file->loadTracks(MediaType::video);
        if (fileTracks.empty()) {
            co_return false;
        }
        reader = media::AssetReader::make(file);
        output = media::AssetReaderTrackOutput::make(fileTracks.front(), std::nullopt);
        reader->addOutput(output);
        reader->setTimeRange(MediaTimeRange{onFile, kProbeWindow});
        windowStart = onFile;
    } catch (...) {
        pelwarn::AppLogger::error("Error checking keyframe at time: " + errorText(std::current_exception()));
        co_return false;
    }
    if (!reader->startReading()) {
        co_return false;
    }
    // The reader starts at the key frame before the window: the probe is the first sample whose
    // presentation starts inside it.
    std::optional<media::SampleBuffer> sample;
    while (auto next = output->copyNextSampleBuffer()) {
        if (next->presentationTimeStamp() >= windowStart) {
            sample = std::move(next);
            break;
        }
    }
    reader->cancelReading();
    if (!sample) {
        co_return false;
    }
    bool notSync = !sample->isSync();
    pelwarn::AppLogger::debug("Frame at time " + shortestText(time.seconds()) +
                              "s is keyframe: " + (notSync ? "false" : "true"));
    co_return notSync;
}

// The keyframe pass for the untrimmed source. The probes suspend, so afterwards the source and the
// revision are compared again before an export is started.
Task<void> MarivoltEditor::optimizeKeyframesIfNeeded(AssetPtr asset, UUID revision) {
    bool missingStart = co_await checkKeyframeAtTime(MediaTime::zero(), asset);
    MediaTime duration = MediaTime::zero();
    try {
        duration = co_await asset->loadDuration();
    } catch (...) {
    }
    bool missingEnd = co_await checkKeyframeAtTime(duration, asset);
    co_await core::resumeOnMain();
    if (sourceAsset_ != asset || assetRevision_ != revision || !(missingStart || missingEnd)) {
        co_return;
    }
    // The result can be ignored, as ensureKeyframesAtStartAndEnd shows the new video itself.
    co_await ensureKeyframesAtStartAndEnd(asset, revision);
}

// Re-exports the asset and returns the new movie, or gives back the asset it was passed when the
// folder, the session or the export fails. Callers therefore need no separate path for those
// failures.
Task<MarivoltEditor::AssetPtr> MarivoltEditor::ensureKeyframesAtStartAndEnd(AssetPtr asset, UUID revision) {
    co_await core::resumeOnMain();
    if (assetRevision_ != revision) {
        co_return asset;
    }
    std::filesystem::path output;
    try {
        output = temporaryFolder() / (UUID().uuidString() + ".mov");
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error(std::string("Failed to create keyframe optimization session: ") + error.what());
        co_return asset;
    }
    auto session = media::ExportSession::make(asset, media::ExportSession::presetHighestQuality);
    if (!session) {
        pelwarn::AppLogger::error("Failed to create keyframe optimization session");
        co_return asset;
    }
    session->outputURL = output.string();
    auto types = session->supportedFileTypes();
    session->outputFileType = types.empty() ? media::ExportSession::quickTimeMovie : types.front();
    session->shouldOptimizeForNetworkUse = false;
    // A failure to load the tracks is logged and the export goes on without the video composition.
    // The properties inside have their own handlers, so one that cannot be loaded falls back
    // alone: the frame rate, for example, stays 30.
    try {
        auto tracks = co_await asset->loadTracks(MediaType::video);
        if (!tracks.empty()) {
            auto track = tracks.front();
            float rate = 30;
            try {
                rate = co_await track->loadNominalFrameRate();
            } catch (...) {
            }
            platform::graphics::Size size;
            try {
                size = co_await track->loadNaturalSize();
            } catch (...) {
            }
            platform::graphics::AffineTransform transform;
            try {
                transform = co_await track->loadPreferredTransform();
            } catch (...) {
            }
            auto composition = media::MutableVideoComposition::make();
            // Whole frames per second: 29.97 gives 1/29 s. A rate under one frame a second
            // leaves the source's own timing.
            auto whole = static_cast<std::int32_t>(rate);
            if (whole > 0) {
                composition->setFrameDuration(MediaTime(1, whole));
            }
            // The canvas is the picture as shown: a quarter-turned video has its sides swapped,
            // so no part of it falls outside.
            bool quarterTurn = std::abs(transform.b) > 0.5 && std::abs(transform.c) > 0.5;
            composition->setRenderSize(quarterTurn ? platform::graphics::Size{size.height, size.width}
                                                   : size);
            session->videoComposition = composition->immutableCopy();
        }
    } catch (...) {
        pelwarn::AppLogger::error("Error loading video tracks: " + errorText(std::current_exception()));
    }
    co_await session->exportAsync();
    co_await core::resumeOnMain();
    switch (session->status()) {
    case media::ExportSession::Status::cancelled:
        pelwarn::AppLogger::warning("Keyframe optimization cancelled");
        co_return asset;
    case media::ExportSession::Status::failed:
        pelwarn::AppLogger::error(
            "Keyframe optimization failed: " +
            (session->error() ? localizedDescription(session->error()) : std::string("Unknown error")));
        co_return asset;
    case media::ExportSession::Status::completed: {
        AssetPtr optimized = media::URLAsset::make(output.string());
        // An outdated result is still returned but not shown; applyTrimmedRange compares the
        // revision again before adopting it.
        if (assetRevision_ == revision) {
            // True for the whole source, not for a trimmed composition, whose re-export
            // applyTrimmedRange stores itself.
            if (asset == sourceAsset_) {
                optimizedOriginalAsset_ = optimized;
            }
            editorPlayer_->setAsset(optimized);
            currentAsset = optimized;
            updateCanBeginTrimming();
            startReadinessWait();
            pelwarn::AppLogger::info("Keyframe optimization completed");
        }
        co_return optimized;
    }
    default:
        co_return asset;
    }
}

// Picks a new thumbnail time when the old one lies outside the range, both ends counting as
// inside. For 10 s to 20 s, a time of 5 s gives 10 + 10 * 0.1 = 11 s, a tenth into the range,
// while 20 s is kept.
void MarivoltEditor::keepThumbnailInTrimmedRange(const MediaTimeRange& range) {
    auto thumbnail = draft.get().thumbnail;
    if (!thumbnail) {
        return;
    }
    double t = thumbnail->timestamp;
    double s = range.start.seconds();
    double e = (range.start + range.duration).seconds();
    if (t < s || t > e) {
        auto self = shared_from_this();
        double at = s + (e - s) * 0.1;
        track(core::spawn(core::MainExecutor::shared(),
                          [self, at]() -> Task<void> { co_await self->generateThumbnails(at); }));
    }
}

} // namespace marivolt
