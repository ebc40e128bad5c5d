/*
 * Reports the wallpaper setup to analytics, with a day key in the user defaults as its memory
 * across restarts. start() runs check() once and then ties it to a repeating timer and to system
 * wakes. check() picks the defaults and the clock and calls sendIfNeeded, which stores the key and
 * builds the event from properties and extensionProperties. Sources left empty in the Environment
 * are filled in by the constructor or looked up when used.
 */
#include "MarivoltWallpaper/Trackers/DailyHeartbeat.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Trackers/WallpaperKeepTracker.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace marivolt {

// The instance is never deleted, so the this pointer held by the timer and the wake observer stays
// valid until the process ends.
DailyHeartbeat& DailyHeartbeat::shared() {
    static auto* heartbeat = new DailyHeartbeat();
    return *heartbeat;
}

DailyHeartbeat::DailyHeartbeat() : DailyHeartbeat(Environment{}) {}

// Only the callbacks get their defaults here, and they reach the shared objects when called. Empty
// settings, appGroup and clock fields stay empty and are resolved on each use by the accessors
// below.
DailyHeartbeat::DailyHeartbeat(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.playerManager)
        environment_.playerManager = [] { return PlayerManager::shared(); };
    if (!environment_.analyticsEnabled)
        environment_.analyticsEnabled = [] { return MarivoltAnalyticsSetup::isEnabled(); };
    if (!environment_.powerState)
        environment_.powerState = [] {
            const auto state = wallpaper::PowerPlaybackMonitor::shared().state.get();
            return PowerState{std::string(wallpaper::toString(state.source)), state.lowPowerMode};
        };
    if (!environment_.systemVersion)
        environment_.systemVersion = [] {
            return platform::system::OperatingSystemVersion::currentVersionString();
        };
}

// The timer's callback captures this, so it is cancelled before the members go away.
DailyHeartbeat::~DailyHeartbeat() {
    if (timer_)
        timer_->cancel();
}

SharedSettings& DailyHeartbeat::settings() const {
    return environment_.settings ? *environment_.settings : SharedSettings::shared();
}

DailyHeartbeat::UserDefaults DailyHeartbeat::appGroup() const {
    return environment_.appGroup ? *environment_.appGroup : SharedSettings::suite();
}

platform::core::Clock& DailyHeartbeat::clock() const {
    return environment_.clock ? *environment_.clock : platform::core::defaultClock();
}

void DailyHeartbeat::check() {
    // A defaults file that cannot be written must not take the agent down from a timer.
    try {
        auto defaults =
            environment_.standardDefaults ? *environment_.standardDefaults : UserDefaults::standard();
        sendIfNeeded(defaults, dateFromClock(clock()));
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error(std::string("Daily heartbeat check failed: ") + error.what());
    }
}

// timer_ doubles as the started flag. It is tested before the first check, so a second call
// neither checks again nor adds another observer.
void DailyHeartbeat::start() {
    if (timer_)
        return;
    check();
    auto& main = platform::core::MainExecutor::shared();
    timer_ = platform::core::postRepeating(
        main, checkInterval, [this] { check(); }, clock());
    auto events =
        environment_.systemEvents ? environment_.systemEvents : platform::system::SystemEvents::shared();
    // Wakes are moved to the main executor, where the timer's checks run too, so both read and
    // write the day key in one place.
    wakeObserver_ = events->events(platform::system::SystemEvent::didWake)
                        .receiveOn(main)
                        .sink([this](const platform::system::SystemEvent&) { check(); });
}

