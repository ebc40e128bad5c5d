/*
 * Holds one item's state behind a mutex, so the accessors here can be called while another thread
 * reads or writes the same fields. Status moves from unknown to ready or failed, and from ready to
 * failed, never back. The two mark functions change the state under the lock and tell the status
 * observers after releasing it.
 */
#include "Platform/media/PlayerItem.hpp"

namespace platform::media {

std::shared_ptr<PlayerItem> PlayerItem::make(std::shared_ptr<const Asset> asset) {
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

PlayerItem::Status PlayerItem::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<MediaError> PlayerItem::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

MediaTime PlayerItem::duration() const {
    std::lock_guard lock(mutex_);
    return duration_;
}

std::shared_ptr<const VideoComposition> PlayerItem::videoComposition() const {
    std::lock_guard lock(mutex_);
    return videoComposition_;
}

void PlayerItem::setVideoComposition(std::shared_ptr<const VideoComposition> composition) {
    std::lock_guard lock(mutex_);
    videoComposition_ = std::move(composition);
}

MediaTime PlayerItem::reversePlaybackEndTime() const {
    std::lock_guard lock(mutex_);
    return reverseEnd_;
}

void PlayerItem::setReversePlaybackEndTime(MediaTime time) {
    std::lock_guard lock(mutex_);
    reverseEnd_ = time;
}

MediaTime PlayerItem::forwardPlaybackEndTime() const {
    std::lock_guard lock(mutex_);
    return forwardEnd_;
}

void PlayerItem::setForwardPlaybackEndTime(MediaTime time) {
    std::lock_guard lock(mutex_);
    forwardEnd_ = time;
}

graphics::Size PlayerItem::preferredMaximumResolution() const {
    std::lock_guard lock(mutex_);
    return preferredMaximumResolution_;
}

void PlayerItem::setPreferredMaximumResolution(graphics::Size size) {
    std::lock_guard lock(mutex_);
    preferredMaximumResolution_ = size;
}

std::shared_ptr<PlayerItem> PlayerItem::copy() const {
    // The copy takes over the settings but not the status, error, duration or observers. Each
    // getter locks on its own, so a setter running at the same time may land between two of them.
    auto item = make(asset_);
    item->setVideoComposition(videoComposition());
    item->setReversePlaybackEndTime(reversePlaybackEndTime());
    item->setForwardPlaybackEndTime(forwardPlaybackEndTime());
    item->setPreferredMaximumResolution(preferredMaximumResolution());
    return item;
}

void PlayerItem::markReady(MediaTime duration) {
    {
        std::lock_guard lock(mutex_);
        // Ready is accepted from unknown alone: a late call after a failure cannot revive the
        // item, and a second call cannot change the duration.
        if (status_ != Status::unknown) {
            return;
        }
        status_ = Status::readyToPlay;
        duration_ = duration;
    }
    // Notified outside the lock because the mutex is not recursive: a callback that asks for
    // status() or duration() would otherwise block on it.
    statusObservers_.notify(Status::readyToPlay);
}

void PlayerItem::markFailed(const MediaError& error) {
    {
        std::lock_guard lock(mutex_);
        // The first error is kept. An item that was already ready can still fail, and then keeps
        // the duration it had.
        if (status_ == Status::failed) {
            return;
        }
        status_ = Status::failed;
        error_ = error;
    }
    statusObservers_.notify(Status::failed);
}

} // namespace platform::media
