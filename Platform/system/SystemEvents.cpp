/*
 * Names the system events, narrows an event stream to one kind, and holds the process-wide event
 * source that callers share. The shared source is created on first use unless setShared has put
 * one in place. The fake source records lock and screen states as it sends events, so its state
 * queries agree with its stream.
 */
#include "Platform/system/SystemEvents.hpp"

#include "Platform/system/DBusSystemEvents.hpp"

#include <utility>

namespace platform::system {

std::string_view toString(SystemEvent event) {
    switch (event) {
    case SystemEvent::willSleep:
        return "willSleep";
    case SystemEvent::didWake:
        return "didWake";
    case SystemEvent::screensDidSleep:
        return "screensDidSleep";
    case SystemEvent::screensDidWake:
        return "screensDidWake";
    case SystemEvent::screenLocked:
        return "screenLocked";
    case SystemEvent::screenUnlocked:
        return "screenUnlocked";
    case SystemEvent::sessionDidBecomeActive:
        return "sessionDidBecomeActive";
    case SystemEvent::sessionDidResignActive:
        return "sessionDidResignActive";
    }
    return "unknown";
}

reactive::AnyPublisher<SystemEvent> SystemEvents::events(SystemEvent which) {
    // The kind is captured by value because the filter outlives this call.
    return events().filter([which](const SystemEvent& event) { return event == which; });
}

namespace {
std::shared_ptr<SystemEvents>& sharedSource() {
    static std::shared_ptr<SystemEvents> source;
    return source;
}
} // namespace

std::shared_ptr<SystemEvents> SystemEvents::shared() {
    auto& source = sharedSource();
    // Passing null to setShared therefore resets the source: the next call creates a fresh
    // UnavailableSystemEvents.
    if (!source)
        source = std::make_shared<UnavailableSystemEvents>();
    return source;
}

void SystemEvents::setShared(std::shared_ptr<SystemEvents> source) {
    sharedSource() = std::move(source);
}

void FakeSystemEvents::send(SystemEvent event) {
    switch (event) {
    case SystemEvent::screenLocked:
        screenLocked_ = true;
        break;
    case SystemEvent::screenUnlocked:
        screenLocked_ = false;
        break;
    case SystemEvent::screensDidSleep:
        screensAsleep_ = true;
        break;
    case SystemEvent::screensDidWake:
        screensAsleep_ = false;
        break;
    default:
        break;
    }
    // Sent after the state change, so a subscriber that asks isScreenLocked while handling
    // screenLocked already gets true.
    subject_.send(event);
}

} // namespace platform::system
