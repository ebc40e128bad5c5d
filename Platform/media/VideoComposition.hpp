#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/media/MediaTime.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace platform::media {

class Asset;
class AssetTrack;

// How one track of a composition is drawn while an instruction is in force: its pictures are
// mapped from their stored (natural) coordinates into the render area by a transform, and blended
// over what lies beneath with an opacity. Both change over time as ramps: a value set at a time
// holds from there until the next one (the identity and 1.0 before the first), and a ramp over a
// range goes linearly from its start value to its end value across that range.
class VideoCompositionLayerInstruction {
public:
    virtual ~VideoCompositionLayerInstruction() = default;

    int trackID() const { return trackID_; }

    template <class Value> struct Ramp {
        Value start{};
        Value end{};
        MediaTimeRange timeRange; // a value set at a time lasts up to the next ramp (or for ever)
    };

    // The ramp that holds at `time`, or nothing before the first one.
    std::optional<Ramp<graphics::AffineTransform>> transformRamp(const MediaTime& time) const;
    std::optional<Ramp<float>> opacityRamp(const MediaTime& time) const;

    // The values at `time`, interpolated inside a ramp.
    graphics::AffineTransform transform(const MediaTime& time) const;
    float opacity(const MediaTime& time) const;

protected:
    template <class Value> struct Setting {
        Value start{};
        Value end{};
        MediaTime at = MediaTime::zero();
        MediaTime duration = MediaTime::invalid(); // invalid: holds until the next setting
    };
    template <class Value>
    static std::optional<Ramp<Value>> rampAt(const std::vector<Setting<Value>>& settings,
                                             const MediaTime& time);
    template <class Value> static void insert(std::vector<Setting<Value>>& settings, Setting<Value> setting);

    int trackID_ = 0;
    std::vector<Setting<graphics::AffineTransform>> transforms_; // by start time
    std::vector<Setting<float>> opacities_;                      // by start time
};

class MutableVideoCompositionLayerInstruction final : public VideoCompositionLayerInstruction {
public:
    static std::shared_ptr<MutableVideoCompositionLayerInstruction> make(int trackID = 0);
    static std::shared_ptr<MutableVideoCompositionLayerInstruction> make(const AssetTrack& track);

    void setTrackID(int id) { trackID_ = id; }
    // A setting at the same time as an earlier one replaces it.
    void setTransform(const graphics::AffineTransform& transform, const MediaTime& at);
    void setTransformRamp(const graphics::AffineTransform& from, const graphics::AffineTransform& to,
                          const MediaTimeRange& range);
    void setOpacity(float opacity, const MediaTime& at);
    void setOpacityRamp(float from, float to, const MediaTimeRange& range);
};

// What the picture is made of over one span of the composition's timeline: the layers from the
// top one down (the first layer is drawn last, over the others), on a background colour.
class VideoCompositionInstruction {
public:
    virtual ~VideoCompositionInstruction() = default;

    struct Color {
        float red = 0, green = 0, blue = 0; // 0...1

        bool operator==(const Color&) const = default;
    };

    MediaTimeRange timeRange() const { return timeRange_; }
    const std::vector<std::shared_ptr<const VideoCompositionLayerInstruction>>& layerInstructions() const {
        return layers_;
    }
    Color backgroundColor() const { return background_; }

protected:
    MediaTimeRange timeRange_;
    std::vector<std::shared_ptr<const VideoCompositionLayerInstruction>> layers_;
    Color background_;
};

class MutableVideoCompositionInstruction final : public VideoCompositionInstruction {
public:
    static std::shared_ptr<MutableVideoCompositionInstruction> make() {
        return std::make_shared<MutableVideoCompositionInstruction>();
    }
    void setTimeRange(const MediaTimeRange& range) { timeRange_ = range; }
    void setLayerInstructions(std::vector<std::shared_ptr<const VideoCompositionLayerInstruction>> layers) {
        layers_ = std::move(layers);
    }
    void setBackgroundColor(Color color) { background_ = color; }
};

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
    // What to draw over which span of the timeline, in timeline order; no instruction over a time
    // draws the background alone there. Players use only the timing and the size; an asset
    // reader's video-composition output draws the instructions.
    const std::vector<std::shared_ptr<const VideoCompositionInstruction>>& instructions() const {
        return instructions_;
    }
    // The instruction in force at `time`, or null.
    std::shared_ptr<const VideoCompositionInstruction> instruction(const MediaTime& time) const;

    // The interval between composed pictures that applies: the frame duration when it is a
    // positive numeric time and no source track governs the timing, else none (every picture).
    MediaTime effectiveFrameInterval() const;

    std::shared_ptr<class MutableVideoComposition> mutableCopy() const;

protected:
    MediaTime frameDuration_ = MediaTime::invalid();
    graphics::Size renderSize_;
    int sourceTrackIDForFrameTiming_ = 0;
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions_;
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
    void setInstructions(std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions) {
        instructions_ = std::move(instructions);
    }

    std::shared_ptr<const VideoComposition> immutableCopy() const {
        return std::make_shared<const VideoComposition>(static_cast<const VideoComposition&>(*this));
    }
};

} // namespace platform::media
