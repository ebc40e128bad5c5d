#pragma once

// The observers of one notification centre and how a notification reaches them; shared by the
// local, the distributed and the name-only centres.

#include "Platform/core/Executor.hpp"
#include "Platform/foundation/Notification.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

class NotificationObserverList {
public:
    using Handler = std::function<void(const Notification&)>;

    // An observer of `name` (every name when absent) whose notifications carry `object` (any
    // object when absent). With a queue the handler runs there; without one it runs on the thread
    // that delivers the notification.
    NotificationObserverToken add(std::optional<std::string> name, std::optional<std::string> object,
                                  std::shared_ptr<core::Executor> queue, Handler handler);

    // After this returns the observer's handler does not start again, also not for notifications
    // already queued for it.
    void remove(const NotificationObserverToken& token);

    // Hands the notification to every matching observer, in the order they were added.
    void deliver(const Notification& notification) const;

    bool empty() const;
    std::size_t count() const;

private:
    struct Observer {
        std::optional<std::string> name;
        std::optional<std::string> object;
        std::shared_ptr<core::Executor> queue;
        Handler handler;
        std::atomic<bool> removed{false};
    };

    mutable std::mutex mutex_; // guards observers_ and nextId_
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
    std::uint64_t nextId_ = 1;
};

} // namespace platform::foundation
