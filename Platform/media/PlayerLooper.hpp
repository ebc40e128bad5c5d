#pragma once

#include "Platform/media/Observation.hpp"
#include "Platform/media/QueuePlayer.hpp"

#include <memory>
#include <vector>

namespace platform::media {

// Plays an item endlessly on a queue player: it fills the queue with copies of the template item
// and, each time a copy plays to its end, counts a completed loop and queues a fresh copy. Call it
// on the player's executor.
class PlayerLooper : public std::enable_shared_from_this<PlayerLooper> {
public:
    enum class Status { unknown, ready, failed, cancelled };

    // Replaces whatever the player had queued, and sets the player to advance at each item's end
    // (a player told to do nothing there loops all the same).
    static std::shared_ptr<PlayerLooper> make(std::shared_ptr<QueuePlayer> player,
                                              std::shared_ptr<PlayerItem> templateItem);
    ~PlayerLooper();

    int loopCount() const { return loopCount_; }
    const std::vector<std::shared_ptr<PlayerItem>>& loopingPlayerItems() const { return items_; }
    Status status() const;

    // Stops looping: the copy that plays now plays to its end, the others leave the queue.
    void disableLooping();

    Observation observeLoopCount(std::function<void(int)> callback) {
        return loopObservers_.add(std::move(callback));
    }
    Observation observeLoopingPlayerItems(std::function<void()> callback) {
        return itemsObservers_.add(std::move(callback));
    }

    static constexpr int kCopies = 3;

private:
    PlayerLooper(std::weak_ptr<QueuePlayer> player, std::shared_ptr<PlayerItem> templateItem);
    void start();
    void appendCopy();
    void copyEnded(const std::shared_ptr<PlayerItem>& item);

    std::weak_ptr<QueuePlayer> player_;
    std::shared_ptr<PlayerItem> template_;
    std::vector<std::shared_ptr<PlayerItem>> items_;
    std::vector<Observation> endObservations_;
    bool looping_ = true;
    bool cancelled_ = false;
    int loopCount_ = 0;
    ObserverList<int> loopObservers_;
    ObserverList<> itemsObservers_;
};

} // namespace platform::media
