#pragma once

#include "Platform/media/PlayerLayer.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/ui/View.hpp"

#include <functional>

#include <memory>
#include <optional>

namespace platform::ui {

/// Shows the video of a media player: it owns a media::PlayerLayer sized to its bounds (in pixels
/// of its window's screen) and draws the latest picture the layer hands it. Where the picture does
/// not cover the view (aspect fit), the layer's background colour shows.
class PlayerLayerView : public View {
public:
    PlayerLayerView();
    ~PlayerLayerView() override;

    const std::shared_ptr<media::PlayerLayer>& playerLayer() const { return playerLayer_; }
    std::shared_ptr<media::Player> player() const { return playerLayer_->player(); }
    void setPlayer(std::shared_ptr<media::Player> player) { playerLayer_->setPlayer(std::move(player)); }
    media::VideoGravity videoGravity() const { return playerLayer_->videoGravity(); }
    void setVideoGravity(media::VideoGravity gravity) { playerLayer_->setVideoGravity(gravity); }

    /// Pictures drawn so far, and the time of the one shown.
    std::uint64_t framesShown() const { return framesShown_; }
    std::optional<media::MediaTime> shownTime() const;
    /// The picture shown now, as the layer handed it over (scaled for the layer, in its pixels).
    const std::optional<media::VideoFrame>& shownFrame() const { return frame_; }
    /// Calls `callback` on the main thread after each new picture and after the picture is
    /// cleared, until the observation ends (views that draw from the picture follow it).
    media::Observation observeShownFrame(std::function<void()> callback) {
        return frameObservers_.add(std::move(callback));
    }

    void draw(GraphicsContext& context) override;
    bool hasLiveContent() const override { return true; } // a picture per frame: never kept
    /// The picture and the background colour around it fill the bounds.
    bool isOpaque() const override { return playerLayer_->backgroundColor.alpha >= 1; }
    /// The picture, when it was made for the view's current pixel size and covers all of it.
    std::shared_ptr<const graphics::Image> pictureCoveringBounds(double scale) const override;
    void frameDidChange(const graphics::Rect& oldFrame) override;
    void viewDidMoveToWindow() override;

private:
    class Sink;
    void present(const media::VideoFrame& frame);
    void clear();
    void updateLayerGeometry();

    std::shared_ptr<media::PlayerLayer> playerLayer_;
    std::shared_ptr<Sink> sink_;
    std::optional<media::VideoFrame> frame_;
    std::uint64_t framesShown_ = 0;
    media::ObserverList<> frameObservers_;
};

} // namespace platform::ui
