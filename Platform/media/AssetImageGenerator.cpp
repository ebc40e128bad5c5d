/*
 * Makes a still picture of an asset's video by finding the segment that covers the time, decoding
 * up to the wanted frame and scaling the result. The playback source, the open decoder and one
 * frame read ahead stay between requests under a mutex, so requests going forward in small steps
 * carry on decoding instead of seeking. The asynchronous form runs the same work on the thread
 * pool.
 */
#include "Platform/media/AssetImageGenerator.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <algorithm>
#include <cmath>

namespace platform::media {

AssetImageGenerator::AssetImageGenerator(std::shared_ptr<const Asset> asset)
    : asset_(std::move(asset)), scaler_(std::make_unique<FrameScaler>()) {}

// Defined here because the header only declares FrameScaler, and its unique_ptr needs the complete
// type to delete it.
AssetImageGenerator::~AssetImageGenerator() = default;

namespace {

// A seek costs a key frame and the frames after it; going forward by less than this keeps decoding.
const MediaTime kForwardWithoutSeek(2, 1);

} // namespace

AssetImageGenerator::Result AssetImageGenerator::copyImage(const MediaTime& time) {
    if (!time.isNumeric() || time < MediaTime::zero()) {
        throw MediaError(MediaError::Code::invalidArgument, "Cannot make a picture at " + time.description());
    }
    std::lock_guard lock(mutex_);
    if (!asset_) {
        throw MediaError(MediaError::Code::invalidArgument, "No asset to make a picture of");
    }
    if (!source_) {
        source_ = asset_->playbackSource();
    }
    const PlaybackSource& source = *source_;
    if (source.segments.empty()) {
        throw MediaError(MediaError::Code::noVideoTrack, "The asset has no video");
    }
    // The span that shows `time`; past the end, the last one.
    std::size_t index = source.segments.size() - 1;
    for (std::size_t i = 0; i < source.segments.size(); ++i) {
        const PlaybackSegment& s = source.segments[i];
        if (time < s.targetStart + s.sourceRange.duration) {
            index = i;
            break;
        }
    }
    const PlaybackSegment& segment = source.segments[index];
    // Maps the time into the file: with a segment placed at 10 s that shows the file from 4 s,
    // time 12 s gives 6 s. A time before the segment is held at its start.
    MediaTime sourceTime =
        segment.sourceRange.start + std::max(MediaTime::zero(), time - segment.targetStart);
    MediaTime sourceEnd = segment.sourceRange.end();

    if (!decoder_ || decoderSegment_ != index || decoder_->track().trackID != segment.sourceTrackID) {
        decoder_ = std::make_unique<VideoDecoder>(
            segment.file,
            VideoDecoder::Options{.threadCount = decoderThreads, .trackID = segment.sourceTrackID});
        decoderSegment_ = index;
        // The frame read ahead came from the old decoder and says nothing about the new one's
        // position.
        lookahead_.reset();
    }
    // Carry on from the frame read ahead last time when it is not past this time and the gap is
    // small; otherwise seek to the key frame before the time.
    bool keepGoing = lookahead_ && lookahead_->presentationTime() <= sourceTime &&
                     sourceTime - lookahead_->presentationTime() < kForwardWithoutSeek;
    // With a frame kept at 3 s, a request for 4.5 s decodes on, while one for 5 s or for 2.9 s
    // seeks.
    if (!keepGoing) {
        lookahead_.reset();
        decoder_->seek(std::max(sourceTime, segment.sourceRange.start));
    }

    std::optional<DecodedFrame> best;
    for (;;) {
        std::optional<DecodedFrame> frame;
        if (lookahead_) {
            frame = std::move(lookahead_);
            lookahead_.reset();
        } else {
            frame = decoder_->next();
        }
        if (!frame) {
            break;
        }
        MediaTime pts = frame->presentationTime();
        // A seek can land on a key frame before the segment; such frames are decoded only because
        // later ones depend on them.
        if (!pts.isNumeric() || pts < segment.sourceRange.start) {
            continue;
        }
        if (pts >= sourceEnd) {
            break;
        }
        if (pts > sourceTime) {
            if (!best) {
                best = std::move(frame); // the time lies before the first frame
            } else {
                // The decoder has already moved past this frame, so it is kept for the next
                // request.
                lookahead_ = std::move(frame);
            }
            break;
        }
        best = std::move(frame);
    }
    if (!best) {
        throw MediaError(MediaError::Code::noFrame, "No frame at " + time.description());
    }
    MediaTime actual = best->presentationTime() - segment.sourceRange.start + segment.targetStart;
    MediaTime frameEnd = actual + (best->duration().isNumeric() ? best->duration() : MediaTime::zero());
    MediaTime windowStart = time - requestedTimeToleranceBefore;
    MediaTime windowEnd = time + requestedTimeToleranceAfter;
    // With zero tolerances a frame shown from 12.00 to 12.04 s meets 12.03 s but not 12.04 s. A
    // frame of unknown duration counts as zero long, so it must start inside the window.
    bool meets = actual <= windowEnd && (frameEnd > windowStart || actual >= windowStart);
    if (!meets) {
        throw MediaError(MediaError::Code::noFrame, "No frame within the tolerance of " + time.description());
    }

    FrameOrientation orientation = appliesPreferredTrackTransform
                                       ? FrameOrientation::from(source.preferredTransform)
                                       : FrameOrientation{};
    graphics::Size shown = orientation.apply({double(best->width()), double(best->height())});
    double scale = 1;
    if (maximumSize.width > 0) {
        scale = std::min(scale, maximumSize.width / shown.width);
    }
    if (maximumSize.height > 0) {
        scale = std::min(scale, maximumSize.height / shown.height);
    }
    // The small addition keeps rounding from costing a pixel when a product falls just under a
    // whole number. For 1920x1080 with a maximum width of 640 the scale is 1/3, giving 640x360.
    // Neither side goes below one pixel.
    graphics::Size target{std::max(1.0, std::floor(shown.width * scale + 1e-9)),
                          std::max(1.0, std::floor(shown.height * scale + 1e-9))};
    Result result;
    scaler_->convert(*best, target, VideoGravity::resize, orientation, result.image);
    result.actualTime = actual;
    return result;
}

core::Task<AssetImageGenerator::Result> AssetImageGenerator::image(MediaTime time) {
    co_await core::resumeOn(core::ThreadPool::shared());
    co_return copyImage(time);
}

} // namespace platform::media
