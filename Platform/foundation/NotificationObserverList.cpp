/*
 * Keeps observers under increasing ids and hands them notifications. Delivery picks the matches
 * under the mutex, then calls or queues handlers without it, so a handler may add, remove or post.
 * Removal takes the entry out and sets a flag that deliveries already under way test before
 * calling.
 */
#include "Platform/foundation/NotificationObserverList.hpp"

#include <vector>

namespace platform::foundation {

NotificationObserverToken NotificationObserverList::add(std::optional<std::string> name,
                                                        std::optional<std::string> object,
                                                        std::shared_ptr<core::Executor> queue,
                                                        Handler handler) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = std::move(object);
    observer->queue = std::move(queue);
    observer->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return NotificationObserverToken(id);
}

void NotificationObserverList::remove(const NotificationObserverToken& token) {
    // Declared outside the locked block so that, if this is the last reference, the handler and
    // its captures are destroyed after the mutex is released.
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard lock(mutex_);
        auto it = observers_.find(token.id());
        if (it == observers_.end()) {
            return;
        }
        observer = std::move(it->second);
        observers_.erase(it);
    }
    observer->removed = true;
}

void NotificationObserverList::deliver(const Notification& notification) const {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, observer] : observers_) {
            if ((!observer->name || *observer->name == notification.name) &&
                (!observer->object || observer->object == notification.object)) {
                matching.push_back(observer);
            }
        }
    }
    for (const auto& observer : matching) {
        if (observer->queue) {
            // The task holds its own copy of the notification and a share of the observer, as both
            // may be gone from their owners when it runs. The flag is read then, not at queuing.
            observer->queue->post([observer, notification] {
                if (!observer->removed) {
                    observer->handler(notification);
                }
            });
        } else if (!observer->removed) {
            observer->handler(notification);
        }
    }
}

std::size_t NotificationObserverList::count() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

bool NotificationObserverList::empty() const {
    std::lock_guard lock(mutex_);
    return observers_.empty();
}

} // namespace platform::foundation
