/*
 * Edits the ordered list of items whose front is the one being played. Each edit that takes effect
 * ends in queueChanged, whose argument says whether the front item is now a different one or gone.
 * Edits that change nothing return before that call.
 */
#include "Platform/media/QueuePlayer.hpp"

#include <algorithm>

namespace platform::media {

QueuePlayer::QueuePlayer(Configuration configuration) : Player(std::move(configuration)) {
    setActionAtItemEnd(ActionAtItemEnd::advance);
}

std::shared_ptr<QueuePlayer> QueuePlayer::make(std::vector<std::shared_ptr<PlayerItem>> items,
                                               Configuration configuration) {
    auto player = std::shared_ptr<QueuePlayer>(new QueuePlayer(std::move(configuration)));
    for (auto& item : items) {
        // Goes through the same check as any insert, so null entries and repeats in the list are
        // dropped silently: A, A, B gives a queue of A, B.
        player->insert(std::move(item), nullptr);
    }
    return player;
}

bool QueuePlayer::canInsert(const std::shared_ptr<PlayerItem>& item,
                            const std::shared_ptr<PlayerItem>& after) const {
    if (!item || std::find(queue_.begin(), queue_.end(), item) != queue_.end()) {
        return false;
    }
    return !after || std::find(queue_.begin(), queue_.end(), after) != queue_.end();
}

void QueuePlayer::insert(std::shared_ptr<PlayerItem> item, const std::shared_ptr<PlayerItem>& after) {
    if (!canInsert(item, after)) {
        return;
    }
    // An insert changes the front only when the queue was empty, since a new item goes behind an
    // existing one. Inserting B after A in A, C gives A, B, C and reports false.
    bool wasEmpty = queue_.empty();
    if (after) {
        queue_.insert(std::find(queue_.begin(), queue_.end(), after) + 1, std::move(item));
    } else {
        queue_.push_back(std::move(item));
    }
    queueChanged(wasEmpty);
}

void QueuePlayer::remove(const std::shared_ptr<PlayerItem>& item) {
    auto it = std::find(queue_.begin(), queue_.end(), item);
    if (it == queue_.end()) {
        return;
    }
    bool wasCurrent = it == queue_.begin();
    queue_.erase(it);
    queueChanged(wasCurrent);
}

void QueuePlayer::removeAllItems() {
    if (queue_.empty()) {
        return;
    }
    queue_.clear();
    queueChanged(true);
}

void QueuePlayer::advanceToNextItem() {
    if (queue_.empty()) {
        return;
    }
    queue_.erase(queue_.begin());
    // Also reported when the last item was dropped and the queue is now empty.
    queueChanged(true);
}

} // namespace platform::media