std::string DailyHeartbeat::dayKey(Date date) {
    // Rounds down rather than toward zero, which matters before 1970: -0.5 becomes -1, still the
    // earlier day in UTC, while truncation would give 0, the next day.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm local{};
    int year = 0, month = 0, day = 0;
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become year 2000, month 1. If the
    // conversion fails, the key is "0000-00-00".
    if (localtime_r(&seconds, &local)) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

void DailyHeartbeat::sendIfNeeded(UserDefaults& defaults, Date now) {
    // Returns before the key is stored, so turning analytics on later in the day still lets that
    // day's event go out at the next check.
    if (!environment_.analyticsEnabled())
        return;
    const auto today = dayKey(now);
    // Tests for equality, not order: a stored key that differs in either direction, for instance
    // after a time zone change, counts as a new day.
    if (defaults.string(dayKeyName) == today)
        return;
    defaults.set(today, dayKeyName);
    // Looked up after the key is stored, so a day on which there is no manager counts as done.
    auto manager = environment_.playerManager();
    if (!manager)
        return;
    pelwarn::Analytics::track(eventName, properties(*manager));
}

pelwarn::AnyDictionary DailyHeartbeat::properties(const PlayerManager& playerManager) const {
    return properties(playerManager.configuration.get(), playerManager.connectedDisplayIDs());
}

pelwarn::AnyDictionary DailyHeartbeat::properties(const PlayerConfiguration& configuration,
                                                  const std::vector<UUID>& displays) const {
    auto& keys = settings();
    const bool isExtensionPath = keys.activeWallpaperPath().get() == ActiveWallpaperPath::extension;

    // Connected displays that are not excluded. With three connected and one excluded,
    // display_count is 3 and marivolt_displays is 2.
    std::vector<UUID> enabled;
    for (const auto& display : displays) {
        if (!configuration.isExcluded(display))
            enabled.push_back(display);
    }
    // Collects the content kinds of one surface over the enabled displays. The set drops
    // duplicates and sorts, so kinds "b", "a", "b" are reported as "a", "b" whatever the display
    // order. The index is used only after hasCurrentItem() has confirmed an item.
    auto kinds = [&](bool isLockScreen) {
        std::set<std::string> names;
        for (const auto& display : enabled) {
            auto queue = configuration.queue(configuration.surface(display, isLockScreen));
            if (queue && queue->hasCurrentItem())
                names.insert(queue->items[static_cast<std::size_t>(queue->index)].type.rawValue());
        }
        pelwarn::AnyArray list;
        for (const auto& name : names)
            list.emplace_back(name);
        return list;
    };

    // Read once, so that the power source and Low Power Mode in one event come from the same
    // reading.
    const auto power = environment_.powerState();
    pelwarn::AnyDictionary result{
        {"path", isExtensionPath ? "extension" : "classic"},
        {"playback_state", toString(configuration.playbackState)},
        {"display_mode", configuration.mode == DisplayMode::mirrored ? "mirrored" : "individual"},
        {"display_count", static_cast<std::int64_t>(displays.size())},
        {"marivolt_displays", static_cast<std::int64_t>(enabled.size())},
        {"content_types", kinds(false)},
        {"lock_screen_content_types", kinds(true)},
        {"lock_screen_support", keys.enableAerialCreation().get()},
        {"playlist_active", configuration.activePlaylistID().has_value()},
        {"power_source", power.source},
        {"low_power_mode", power.lowPowerMode},
        {"scenes_react_to_clicks", keys.scenesReactToClicks().get()},
        {"scenes_react_to_sound", keys.scenesReactToSound().get()},
    };
    // The key is left out when no reason is stored, rather than sent empty.
    if (auto reason = keys.wallpaperClassicPathReason().get())
        result["classic_reason"] = *reason;
    for (auto& [key, value] : extensionProperties(isExtensionPath, dateFromClock(clock())))
        result[key] = std::move(value);
    return result;
}

// The failure count and the compatibility flag are reported on both paths; held displays and hours
// since the last acquire are added only on the extension path.
pelwarn::AnyDictionary DailyHeartbeat::extensionProperties(bool isExtensionPath, Date now) const {
    auto suite = appGroup();
    pelwarn::AnyDictionary result;
    result["extension_acquire_failures"] = suite.integer("wallpaperExtensionAcquireFailures");
    auto incompatible = suite.object("wallpaperExtensionIncompatibleOS");
    // Incompatible only while the stored version string equals the running one exactly. A missing
    // entry, a value that is not a string or a different system version all report compatible.
    const bool matches =
        incompatible && incompatible->string() && *incompatible->string() == environment_.systemVersion();
    result["extension_compatible_os"] = !matches;
    if (!isExtensionPath)
        return result;

    // Entries may be integers or reals, and the set counts each display once: 1, 1.0 and 2 give 2.
    // Infinite and NaN values are skipped because converting them to an integer is undefined.
    std::set<std::int64_t> held;
    if (auto displays = suite.array("wallpaperExtensionHeldDisplays")) {
        for (const auto& entry : *displays) {
            if (auto number = entry.integer())
                held.insert(*number);
            else if (auto real = entry.real(); real && std::isfinite(*real))
                held.insert(static_cast<std::int64_t>(*real));
        }
    }
    result["extension_held_displays"] = static_cast<std::int64_t>(held.size());

    const double lastAcquire = suite.real("wallpaperExtensionLastAcquire");
    // Without a positive time the key is left out; computing from 0 would report the hours since
    // 1970.
    if (lastAcquire > 0) {
        // Whole hours, rounded down: 9000 seconds are 2.5 hours and give 2. An acquire time later
        // than now gives 0 instead of a negative number.
        const double hours = (now.timeIntervalSince1970() - lastAcquire) / 3600.0;
        result["extension_hours_since_acquire"] =
            hours > 0 ? static_cast<std::int64_t>(hours) : std::int64_t{0};
    }
    return result;
}

} // namespace marivolt
