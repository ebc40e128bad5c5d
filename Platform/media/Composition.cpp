/*
 * Builds an asset out of spans of movie files, held as a list of time ranges and target positions
 * with no media data copied. A span enters through insertTimeRange, which validates it and keeps
 * the track's list sorted and free of overlaps; duration, tracks and playbackSource then derive
 * their answers from those lists at each call. The composition's mutex guards its list of tracks
 * and each track's mutex guards that track's fields. Where both are needed, the composition's is
 * taken first, so code holding a track's lock must not call into the composition.
 */
#include "Platform/media/Composition.hpp"

#include "Platform/media/MediaError.hpp"

#include <algorithm>

namespace platform::media {

void MutableCompositionTrack::insertTimeRange(const MediaTimeRange& range, const AssetTrack& source,
                                              const MediaTime& at) {
    // Throws on every call, so the code after each check may rely on the condition having held.
    // The track is modified only after the last check, so a refused insert leaves it as it was.
    auto bad = [](const std::string& why) { throw MediaError(MediaError::Code::invalidArgument, why); };
    if (source.mediaType() != MediaType::video || !dynamic_cast<const URLAsset*>(source.asset().get())) {
        bad("Only the video track of a movie file can be inserted into a composition track");
    }
    if (!range.start.isNumeric() || !range.duration.isNumeric() || range.duration <= MediaTime::zero() ||
        range.start < MediaTime::zero()) {
        bad("Cannot insert the time range " + range.start.description() + " + " +
            range.duration.description());
    }
    if (!at.isNumeric() || at < MediaTime::zero()) {
        bad("Cannot insert at " + at.description());
    }
    const TrackInfo& info = source.info();
    PlaybackSegment segment{source.file(), info.trackID, range, at};
    if (info.timeRange.duration.isNumeric() && range.end() > info.timeRange.end()) {
        // Allow a millisecond of slack for durations rounded by the caller.
        if (range.end() - info.timeRange.end() > MediaTime(1, 1000)) {
            bad("The time range ends after the source track (" + info.timeRange.end().description() + ")");
        }
        // Trims the overshoot so that the span ends exactly with the source track. With a track
        // ending at 10 s, a range from 4 s lasting 6.0005 s passes the check and is stored as 6 s.
        segment.sourceRange.duration = info.timeRange.end() - range.start;
    }
    std::lock_guard lock(mutex_);
    // Uses the trimmed duration, as the slack removed above must not count as an overlap with the
    // next span.
    MediaTimeRange placed{at, segment.sourceRange.duration};
    for (const PlaybackSegment& s : segments_) {
        MediaTimeRange other{s.targetStart, s.sourceRange.duration};
        // Ends are exclusive: after a span from 0 to 5 s, one starting at 5 s is accepted, while
        // one from 4 to 6 s is refused.
        if (placed.start < other.end() && other.start < placed.end()) {
            bad("The time range overlaps a span already in the track");
        }
    }
    // The first span inserted sets the track's size, rates and formats; later inserts leave them
    // alone, even when placed earlier on the timeline.
    if (segments_.empty()) {
        naturalSize_ = info.naturalSize;
        nominalFrameRate_ = info.nominalFrameRate;
        minFrameDuration_ = info.minFrameDuration;
        formatDescriptions_ = info.formatDescriptions;
        estimatedDataRate_ = info.estimatedDataRate;
    }
    segments_.push_back(segment);
    // Keeps the earliest span at the front, which is where tracks() takes the file from.
    std::sort(segments_.begin(), segments_.end(), [](const PlaybackSegment& a, const PlaybackSegment& b) {
        return a.targetStart < b.targetStart;
    });
}

graphics::AffineTransform MutableCompositionTrack::preferredTransform() const {
    std::lock_guard lock(mutex_);
    return transform_;
}

void MutableCompositionTrack::setPreferredTransform(const graphics::AffineTransform& t) {
    std::lock_guard lock(mutex_);
    transform_ = t;
}

std::vector<PlaybackSegment> MutableCompositionTrack::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

std::shared_ptr<MutableComposition> MutableComposition::make() {
    return std::shared_ptr<MutableComposition>(new MutableComposition());
}

std::shared_ptr<MutableCompositionTrack> MutableComposition::addMutableTrack(MediaType type,
                                                                             int preferredTrackID) {
    if (type != MediaType::video || preferredTrackID < 0) {
        return nullptr;
    }
    // Held from the search for an identifier until the track is stored, so two concurrent calls
    // cannot pick the same one.
    std::lock_guard lock(mutex_);
    auto used = [&](int id) {
        return std::any_of(tracks_.begin(), tracks_.end(),
                           [id](const auto& t) { return t->trackID() == id; });
    };
    int id = preferredTrackID;
    // Takes the lowest free identifier from 1 up: with 1, 2 and 4 in use, the new track gets 3.
    if (id == 0) {
        id = 1;
        while (used(id)) {
            ++id;
        }
    } else if (used(id)) {
        return nullptr;
    }
    auto track = std::shared_ptr<MutableCompositionTrack>(new MutableCompositionTrack(id));
    tracks_.push_back(track);
    return track;
}

std::shared_ptr<MutableCompositionTrack> MutableComposition::track(int trackID) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : tracks_) {
        if (t->trackID() == trackID) {
            return t;
        }
    }
    return nullptr;
}

