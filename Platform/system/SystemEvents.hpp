#pragma once

#include "Platform/reactive/Reactive.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace platform::system {

// What the session tells the programs running in it: the machine going to sleep and waking, the
// screens going dark and lighting up again, the screen being locked and unlocked, and the user's
// login session becoming the active one again (after a switch of user or a return to the console).
enum class SystemEvent {
    willSleep,              // the machine is about to suspend
    didWake,                // the machine resumed from suspend
    screensDidSleep,        // the screens were switched off (blanked, power saving)
    screensDidWake,         // the screens are on again
    screenLocked,           // the session's screen lock came up
    screenUnlocked,         // the screen lock went away
    sessionDidBecomeActive, // this login session is in the foreground again
    sessionDidResignActive, // another login session took the console
};

std::string_view toString(SystemEvent event);

// The source of the session's events. Events are delivered on the main executor, in the order
// they happened; a source that cannot reach the system (no bus, no login manager) delivers none.
//
// Subscribers keep the cancellable that `events()` hands back:
//     auto sub = SystemEvents::shared()->events(SystemEvent::didWake).sink([](auto) { ... });
class SystemEvents {
public:
    virtual ~SystemEvents() = default;

    // Every event.
    virtual reactive::AnyPublisher<SystemEvent> events() = 0;
    // Only the events of one kind.
    reactive::AnyPublisher<SystemEvent> events(SystemEvent which);

    // True when the source is connected to something that can send events.
    virtual bool isAvailable() const = 0;

    // The last known states; none while the source has not learnt them.
    virtual std::optional<bool> isScreenLocked() const = 0;
    virtual std::optional<bool> areScreensAsleep() const = 0;

    // The process-wide source: the one set with setShared(), else the desktop's message buses
    // (DBusSystemEvents, connected on first use; without a bus it sends nothing). Main thread only.
    static std::shared_ptr<SystemEvents> shared();
    static void setShared(std::shared_ptr<SystemEvents> source);
};

// A source without events: what runs where no system bus is reachable.
class UnavailableSystemEvents final : public SystemEvents {
public:
    using SystemEvents::events;
    reactive::AnyPublisher<SystemEvent> events() override { return subject_.eraseToAnyPublisher(); }
    bool isAvailable() const override { return false; }
    std::optional<bool> isScreenLocked() const override { return std::nullopt; }
    std::optional<bool> areScreensAsleep() const override { return std::nullopt; }

private:
    reactive::PassthroughSubject<SystemEvent> subject_;
};

// A source driven by tests: `send` delivers the event to the subscribers at once, on the calling
// thread, and keeps the lock and screen states in step with what was sent.
class FakeSystemEvents final : public SystemEvents {
public:
    using SystemEvents::events;
    reactive::AnyPublisher<SystemEvent> events() override { return subject_.eraseToAnyPublisher(); }
    bool isAvailable() const override { return true; }
    std::optional<bool> isScreenLocked() const override { return screenLocked_; }
    std::optional<bool> areScreensAsleep() const override { return screensAsleep_; }

    void send(SystemEvent event);
    // Sets a state without an event (a state the system reports when asked, or one whose event
    // was lost).
    void setScreenLocked(std::optional<bool> locked) { screenLocked_ = locked; }
    void setScreensAsleep(std::optional<bool> asleep) { screensAsleep_ = asleep; }

    std::size_t subscriberCount() const { return subject_.subscriberCount(); }

private:
    reactive::PassthroughSubject<SystemEvent> subject_;
    std::optional<bool> screenLocked_;
    std::optional<bool> screensAsleep_;
};

} // namespace platform::system
