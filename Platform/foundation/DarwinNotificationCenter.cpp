/*
 * Delivers name-only notifications by placing one bus receiver in front of a shared observer list.
 * A post goes out to the bus; the receiver picks the messages of the darwin kind and hands their
 * names to the list. Handlers and publishers are both entries in that list. The receiver is
 * registered with the first observer and stays until the centre is destroyed, even if the list
 * becomes empty.
 */
#include "Platform/foundation/DarwinNotificationCenter.hpp"

namespace platform::foundation {

DarwinNotificationCenter::DarwinNotificationCenter(std::shared_ptr<NotificationBus> bus)
    : bus_(std::move(bus)) {}

DarwinNotificationCenter::~DarwinNotificationCenter() {
    // 0 stands for no receiver: a centre that never had an observer has nothing to take off the
    // bus.
    if (receiver_ != 0) {
        bus_->removeReceiver(receiver_);
    }
}

DarwinNotificationCenter& DarwinNotificationCenter::shared() {
    static DarwinNotificationCenter center(NotificationBus::shared());
    return center;
}

NotificationObserverToken DarwinNotificationCenter::addObserver(const std::string& name,
                                                                std::shared_ptr<core::Executor> queue,
                                                                Handler handler) {
    // The observer joins the list before the receiver exists, so the first message the receiver
    // gets already finds it there.
    auto token = observers_->add(
        name, std::nullopt, std::move(queue),
        [handler = std::move(handler)](const Notification& notification) { handler(notification.name); });
    // Held across the test and the registration; otherwise two first observers could each register
    // a receiver and names would be delivered twice.
    std::lock_guard lock(mutex_);
    if (receiver_ == 0) {
        // Captures the list instead of the centre, so the callback keeps what it uses alive on its
        // own.
        receiver_ = bus_->addReceiver([observers = observers_](const NotificationBus::Message& message,
                                                               const NotificationBus::Sender&) {
            if (message.kind == NotificationBus::Kind::darwin) {
                observers->deliver(Notification{message.name, std::nullopt});
            }
        });
    }
    return token;
}

void DarwinNotificationCenter::removeObserver(const NotificationObserverToken& token) {
    observers_->remove(token);
}

void DarwinNotificationCenter::post(const std::string& name) {
    bus_->post(NotificationBus::Message{NotificationBus::Kind::darwin, name, std::nullopt});
}

reactive::AnyPublisher<std::string> DarwinNotificationCenter::publisher(const std::string& name) {
    // The publisher holds a plain pointer to the centre, so the centre must still exist when
    // someone subscribes.
    return reactive::AnyPublisher<std::string>([this, name](reactive::Subscriber<std::string> subscriber) {
        auto token = addObserver(
            name, nullptr, [receive = std::move(subscriber.receive)](const std::string& n) { receive(n); });
        // The cancellable may outlive the centre: it holds the observer list, not the centre.
        return reactive::AnyCancellable([observers = observers_, token] { observers->remove(token); });
    });
}

} // namespace platform::foundation
