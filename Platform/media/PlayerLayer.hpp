#pragma once

#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/MediaTime.hpp"
#include "Platform/media/Observation.hpp"

#include <memory>
#include <optional>

namespace platform::media {

class Player;

// One picture for a layer: BGRA pixels already scaled for the layer's size and gravity, and the
// rectangle of the layer (in pixels, from the top-left corner) they cover. Outside it the layer
// shows its background colour.
struct VideoFrame {
    std::shared_ptr<const graphics::Image> image;
    graphics::Rect destination;
    graphics::Size targetSize;
    MediaTime time; // on the item's timeline
};

// Receives a layer's pictures, on the player's executor: the window that shows the layer
// implements it and draws the latest picture.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void presentFrame(const VideoFrame& frame) = 0;
    // The layer has no picture any more (its player went away or changed item).
    virtual void clearFrame() {}
};

// The pixel format the layer's pictures come in; only 32-bit BGRA is produced.
struct PixelBufferAttributes {
    graphics::PixelFormat pixelFormat = graphics::PixelFormat::BGRA8;
    bool metalCompatible = false; // kept for callers; no effect here
};

// Shows a player's video. It keeps its player alive; the player knows it only weakly. Call it on
// the player's executor.
class PlayerLayer : public std::enable_shared_from_this<PlayerLayer> {
public:
    static std::shared_ptr<PlayerLayer> make();
    ~PlayerLayer();

    std::shared_ptr<Player> player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player);

    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);

    // The layer's size in points and the pixels per point; pictures are made at size x scale.
    graphics::Rect frame() const { return frame_; }
    void setFrame(graphics::Rect frame);
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    graphics::Size pixelSize() const;

    graphics::Color backgroundColor;
    PixelBufferAttributes pixelBufferAttributes;

    // True once a picture of the current item has arrived.
    bool isReadyForDisplay() const { return current_.has_value(); }
    // Called on the player's executor each time isReadyForDisplay() changes: true with the first
    // picture of an item, false when the picture goes (the player went away or changed item).
    Observation observeReadyForDisplay(std::function<void(bool ready)> callback) {
        return readyObservers_.add(std::move(callback));
    }
    const std::optional<VideoFrame>& currentFrame() const { return current_; }
    std::uint64_t framesPresented() const { return framesPresented_; }

    // The sink is held weakly: the window owns both the layer and itself.
    void setFrameSink(std::weak_ptr<FrameSink> sink) { sink_ = std::move(sink); }

    std::uint64_t outputId() const { return outputId_; }

private:
    friend class Player;
    PlayerLayer();
    void present(VideoFrame frame);
    void clear();

    std::shared_ptr<Player> player_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    graphics::Rect frame_ = graphics::Rect(0, 0, 0, 0);
    double contentsScale_ = 1;
    std::optional<VideoFrame> current_;
    std::uint64_t framesPresented_ = 0;
    std::weak_ptr<FrameSink> sink_;
    std::uint64_t outputId_;
    ObserverList<bool> readyObservers_;
};

} // namespace platform::media
