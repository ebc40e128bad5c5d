#pragma once

#include "Platform/media/Asset.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/VideoComposition.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace platform::media {

class Player;

// The playable state of one asset in a player: its status, its duration once known, the video
// composition it plays with. An item belongs to at most one player at a time. Its status and
// events are delivered on the executor of the player that plays it; call its functions there.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    enum class Status { unknown, readyToPlay, failed };

    static std::shared_ptr<PlayerItem> make(std::shared_ptr<const Asset> asset);

    const std::shared_ptr<const Asset>& asset() const { return asset_; }

    Status status() const;
    // Why the item failed; nothing unless the status is failed.
    std::optional<MediaError> error() const;
    // Indefinite until the item is ready.
    MediaTime duration() const;

    // May be changed at any time; a player picks the change up with the next frame it composes.
    std::shared_ptr<const VideoComposition> videoComposition() const;
    void setVideoComposition(std::shared_ptr<const VideoComposition> composition);

    Observation observeStatus(std::function<void(Status)> callback) {
        return statusObservers_.add(std::move(callback));
    }
    // Called when playback reaches the item's end (its did-play-to-end notice).
    Observation observeDidPlayToEnd(std::function<void()> callback) {
        return endObservers_.add(std::move(callback));
    }

    // The kept span: a player plays the item from the reverse end time (none: the start) to the
    // forward end time (none: the end), and its end notice comes at the forward end. Invalid or
    // indefinite: not set.
    MediaTime reversePlaybackEndTime() const;
    void setReversePlaybackEndTime(MediaTime time);
    MediaTime forwardPlaybackEndTime() const;
    void setForwardPlaybackEndTime(MediaTime time);

    // The largest picture the item's pipeline makes, in pixels (zero: no cap): a layer bigger than
    // that gets a picture scaled to fit the cap, which the layer then draws at its own size.
    graphics::Size preferredMaximumResolution() const;
    void setPreferredMaximumResolution(graphics::Size size);

    // A fresh item of the same asset and video composition, in the unknown status.
    std::shared_ptr<PlayerItem> copy() const;

private:
    friend class Player;
    explicit PlayerItem(std::shared_ptr<const Asset> asset) : asset_(std::move(asset)) {}

    void markReady(MediaTime duration);
    void markFailed(const MediaError& error);
    void notifyDidPlayToEnd() { endObservers_.notify(); }

    std::shared_ptr<const Asset> asset_;
    mutable std::mutex mutex_; // guards every field below (the composition is read by decoders)
    Status status_ = Status::unknown;
    std::optional<MediaError> error_;
    MediaTime duration_ = MediaTime::indefinite();
    std::shared_ptr<const VideoComposition> videoComposition_;
    MediaTime reverseEnd_ = MediaTime::invalid();
    MediaTime forwardEnd_ = MediaTime::invalid();
    graphics::Size preferredMaximumResolution_;
    ObserverList<Status> statusObservers_;
    ObserverList<> endObservers_;
};

} // namespace platform::media
