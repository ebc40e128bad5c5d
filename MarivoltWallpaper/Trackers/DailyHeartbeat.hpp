#pragma once

// One "daily_heartbeat" analytics event per calendar day, describing how the wallpaper is set up:
// the active wallpaper path, playback state and display mode, how many displays there are and use
// wallpapers, the kinds of content on desktops and Lock Screens, the power state, some settings
// and the health of the extension path. Checked at start, every hour and after every wake, so a
// machine that runs for days or sleeps across midnight still reports once per day.

#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class PlayerManager;
class SharedSettings;

class DailyHeartbeat {
public:
    using UUID = platform::foundation::UUID;
    using UserDefaults = platform::foundation::UserDefaults;
    using Date = platform::foundation::Date;

    static constexpr const char* dayKeyName = "analyticsHeartbeatDay";
    static constexpr const char* eventName = "daily_heartbeat";
    static constexpr auto checkInterval = std::chrono::seconds(3600);

    // What the power monitor reports: "external", "battery" or "unknown", and Low Power Mode.
    struct PowerState {
        std::string source = "unknown";
        bool lowPowerMode = false;
    };

    // Where the heartbeat reads from; every empty field takes the process's own source.
    struct Environment {
        std::function<std::shared_ptr<PlayerManager>()> playerManager; // PlayerManager::shared()
        std::optional<UserDefaults> standardDefaults;                  // the agent's own defaults
        std::optional<UserDefaults> appGroup;                          // the shared suite
        std::shared_ptr<SharedSettings> settings;                      // keys over that suite
        platform::core::Clock* clock = nullptr;                        // timer and current date
        std::shared_ptr<platform::system::SystemEvents> systemEvents;  // wakes
        std::function<bool()> analyticsEnabled;                        // the analytics opt-in
        std::function<PowerState()> powerState;                        // the power monitor's state
        std::function<std::string()> systemVersion;                    // the running system's version
    };

    // The process's heartbeat over the process's sources (the power state from the agent's power
    // playback monitor).
    static DailyHeartbeat& shared();

    DailyHeartbeat();
    explicit DailyHeartbeat(Environment environment);
    ~DailyHeartbeat();
    DailyHeartbeat(const DailyHeartbeat&) = delete;
    DailyHeartbeat& operator=(const DailyHeartbeat&) = delete;

    // Checks now, then every hour on the main executor and after each wake. A second call does
    // nothing. There is no stop: the timer and the wake observation end with the heartbeat.
    void start();
    bool isStarted() const { return timer_.has_value(); }

    void setPowerState(std::function<PowerState()> powerState) {
        environment_.powerState = std::move(powerState);
    }

    // Sends the event unless analytics is off or today's day key is already stored; the key is
    // stored before sending, so a failed send is not retried that day.
    void sendIfNeeded(UserDefaults& defaults, Date now);

    pelwarn::AnyDictionary properties(const PlayerManager& playerManager) const;
    // The same from a configuration and the connected displays.
    pelwarn::AnyDictionary properties(const PlayerConfiguration& configuration,
                                      const std::vector<UUID>& displays) const;
    pelwarn::AnyDictionary extensionProperties(bool isExtensionPath, Date now) const;

    // "%04d-%02d-%02d" of the date's year, month and day in the local time zone.
    static std::string dayKey(Date date);
    // The same day key, by the name the extension health drain's daily memory uses.
    static std::string dayString(Date date) { return dayKey(date); }

private:
    void check();
    SharedSettings& settings() const;
    UserDefaults appGroup() const;
    platform::core::Clock& clock() const;

    Environment environment_;
    std::optional<platform::core::WorkHandle> timer_;
    std::optional<platform::reactive::AnyCancellable> wakeObserver_;
};

} // namespace marivolt
