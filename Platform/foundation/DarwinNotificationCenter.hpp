#pragma once

// Name-only notifications between the processes of one user: no object, no user information.
// Carried by the same NotificationBus as the distributed centre, on a channel of their own (a
// name-only post never reaches a distributed observer of the same name, nor the other way round).

#include "Platform/core/Executor.hpp"
#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/foundation/NotificationObserverList.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::foundation {

class DarwinNotificationCenter {
public:
    using Handler = std::function<void(const std::string& name)>;

    explicit DarwinNotificationCenter(std::shared_ptr<NotificationBus> bus);
    ~DarwinNotificationCenter();
    DarwinNotificationCenter(const DarwinNotificationCenter&) = delete;
    DarwinNotificationCenter& operator=(const DarwinNotificationCenter&) = delete;

    // The centre over NotificationBus::shared().
    static DarwinNotificationCenter& shared();

    // Observes `name`; the handler runs on `queue`, or on the bus's thread without one. Every post
    // is one call: nothing is coalesced.
    NotificationObserverToken addObserver(const std::string& name, std::shared_ptr<core::Executor> queue,
                                          Handler handler);
    void removeObserver(const NotificationObserverToken& token);

    // Each post of `name` as a publisher of the name; values arrive on the bus's thread.
    reactive::AnyPublisher<std::string> publisher(const std::string& name);

    // Throws NotificationBusError for an empty or over-long name.
    void post(const std::string& name);

private:
    std::shared_ptr<NotificationBus> bus_;
    std::shared_ptr<NotificationObserverList> observers_ = std::make_shared<NotificationObserverList>();
    std::mutex mutex_; // guards receiver_
    std::uint64_t receiver_ = 0;
};

} // namespace platform::foundation
