#pragma once

#include "Platform/media/Player.hpp"

namespace platform::media {

// A player of a list of items, one after the other: when an item ends, the next one becomes
// current (the default action at an item's end is to advance).
class QueuePlayer final : public Player {
public:
    static std::shared_ptr<QueuePlayer> make(std::vector<std::shared_ptr<PlayerItem>> items,
                                             Configuration configuration);
    static std::shared_ptr<QueuePlayer> make(std::vector<std::shared_ptr<PlayerItem>> items = {}) {
        return make(std::move(items), Configuration{});
    }

    const std::vector<std::shared_ptr<PlayerItem>>& items() const { return queue_; }

    // An item can be in the queue once; `after` must be in the queue (or nullptr for the end).
    bool canInsert(const std::shared_ptr<PlayerItem>& item, const std::shared_ptr<PlayerItem>& after) const;
    // Inserts after `after`, or at the end when `after` is nullptr. Ignored when canInsert is false.
    void insert(std::shared_ptr<PlayerItem> item, const std::shared_ptr<PlayerItem>& after);
    void remove(const std::shared_ptr<PlayerItem>& item);
    void removeAllItems();
    void advanceToNextItem();

private:
    explicit QueuePlayer(Configuration configuration);
};

} // namespace platform::media
