#pragma once

// Notifications between the processes of one user: a name and an optional string object, posted
// by one process and delivered to the observers of every process of the same user that listens
// (the poster's own observers included). Carried by the NotificationBus; notifications sent by
// another user are dropped on arrival.

#include "Platform/core/Executor.hpp"
#include "Platform/foundation/Notification.hpp"
#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/foundation/NotificationObserverList.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

class DistributedNotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    explicit DistributedNotificationCenter(std::shared_ptr<NotificationBus> bus);
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    // The centre over NotificationBus::shared().
    static DistributedNotificationCenter& defaultCenter();

    // As NotificationCenter::addObserver; without a queue the handler runs on the bus's thread.
    // The first observer makes this process listen.
    NotificationObserverToken addObserver(std::optional<std::string> name, std::optional<std::string> object,
                                          std::shared_ptr<core::Executor> queue, Handler handler);
    void removeObserver(const NotificationObserverToken& token);

    // The matching notifications as a publisher; each subscription is one observer (no queue:
    // values arrive on the thread that delivers the notification), removed with its cancellable.
    reactive::AnyPublisher<Notification> publisher(std::optional<std::string> name,
                                                   std::optional<std::string> object = std::nullopt);

    // Sends the notification to every listening process. Delivery is always immediate; the flag
    // is kept for the callers that pass it. Throws NotificationBusError for an empty or over-long
    // name or object.
    void postNotificationName(const std::string& name, std::optional<std::string> object,
                              bool deliverImmediately = true);
    void post(const Notification& notification);

    // Delivers the notification to this process's own observers only, on the calling thread (or
    // their queues), without sending it to other processes: for news every process learns by
    // itself (a desktop setting each one hears), so each observer hears it once, not once per
    // running process. The same limits on name and object as for a post apply.
    void postToOwnObservers(const std::string& name, std::optional<std::string> object = std::nullopt);

    const std::shared_ptr<NotificationBus>& bus() const { return bus_; }

private:
    std::shared_ptr<NotificationBus> bus_;
    std::shared_ptr<NotificationObserverList> observers_ = std::make_shared<NotificationObserverList>();
    std::mutex mutex_; // guards receiver_
    std::uint64_t receiver_ = 0;
};

} // namespace platform::foundation
