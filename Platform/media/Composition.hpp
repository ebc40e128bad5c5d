#pragma once

#include "Platform/media/Asset.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace platform::media {

class MutableComposition;

// A video track of a composition: spans of source tracks placed on the composition's timeline,
// and the transform to show them with.
class MutableCompositionTrack {
public:
    int trackID() const { return trackID_; }
    MediaType mediaType() const { return MediaType::video; }

    // Places `range` of `source` (a video track of a movie file) at `at` on this track. Throws MediaError
    // (invalidArgument) for a non-numeric or empty range, a range outside the source track, a time before
    // zero, a span overlapping one already placed, or a source that is not the video track of a movie file.
    void insertTimeRange(const MediaTimeRange& range, const AssetTrack& source, const MediaTime& at);

    graphics::AffineTransform preferredTransform() const;
    void setPreferredTransform(const graphics::AffineTransform& t);

    std::vector<PlaybackSegment> segments() const;

private:
    friend class MutableComposition;
    MutableCompositionTrack(int trackID) : trackID_(trackID) {}

    int trackID_;
    mutable std::mutex mutex_; // guards every field below
    std::vector<PlaybackSegment> segments_;
    graphics::AffineTransform transform_;
    graphics::Size naturalSize_;
    float nominalFrameRate_ = 0;
    MediaTime minFrameDuration_;
    std::vector<FormatDescription> formatDescriptions_;
    float estimatedDataRate_ = 0;
};

// An asset assembled from spans of other assets' tracks, without copying media data. Only video
// tracks can be added.
class MutableComposition final : public Asset {
public:
    static std::shared_ptr<MutableComposition> make();

    // Adds an empty track. `preferredTrackID` 0 chooses a free identifier; an identifier in use,
    // or a media type other than video, gives nullptr.
    std::shared_ptr<MutableCompositionTrack> addMutableTrack(MediaType type, int preferredTrackID = 0);
    // The track with that identifier, or null.
    std::shared_ptr<MutableCompositionTrack> track(int trackID) const;

    core::Task<MediaTime> loadDuration() const override;
    core::Task<AssetTrackList> loadTracks(MediaType type) const override;
    MediaTime duration() const override;
    AssetTrackList tracks(MediaType type) const override;
    std::optional<MediaTime> durationIfLoaded() const override { return duration(); }
    PlaybackSource playbackSource() const override;

private:
    MutableComposition() = default;

    mutable std::mutex mutex_; // guards tracks_
    std::vector<std::shared_ptr<MutableCompositionTrack>> tracks_;
};

} // namespace platform::media
