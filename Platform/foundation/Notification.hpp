#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::foundation {

// One notification as the system's code posts and observes them: a name and, for the local and the
// distributed centres, an optional string object (for example a list of process identifiers).
struct Notification {
    std::string name;
    std::optional<std::string> object;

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
