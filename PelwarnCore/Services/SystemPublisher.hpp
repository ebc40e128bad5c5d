#pragma once

// Shared streams of system events: the machine woke, the screen configuration changed, the
// screen was locked or unlocked, and the first two together.
//
// Each member is made once, on its first read, and every read hands out that one publisher. A
// subscription hears only what happens after it subscribed (no initial value, no replay), with
// no scheduling, throttling or de-duplication of its own; subscribers that need the main thread
// or coalescing add it. Where the stand-ins deliver:
//   - didWake: Platform/system's SystemEvents, on the main executor;
//   - screenParametersChanged: Platform/ui's Application screen changes, on the main thread (Qt's);
//   - screenLockChanged: the distributed notification centre, on the notification bus's receiving
//     thread for posts of any process, and on the posting thread for the session's own lock
//     changes (the relay below posts them on the main executor).
// The sources are reached when subscribing: subscribe to didWake and screenParametersChanged (and
// their merge) on the main thread, where SystemEvents and the Application live.

#include "Platform/reactive/Reactive.hpp"

#include <variant>

namespace pelwarn {

// An element that carries nothing but its arrival.
using Signal = std::monostate;

class SystemPublisher {
public:
    SystemPublisher() = delete;

    static constexpr const char* screenIsLockedNotification = "com.apple.screenIsLocked";
    static constexpr const char* screenIsUnlockedNotification = "com.apple.screenIsUnlocked";

    // One element per wake from sleep.
    static const platform::reactive::AnyPublisher<Signal>& didWake();
    // One element per change of the connected screens (one connected, gone, or changed).
    static const platform::reactive::AnyPublisher<Signal>& screenParametersChanged();
    // true for each "com.apple.screenIsLocked", false for each "com.apple.screenIsUnlocked" of
    // the distributed centre. Its first read starts the lock relay.
    static const platform::reactive::AnyPublisher<bool>& screenLockChanged();
    // Every element of screenParametersChanged and of didWake (the same shared instances).
    static const platform::reactive::AnyPublisher<Signal>& screenParametersChangedOrDidWake();

    // Nothing on Linux posts the two lock notifications, so the process relays the session's
    // own lock and unlock (SystemEvents: the login manager's LockedHint and the screen savers)
    // under those names to its own observers of the distributed centre: every process hears each
    // change once, from its own relay, however many processes run. One relay per process, on the
    // shared SystemEvents source: a second call does nothing unless SystemEvents::setShared put
    // another source in place, which the relay then follows. Main thread only, as SystemEvents is.
    static void startScreenLockRelay();
};

} // namespace pelwarn
