/*
 * Connects one observer list to the notification bus. Observers go into the list, and the first of
 * them registers a single bus receiver that passes distributed messages on to it. A post only goes
 * to the bus, so this process's observers hear it through that same receiver, while
 * postToOwnObservers skips the bus and feeds the list directly. The list is shared with the
 * receiver and with the subscriptions, which may outlive the centre.
 */
#include "Platform/foundation/DistributedNotificationCenter.hpp"

namespace platform::foundation {

DistributedNotificationCenter::DistributedNotificationCenter(std::shared_ptr<NotificationBus> bus)
    : bus_(std::move(bus)) {}

// Reads receiver_ without mutex_, so no other call on the centre may still be running. Zero means
// no observer was ever added and there is nothing to unregister.
DistributedNotificationCenter::~DistributedNotificationCenter() {
    if (receiver_ != 0) {
        bus_->removeReceiver(receiver_);
    }
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static DistributedNotificationCenter center(NotificationBus::shared());
    return center;
}

NotificationObserverToken DistributedNotificationCenter::addObserver(std::optional<std::string> name,
                                                                     std::optional<std::string> object,
                                                                     std::shared_ptr<core::Executor> queue,
                                                                     Handler handler) {
    // The observer joins the list before the receiver is registered, so even the first message to
    // arrive finds it.
    auto token = observers_->add(std::move(name), std::move(object), std::move(queue), std::move(handler));
    std::lock_guard lock(mutex_);
    if (receiver_ == 0) {
        // The receiver holds the observer list, not the centre, so a delivery in flight while the
        // centre goes away touches nothing freed.
        receiver_ = bus_->addReceiver([observers = observers_](const NotificationBus::Message& message,
                                                               const NotificationBus::Sender&) {
            if (message.kind == NotificationBus::Kind::distributed) {
                observers->deliver(Notification{message.name, message.object});
            }
        });
    }
    return token;
}

// The bus receiver stays registered when the last observer goes; the destructor removes it.
void DistributedNotificationCenter::removeObserver(const NotificationObserverToken& token) {
    observers_->remove(token);
}

void DistributedNotificationCenter::postNotificationName(const std::string& name,
                                                         std::optional<std::string> object, bool) {
    bus_->post(NotificationBus::Message{NotificationBus::Kind::distributed, name, std::move(object)});
}

void DistributedNotificationCenter::postToOwnObservers(const std::string& name,
                                                       std::optional<std::string> object) {
    // The same checks as a post, so a notification that works locally also works when sent.
    NotificationBus::encode(NotificationBus::Message{NotificationBus::Kind::distributed, name, object});
    observers_->deliver(Notification{name, std::move(object)});
}

void DistributedNotificationCenter::post(const Notification& notification) {
    postNotificationName(notification.name, notification.object);
}

reactive::AnyPublisher<Notification>
DistributedNotificationCenter::publisher(std::optional<std::string> name, std::optional<std::string> object) {
    // The closure keeps a plain pointer to the centre: subscribing needs a living centre,
    // cancelling does not. Name and object are copied for each subscription, because the same
    // publisher can be subscribed to again.
    return reactive::AnyPublisher<Notification>([this, name = std::move(name), object = std::move(object)](
                                                    reactive::Subscriber<Notification> subscriber) {
        auto token =
            addObserver(name, object, nullptr,
                        [receive = std::move(subscriber.receive)](const Notification& n) { receive(n); });
        // The cancellable may outlive the centre: it holds the observer list, not the centre.
        return reactive::AnyCancellable([observers = observers_, token] { observers->remove(token); });
    });
}

} // namespace platform::foundation
