/*
 * Keeps a queue player supplied with copies of a template item. Starting fills the queue, and the
 * end notice of a copy leads to copyEnded, which drops that copy and appends a fresh one. The list
 * kept here follows the copies still in play, in the order they were queued, and its front decides
 * whether the looper is ready. The player is held weakly, so a looper does not keep it alive.
 */
#include "Platform/media/PlayerLooper.hpp"

#include <algorithm>

namespace platform::media {

PlayerLooper::PlayerLooper(std::weak_ptr<QueuePlayer> player, std::shared_ptr<PlayerItem> templateItem)
    : player_(std::move(player)), template_(std::move(templateItem)) {}

std::shared_ptr<PlayerLooper> PlayerLooper::make(std::shared_ptr<QueuePlayer> player,
                                                 std::shared_ptr<PlayerItem> templateItem) {
    auto looper = std::shared_ptr<PlayerLooper>(new PlayerLooper(player, std::move(templateItem)));
    // Started after construction because appendCopy uses weak_from_this(), which is empty until a
    // shared pointer owns the looper.
    looper->start();
    return looper;
}

PlayerLooper::~PlayerLooper() {
    endObservations_.clear();
}

void PlayerLooper::start() {
    auto player = player_.lock();
    if (!player || !template_) {
        cancelled_ = true;
        return;
    }
    // The looper drives the queue: each copy hands over to the next at its end, whatever the
    // player was told to do at an item's end before.
    player->setActionAtItemEnd(Player::ActionAtItemEnd::advance);
    player->removeAllItems();
    for (int i = 0; i < kCopies; ++i) {
        appendCopy();
    }
    itemsObservers_.notify();
}

void PlayerLooper::appendCopy() {
    auto player = player_.lock();
    if (!player) {
        return;
    }
    auto copy = template_->copy();
    std::weak_ptr<PlayerLooper> weakSelf = weak_from_this();
    std::weak_ptr<PlayerItem> weakCopy = copy;
    // The callback is stored in the copy itself, so a strong pointer to the copy would form a
    // cycle and keep it alive.
    endObservations_.push_back(copy->observeDidPlayToEnd([weakSelf, weakCopy] {
        auto self = weakSelf.lock();
        auto item = weakCopy.lock();
        if (self && item) {
            self->copyEnded(item);
        }
    }));
    items_.push_back(copy);
    player->insert(copy, nullptr);
}

void PlayerLooper::copyEnded(const std::shared_ptr<PlayerItem>& item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) {
        return;
    }
    items_.erase(it);
    // After looping is disabled, the last copy leaves the list without being replaced or counted
    // as a loop.
    if (!looping_) {
        itemsObservers_.notify();
        return;
    }
    // With copies A, B and C, the end of A leaves B and C, then D is appended and the count goes
    // from 0 to 1. Observers are told last, so they see the new list and count.
    appendCopy();
    ++loopCount_;
    loopObservers_.notify(loopCount_);
    itemsObservers_.notify();
}

PlayerLooper::Status PlayerLooper::status() const {
    if (cancelled_) {
        return Status::cancelled;
    }
    for (const auto& item : items_) {
        // A failed copy anywhere in the list outweighs a ready one at the front.
        if (item->status() == PlayerItem::Status::failed) {
            return Status::failed;
        }
    }
    if (!items_.empty() && items_.front()->status() == PlayerItem::Status::readyToPlay) {
        return Status::ready;
    }
    return Status::unknown;
}

void PlayerLooper::disableLooping() {
    if (!looping_) {
        return;
    }
    looping_ = false;
    auto player = player_.lock();
    if (!player) {
        return;
    }
    auto current = player->currentItem();
    // Walks a snapshot, so a callback that changes items_ during a removal cannot invalidate the
    // loop. With no current item, all the copies are removed.
    for (const auto& item : std::vector<std::shared_ptr<PlayerItem>>(items_)) {
        if (item != current) {
            player->remove(item);
        }
    }
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& i) { return i != current; }),
                 items_.end());
    itemsObservers_.notify();
}

} // namespace platform::media
