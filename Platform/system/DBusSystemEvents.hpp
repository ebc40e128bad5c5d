#pragma once

// The session's events from the desktop's message buses (sd-bus):
//
//   system bus, from the login manager (org.freedesktop.login1):
//     Manager.PrepareForSleep(true / false)          willSleep / didWake
//     our Session's "LockedHint" property             screenLocked / screenUnlocked
//     our Session's "Active" property                 sessionDidBecomeActive / sessionDidResignActive
//   session bus:
//     org.freedesktop.ScreenSaver / org.gnome.ScreenSaver ActiveChanged(b)
//                                                     screenLocked / screenUnlocked
//     org.gnome.Mutter.DisplayConfig "PowerSaveMode"  screensDidSleep (not 0) / screensDidWake (0)
//
// Signals are only taken from the owners of those names, so no other client of a bus can fake
// them. Each event is sent when the state it reports changes (a lock reported by both the login
// manager and the screen saver is one screenLocked). A bus that cannot be reached simply sends
// nothing; without either bus the source is unavailable.

#include "Platform/core/Executor.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::system {

class DBusSystemEvents final : public SystemEvents {
public:
    struct Options {
        bool useSystemBus = true;
        bool useSessionBus = true;
        // Bus addresses ("unix:path=..."); none means the system's bus of that kind.
        std::optional<std::string> systemBusAddress;
        std::optional<std::string> sessionBusAddress;
        // The login session's object path; none means this process's session as the login
        // manager names it (by process id, else $XDG_SESSION_ID).
        std::optional<std::string> loginSessionPath;
    };

    // Connects now (bounded by a short call timeout); events are delivered on `target` (the main
    // executor by default), which must be the executor the source is used and destroyed on.
    static std::shared_ptr<DBusSystemEvents> connect(Options options);
    static std::shared_ptr<DBusSystemEvents> connect(Options options, core::Executor& target);

    ~DBusSystemEvents() override;

    using SystemEvents::events;
    reactive::AnyPublisher<SystemEvent> events() override;
    bool isAvailable() const override;
    std::optional<bool> isScreenLocked() const override;
    std::optional<bool> areScreensAsleep() const override;

    // Which buses answered, and the login session followed (empty when none).
    bool hasSystemBus() const;
    bool hasSessionBus() const;
    std::string loginSessionPath() const;

    struct State;

private:
    explicit DBusSystemEvents(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace platform::system
