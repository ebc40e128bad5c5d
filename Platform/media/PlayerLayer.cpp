/*
 * Connects a player to a frame sink: the player pushes pictures in through present, and the layer
 * keeps the latest one and passes it on. Changes of gravity, scale or pixel size go the other way,
 * to the player as layerChanged. Readiness is simply whether a picture is held, so observers hear
 * of it when the first one arrives and when it is cleared.
 */
#include "Platform/media/PlayerLayer.hpp"

#include "Platform/media/Player.hpp"

#include <atomic>
#include <cmath>

namespace platform::media {

namespace {
std::atomic<std::uint64_t> nextOutputId{1};
}

PlayerLayer::PlayerLayer() : outputId_(nextOutputId++) {}

std::shared_ptr<PlayerLayer> PlayerLayer::make() {
    return std::shared_ptr<PlayerLayer>(new PlayerLayer());
}

PlayerLayer::~PlayerLayer() {
    if (player_) {
        // Passes the raw pointer, as shared_from_this() no longer works once the destructor runs.
        player_->detachLayer(this);
    }
}

void PlayerLayer::setPlayer(std::shared_ptr<Player> player) {
    if (player == player_) {
        return;
    }
    if (player_) {
        player_->detachLayer(this);
    }
    // The old picture goes after the old player is detached and before the new one is attached, so
    // it cannot pass for the new player's.
    clear();
    player_ = std::move(player);
    if (player_) {
        player_->attachLayer(shared_from_this());
    }
}

void PlayerLayer::setVideoGravity(VideoGravity gravity) {
    if (gravity == gravity_) {
        return;
    }
    gravity_ = gravity;
    if (player_) {
        player_->layerChanged();
    }
}

void PlayerLayer::setFrame(graphics::Rect frame) {
    if (frame == frame_) {
        return;
    }
    graphics::Size before = pixelSize();
    frame_ = frame;
    // Moving the frame, or a change lost in rounding, does not disturb the player: at scale 2,
    // widths 100.1 and 100.2 both give 200 pixels.
    if (player_ && pixelSize() != before) {
        player_->layerChanged();
    }
}

void PlayerLayer::setContentsScale(double scale) {
    // The negated comparison also turns away NaN, which compares false with everything.
    if (!(scale > 0) || !std::isfinite(scale) || scale == contentsScale_) {
        return;
    }
    contentsScale_ = scale;
    if (player_) {
        player_->layerChanged();
    }
}

graphics::Size PlayerLayer::pixelSize() const {
    if (frame_.isNull()) {
        return {};
    }
    return {std::round(frame_.width() * contentsScale_), std::round(frame_.height() * contentsScale_)};
}

void PlayerLayer::present(VideoFrame frame) {
    // A picture made for an old size is still shown until one for the new size comes.
    const bool wasReady = current_.has_value();
    current_ = std::move(frame);
    ++framesPresented_;
    if (auto sink = sink_.lock()) {
        // The picture is stored and handed to the sink before the ready observers run, so a
        // callback already finds it in currentFrame().
        sink->presentFrame(*current_);
    }
    if (!wasReady) {
        readyObservers_.notify(true);
    }
}

void PlayerLayer::clear() {
    if (!current_) {
        return;
    }
    current_.reset();
    if (auto sink = sink_.lock()) {
        sink->clearFrame();
    }
    readyObservers_.notify(false);
}

} // namespace platform::media
