#include "Platform/foundation/NotificationCenter.hpp"

namespace platform::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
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

} // namespace platform::foundation
