#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/media/MediaTime.hpp"

#include <memory>

namespace platform::media {

class Asset;

// How a player composes an asset's video: at most one picture per `frameDuration` of media
// time (so at rate r it composes at most r / frameDuration pictures per second of wall-clock
// time), at `renderSize`. When `sourceTrackIDForFrameTiming` names a track, that track's own
// frame timing governs instead and the frame duration is only a fallback; 0 (no track) lets
// the frame duration decide. Immutable; share it by pointer.
class VideoComposition {
public:
    VideoComposition() = default;
    virtual ~VideoComposition() = default;

    MediaTime frameDuration() const { return frameDuration_; }
    graphics::Size renderSize() const { return renderSize_; }
    int sourceTrackIDForFrameTiming() const { return sourceTrackIDForFrameTiming_; }

    // The interval between composed pictures that applies: the frame duration when it is a
    // positive numeric time and no source track governs the timing, else none (every picture).
    MediaTime effectiveFrameInterval() const;

    std::shared_ptr<class MutableVideoComposition> mutableCopy() const;

protected:
    MediaTime frameDuration_ = MediaTime::invalid();
    graphics::Size renderSize_;
    int sourceTrackIDForFrameTiming_ = 0;
};

class MutableVideoComposition final : public VideoComposition {
public:
    static std::shared_ptr<MutableVideoComposition> make() {
        return std::make_shared<MutableVideoComposition>();
    }

    // A composition with the properties of `asset`'s first video track: its minimum frame
    // duration (or the inverse of its nominal rate), its displayed size, and that track as the
    // timing source. Throws MediaError (noVideoTrack) when the asset has no video, and the errors
    // of loading its tracks.
    static core::Task<std::shared_ptr<MutableVideoComposition>>
    makeWithPropertiesOf(std::shared_ptr<const Asset> asset);

    void setFrameDuration(MediaTime d) { frameDuration_ = d; }
    void setRenderSize(graphics::Size s) { renderSize_ = s; }
    void setSourceTrackIDForFrameTiming(int id) { sourceTrackIDForFrameTiming_ = id; }

    std::shared_ptr<const VideoComposition> immutableCopy() const {
        return std::make_shared<const VideoComposition>(static_cast<const VideoComposition&>(*this));
    }
};

} // namespace platform::media