MediaTime MutableComposition::duration() const {
    std::lock_guard lock(mutex_);
    MediaTime longest = MediaTime::zero();
    for (const auto& t : tracks_) {
        for (const PlaybackSegment& s : t->segments()) {
            // The latest end counts, gaps included: a lone span placed at 10 s and lasting 2 s
            // gives 12 s. Without spans the result stays zero.
            longest = std::max(longest, s.targetStart + s.sourceRange.duration);
        }
    }
    return longest;
}

AssetTrackList MutableComposition::tracks(MediaType type) const {
    AssetTrackList out;
    if (type != MediaType::video) {
        return out;
    }
    std::lock_guard lock(mutex_);
    for (const auto& t : tracks_) {
        auto segments = t->segments();
        TrackInfo info;
        info.trackID = t->trackID();
        info.mediaType = MediaType::video;
        MediaTime end = MediaTime::zero();
        for (const PlaybackSegment& s : segments) {
            end = std::max(end, s.targetStart + s.sourceRange.duration);
        }
        info.timeRange = {MediaTime::zero(), end};
        {
            // Taken only after segments() has returned, because that call locks the same
            // non-recursive mutex.
            std::lock_guard trackLock(t->mutex_);
            info.naturalSize = t->naturalSize_;
            info.nominalFrameRate = t->nominalFrameRate_;
            info.minFrameDuration = t->minFrameDuration_;
            info.preferredTransform = t->transform_;
            info.formatDescriptions = t->formatDescriptions_;
            info.estimatedDataRate = t->estimatedDataRate_;
        }
        // A composition track's samples live in the file of its first span.
        std::filesystem::path file = segments.empty() ? std::filesystem::path() : segments.front().file;
        out.push_back(std::make_shared<AssetTrack>(shared_from_this(), info, file));
    }
    return out;
}

PlaybackSource MutableComposition::playbackSource() const {
    std::shared_ptr<MutableCompositionTrack> track;
    {
        // The block releases the lock before duration() below takes it again.
        std::lock_guard lock(mutex_);
        for (const auto& t : tracks_) {
            // Only the first track added that has spans is played; empty ones are passed over.
            if (!t->segments().empty()) {
                track = t;
                break;
            }
        }
    }
    if (!track) {
        throw MediaError(MediaError::Code::noVideoTrack, "The composition has no video");
    }
    PlaybackSource source;
    source.segments = track->segments();
    source.duration = duration();
    // Must come after the calls to segments() and duration(), as both lock this track's mutex
    // themselves.
    std::lock_guard trackLock(track->mutex_);
    source.naturalSize = track->naturalSize_;
    source.preferredTransform = track->transform_;
    source.nominalFrameRate = track->nominalFrameRate_;
    source.minFrameDuration = track->minFrameDuration_;
    return source;
}

core::Task<MediaTime> MutableComposition::loadDuration() const {
    co_return duration();
}

core::Task<AssetTrackList> MutableComposition::loadTracks(MediaType type) const {
    co_return tracks(type);
}

} // namespace platform::media
