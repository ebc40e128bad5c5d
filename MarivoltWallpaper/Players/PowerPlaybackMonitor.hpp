#pragma once

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/system/PowerSource.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt::wallpaper {

// The agent's record of what powers the machine and whether low power mode is on, followed as it
// changes, with the active pause reasons in words. Players pause on it (with their own settings
// observers), the status item and the menu-bar panel show `pauseReason()`, the heartbeat reports
// the state. Main thread only.
class PowerPlaybackMonitor : public platform::reactive::ObservableObject {
public:
    enum class Source { external, battery, unknown };

    struct State {
        Source source = Source::unknown;
        bool lowPowerMode = false;
        bool operator==(const State&) const = default;
    };

    // Where the monitor reads and hears from; each absent one is the process's shared one.
    struct Environment {
        std::shared_ptr<platform::system::PowerSource> powerSource;
        std::shared_ptr<platform::system::SystemEvents> systemEvents;
        const SharedSettings* settings = nullptr;
        platform::core::Clock* clock = nullptr; // the wait between the two readings after a wake
    };

    // The agent's one monitor, made on first use following the system, from (unknown, false).
    static PowerPlaybackMonitor& shared();

    // Following the system (`observesSystem`), `initial` is ignored: the state is read at once and
    // then on every power-source change, low power mode change and wake. Otherwise the monitor
    // only holds `initial` (previews, tests) and registers nothing.
    PowerPlaybackMonitor(bool observesSystem, State initial, Environment environment);
    PowerPlaybackMonitor(bool observesSystem, State initial);
    ~PowerPlaybackMonitor();
    PowerPlaybackMonitor(const PowerPlaybackMonitor&) = delete;
    PowerPlaybackMonitor& operator=(const PowerPlaybackMonitor&) = delete;

    // The last known state; published only when it changes.
    platform::reactive::Published<State> state{*this, State{}};

    // Reads the state again. An unknown source keeps the source known so far; nothing is published
    // when the result equals the current state.
    void refresh();

    // The state as the shared power source reports it now.
    static State readPowerState();
    static State readPowerState(platform::system::PowerSource& source);

    // "battery", "Low Power Mode", "battery and Low Power Mode", or none: the reasons whose
    // setting ("pauseDesktopOnBattery", "pauseDesktopInLowPowerMode") is on and whose condition
    // holds now. The settings are read on every call.
    std::optional<std::string> pauseReason() const;

    // True when the power-source change notification could be set up.
    bool followsPowerSourceChanges() const { return powerSourceNotification_ != nullptr; }

private:
    void startObserving();
    void refreshAfterWake();

    Environment env_;
    bool observesSystem_;
    platform::reactive::Cancellables cancellables_; // the wake subscription
    std::unique_ptr<platform::system::PowerObservation> powerSourceNotification_;
    std::unique_ptr<platform::system::PowerObservation> lowPowerNotification_;
    // Tasks started by the handlers hold this weakly and do nothing once the monitor is gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

std::string_view toString(PowerPlaybackMonitor::Source source);
std::optional<PowerPlaybackMonitor::Source> powerSourceFromString(std::string_view text);

} // namespace marivolt::wallpaper
