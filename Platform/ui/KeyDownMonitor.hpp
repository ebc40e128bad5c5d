#pragma once

// A screen's keyboard handling as a local key-down monitor of the application, installed while
// the screen shows: `start` installs it once, `stop` (or going away) removes it. The owner's
// handler is reached through a weak reference, so a monitor that outlives its owner passes every
// key on. Main thread only.

#include "Platform/ui/Event.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {

class KeyDownMonitor {
public:
    using Handler = std::function<std::optional<Event>(const Event&)>;

    KeyDownMonitor() = default;
    ~KeyDownMonitor() { stop(); }
    KeyDownMonitor(const KeyDownMonitor&) = delete;
    KeyDownMonitor& operator=(const KeyDownMonitor&) = delete;

    /// Installs `handler` (the event to pass on, or none to swallow it) unless a monitor is
    /// installed; nothing without an application.
    void start(Handler handler);
    /// Installs `owner`'s `handleKeyDown` unless a monitor is installed.
    template <class Owner> void start(const std::weak_ptr<Owner>& owner) {
        start([owner](const Event& event) -> std::optional<Event> {
            auto self = owner.lock();
            return self ? self->handleKeyDown(event) : std::optional<Event>(event);
        });
    }
    void stop();
    /// The installed monitor's id, or none.
    const std::optional<std::uint64_t>& id() const { return id_; }

private:
    std::optional<std::uint64_t> id_;
};

/// Whether the window of the event being handled (else the key window) has a text field or
/// another hosted control holding the keyboard focus: keys typed there are theirs.
bool keyboardFocusIsInHostedControl();

} // namespace platform::ui
