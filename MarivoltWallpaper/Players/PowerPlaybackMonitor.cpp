/*
 * Tracks whether the machine runs on battery and whether low power mode is on, and turns that into
 * a text saying why desktop playback should pause. Power notifications and wakes lead to
 * refresh(), which takes a new reading and stores it in `state` only when it differs. The pause
 * reason is worked out on demand from `state` and the user's settings. A monitor made without
 * system observation just holds the state it was given.
 */
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <chrono>
#include <vector>

namespace marivolt::wallpaper {

namespace core = platform::core;
namespace system = platform::system;

namespace {

// The second reading after a wake: the power source settles a moment after the machine resumes.
constexpr auto kWakeSettleDelay = std::chrono::milliseconds(500);

// The cast is needed because MainExecutor's static shared() hides the one of its base, which
// returns the shared pointer the observers take.
std::shared_ptr<core::Executor> mainExecutor() {
    return static_cast<core::Executor&>(core::MainExecutor::shared()).shared();
}

} // namespace

std::string_view toString(PowerPlaybackMonitor::Source source) {
    switch (source) {
    case PowerPlaybackMonitor::Source::external:
        return "external";
    case PowerPlaybackMonitor::Source::battery:
        return "battery";
    case PowerPlaybackMonitor::Source::unknown:
        break;
    }
    // Reached by `unknown` and by any value outside the enumerators.
    return "unknown";
}

// Compares with toString(), so the spellings live in one place. The match is exact: "battery" is
// found, "Battery" gives nullopt, and "unknown" is a valid source rather than a failure.
std::optional<PowerPlaybackMonitor::Source> powerSourceFromString(std::string_view text) {
    for (auto source : {PowerPlaybackMonitor::Source::external, PowerPlaybackMonitor::Source::battery,
                        PowerPlaybackMonitor::Source::unknown}) {
        if (toString(source) == text) {
            return source;
        }
    }
    return std::nullopt;
}

PowerPlaybackMonitor& PowerPlaybackMonitor::shared() {
    // Lives as long as the agent.
    static auto* monitor = new PowerPlaybackMonitor(true, State{Source::unknown, false});
    return *monitor;
}

PowerPlaybackMonitor::PowerPlaybackMonitor(bool observesSystem, State initial)
    : PowerPlaybackMonitor(observesSystem, initial, Environment{}) {}

PowerPlaybackMonitor::PowerPlaybackMonitor(bool observesSystem, State initial, Environment environment)
    : env_(std::move(environment)), observesSystem_(observesSystem) {
    // Returns before the environment is filled in, so the power source may stay null. The matching
    // check in refresh() keeps it from being dereferenced.
    if (!observesSystem) {
        state = initial;
        return;
    }
    if (!env_.powerSource) {
        env_.powerSource = system::PowerSource::shared();
    }
    if (!env_.systemEvents) {
        env_.systemEvents = system::SystemEvents::shared();
    }
    // The first reading stands as it is, an unknown source included.
    state = readPowerState(*env_.powerSource);
    // Comes last: it dereferences both services, and a notification needs a first state to compare
    // with.
    startObserving();
}

PowerPlaybackMonitor::~PowerPlaybackMonitor() {
    powerSourceNotification_.reset();
    lowPowerNotification_.reset();
}

// Notifications and wakes take separate paths: a notification causes one reading, a wake two. The
// callbacks hold a raw `this` and check the lifetime token before using it.
void PowerPlaybackMonitor::startObserving() {
    std::weak_ptr<int> alive = lifetime_;
    auto onChange = [this, alive] {
        // Runs on the main executor already; the check keeps a late call from a gone monitor.
        if (!alive.expired()) {
            refresh();
        }
    };
    // Without a power-source notification the monitor still follows low power mode and wakes.
    powerSourceNotification_ = env_.powerSource->observePowerSourceChanges(mainExecutor(), onChange);
    lowPowerNotification_ = env_.powerSource->observeLowPowerModeChanges(mainExecutor(), onChange);
    env_.systemEvents->events(system::SystemEvent::didWake)
        .sink([this, alive](const system::SystemEvent&) {
            if (!alive.expired()) {
                refreshAfterWake();
            }
        })
        .store(cancellables_);
}

void PowerPlaybackMonitor::refreshAfterWake() {
    std::weak_ptr<int> alive = lifetime_;
    core::Clock* clock = env_.clock ? env_.clock : &core::defaultClock();
    // The task is not tied to the monitor, which can be destroyed during the 500 ms sleep. The
    // token is therefore checked again after the wait, before `this` is touched.
    core::spawnOnMain([this, alive, clock]() -> core::Task<void> {
        if (alive.expired()) {
            co_return;
        }
        refresh();
        try {
            co_await core::sleepFor(kWakeSettleDelay, *clock);
        } catch (const core::CancellationError&) {
            // The second reading happens all the same.
        }
        if (alive.expired()) {
            co_return;
        }
        refresh();
    });
}

PowerPlaybackMonitor::State PowerPlaybackMonitor::readPowerState() {
    return readPowerState(*system::PowerSource::shared());
}

// Only the two named values are recognised; anything else reads as unknown. The result is the
// plain reading, without the fallback to the last source that refresh() applies.
PowerPlaybackMonitor::State PowerPlaybackMonitor::readPowerState(system::PowerSource& source) {
    State reading;
    auto type = source.providingPowerSourceType();
    if (type == system::kBatteryPowerValue) {
        reading.source = Source::battery;
    } else if (type == system::kACPowerValue) {
        reading.source = Source::external;
    } else {
        reading.source = Source::unknown;
    }
    reading.lowPowerMode = source.isLowPowerModeEnabled();
    return reading;
}

void PowerPlaybackMonitor::refresh() {
    if (!observesSystem_) {
        return; // a monitor that only holds its state
    }
    State next = readPowerState(*env_.powerSource);
    const State current = state.get();
    if (next.source == Source::unknown) {
        // A reading without a known source keeps the last one, so a brief gap does not look like
        // leaving the battery. With battery stored, a reading of unknown with low power mode on
        // becomes battery with low power mode on.
        next.source = current.source;
    }
    // Compared after the fallback, so an unknown source alone does not count as a change.
    if (next == current) {
        return;
    }
    state = next;
}

// Each reason needs both its setting and its condition, and the settings are read at every call.
// An unknown source does not count as battery. With both reasons the text is "battery and Low
// Power Mode"; nullopt means power gives no reason to pause.
std::optional<std::string> PowerPlaybackMonitor::pauseReason() const {
    const SharedSettings& settings = env_.settings ? *env_.settings : SharedSettings::shared();
    const State current = state.get();
    std::vector<std::string> reasons;
    if (settings.pauseDesktopOnBattery().get() && current.source == Source::battery) {
        reasons.emplace_back("battery");
    }
    if (settings.pauseDesktopInLowPowerMode().get() && current.lowPowerMode) {
        reasons.emplace_back("Low Power Mode");
    }
    if (reasons.empty()) {
        return std::nullopt;
    }
    std::string text = reasons.front();
    for (std::size_t i = 1; i < reasons.size(); ++i) {
        text += " and " + reasons[i];
    }
    return text;
}

} // namespace marivolt::wallpaper
