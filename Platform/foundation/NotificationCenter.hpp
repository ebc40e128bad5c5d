#pragma once

// The process's local notification centre: notifications posted in this process reach the
// observers of this process, nothing crosses to another one.

#include "Platform/core/Executor.hpp"
#include "Platform/foundation/Notification.hpp"
#include "Platform/foundation/NotificationObserverList.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's default centre.
    static NotificationCenter& defaultCenter();

    // Observes notifications named `name` (all when absent) whose object equals `object` (any
    // when absent). The handler runs on `queue`, or at once on the posting thread without one.
    NotificationObserverToken addObserver(std::optional<std::string> name, std::optional<std::string> object,
                                          std::shared_ptr<core::Executor> queue, Handler handler);
    void removeObserver(const NotificationObserverToken& token);

    // The matching notifications as a publisher; each subscription is one observer (no queue:
    // values arrive on the thread that delivers the notification), removed with its cancellable.
    reactive::AnyPublisher<Notification> publisher(std::optional<std::string> name,
                                                   std::optional<std::string> object = std::nullopt);

    // Delivers to every matching observer before it returns (handlers with a queue are queued).
    void post(const Notification& notification);
    void post(std::string name, std::optional<std::string> object = std::nullopt);

    // How many observers are registered (tests check that nothing is left behind).
    std::size_t observerCount() const { return observers_->count(); }

private:
    std::shared_ptr<NotificationObserverList> observers_ = std::make_shared<NotificationObserverList>();
};

} // namespace platform::foundation
