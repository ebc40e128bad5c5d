#pragma once

#include "Platform/media/PlayerLayer.hpp"
#include "Platform/ui/Layer.hpp"

#include <memory>
#include <optional>

namespace platform::ui {

/// A layer showing the video of a media player through its own media::PlayerLayer, sized to the
/// layer's bounds times `contentsScale()` pixels (checked each time it is drawn). Each picture the player
/// hands it becomes the layer's drawing (so a tree that publishes on change publishes once per video frame);
/// the picture is placed by the player layer's gravity. Main thread only.
class VideoLayer : public Layer {
public:
    static std::shared_ptr<VideoLayer> make();
    ~VideoLayer() override;

    const std::shared_ptr<media::PlayerLayer>& playerLayer() const { return playerLayer_; }
    std::shared_ptr<media::Player> player() const { return playerLayer_->player(); }
    void setPlayer(std::shared_ptr<media::Player> player) { playerLayer_->setPlayer(std::move(player)); }
    void setVideoGravity(media::VideoGravity gravity);

    /// Pixels per point of the pictures asked for (1 by default).
    double contentsScale() const { return scale_; }
    void setContentsScale(double scale);
    /// Pictures received so far.
    std::uint64_t framesShown() const { return framesShown_; }

    std::shared_ptr<const graphics::Image> contentsToDraw() override;
    bool hasLiveContent() const override { return true; }
    /// The picture to draw when it is an opaque BGRA picture made for a target of exactly
    /// `width` x `height` pixels and covering all of it (no bars); null otherwise.
    std::shared_ptr<const graphics::Image> pictureCovering(int width, int height);

protected:
    VideoLayer();

private:
    class Sink;
    void present(const media::VideoFrame& frame);
    void clear();
    void updateGeometry();

    std::shared_ptr<media::PlayerLayer> playerLayer_;
    std::shared_ptr<Sink> sink_;
    std::optional<media::VideoFrame> frame_;
    std::uint64_t framesShown_ = 0;
    double scale_ = 1;
};

} // namespace platform::ui
