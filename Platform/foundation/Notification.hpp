#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {

// The user information of a local notification: values of any type under text keys.
using NotificationUserInfo = std::map<std::string, std::any>;

// One notification as the system's code posts and observes them: a name and, for the local and the
// distributed centres, an optional string object (for example a list of process identifiers).
// Local notifications may carry user information, shared by every observer and never changed once
// posted; it does not cross to another process. Two notifications are equal when they carry the
// very same user information (or none).
struct Notification {
    std::string name;
    std::optional<std::string> object;
    std::shared_ptr<const NotificationUserInfo> userInfo{};

    bool operator==(const Notification&) const = default;
};

// What adding an observer returns; pass it back to the centre's removeObserver. A default token
// refers to no observer.
class NotificationObserverToken {
public:
    NotificationObserverToken() = default;
    explicit NotificationObserverToken(std::uint64_t id) : id_(id) {}

    std::uint64_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    bool operator==(const NotificationObserverToken&) const = default;

private:
    std::uint64_t id_ = 0;
};

} // namespace platform::foundation
