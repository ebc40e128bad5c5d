/*
 * Passes posts and registrations on to a shared observer list, which does the matching, locking
 * and calling. Publishers are built on the same path: a subscription registers an ordinary
 * observer, and its cancellable removes it.
 */
#include "Platform/foundation/NotificationCenter.hpp"

namespace platform::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Made on first use, once even when several threads call together.
    static NotificationCenter center;
    return center;
}

NotificationObserverToken NotificationCenter::addObserver(std::optional<std::string> name,
                                                          std::optional<std::string> object,
                                                          std::shared_ptr<core::Executor> queue,
                                                          Handler handler) {
    return observers_->add(std::move(name), std::move(object), std::move(queue), std::move(handler));
}

void NotificationCenter::removeObserver(const NotificationObserverToken& token) {
    observers_->remove(token);
}

void NotificationCenter::post(const Notification& notification) {
    observers_->deliver(notification);
}

void NotificationCenter::post(std::string name, std::optional<std::string> object) {
    post(Notification{std::move(name), std::move(object)});
}

reactive::AnyPublisher<Notification> NotificationCenter::publisher(std::optional<std::string> name,
                                                                   std::optional<std::string> object) {
    // Nothing is registered until someone subscribes, and each subscription runs this again, which
    // is why name and object are copied rather than moved into addObserver. It captures this, so
    // the centre must still exist when a subscriber arrives.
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
