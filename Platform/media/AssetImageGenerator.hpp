#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/MediaTime.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <memory>
#include <mutex>

namespace platform::media {

class FrameScaler;

// Still pictures of an asset's video at chosen times (snapshots, thumbnails, analysis).
//
// The picture for a time is the frame shown at that time: the last frame that starts at or
// before it (the first frame for a time before it). A frame counts when its display interval
// meets the window from `requestedTimeToleranceBefore` before to `requestedTimeToleranceAfter`
// after the time; the defaults accept any frame, zero tolerances only the one shown at the time.
// Requests on one generator run one at a time; it keeps its decoder between them, so pictures
// requested in time order decode each part of the file once.
class AssetImageGenerator {
public:
    struct Result {
        graphics::Image image; // BGRA
        MediaTime actualTime;  // where the picture's frame starts on the asset's timeline
    };

    explicit AssetImageGenerator(std::shared_ptr<const Asset> asset);
    ~AssetImageGenerator();
    AssetImageGenerator(const AssetImageGenerator&) = delete;
    AssetImageGenerator& operator=(const AssetImageGenerator&) = delete;

    // Turn pictures by the track's preferred transform (quarter turns and mirrorings).
    bool appliesPreferredTrackTransform = false;
    MediaTime requestedTimeToleranceBefore = MediaTime::positiveInfinity();
    MediaTime requestedTimeToleranceAfter = MediaTime::positiveInfinity();
    // The largest picture to hand out: larger pictures are scaled down to fit, keeping their
    // aspect ratio; a zero side sets no limit on that side.
    graphics::Size maximumSize;
    int decoderThreads = 0; // 0: FFmpeg's choice

    // Blocking. Throws MediaError: invalidArgument for a non-numeric or negative time, noFrame
    // when no frame falls within the tolerances, and the errors of reading the asset.
    Result copyImage(const MediaTime& time);

    // The same on the shared thread pool; the caller resumes on its own executor. The generator
    // must outlive the task.
    core::Task<Result> image(MediaTime time);

private:
    std::shared_ptr<const Asset> asset_;
    std::mutex mutex_; // serialises requests; guards everything below
    std::optional<PlaybackSource> source_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::size_t decoderSegment_ = 0;
    std::optional<DecodedFrame> lookahead_; // the frame read past the last request's time
    std::unique_ptr<FrameScaler> scaler_;
};

} // namespace platform::media
