#pragma once

// What powers the machine and whether it runs in a low-power mode, with change notification.
//
// The providing power source type is given in the other platform's words ("AC Power",
// "Battery Power", "UPS Power"), or none when the machine tells nothing about its power. On Linux
// it is read from the kernel's power-supply class folder; low power mode is power-profiles-daemon's
// "power-saver" profile when that daemon answers on the system bus, else a setting.

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

inline constexpr const char* kACPowerValue = "AC Power";
inline constexpr const char* kBatteryPowerValue = "Battery Power";
inline constexpr const char* kUPSPowerValue = "UPS Power";

// Ends a change observation when destroyed (or cancelled); no handler call starts afterwards.
class PowerObservation {
public:
    virtual ~PowerObservation() = default;
    virtual void cancel() = 0;
};

class PowerSource {
public:
    using Handler = std::function<void()>;

    virtual ~PowerSource() = default;

    // The type of the source that powers the machine now; none without any information.
    virtual std::optional<std::string> providingPowerSourceType() = 0;
    // Low power mode as the system reports it now.
    virtual bool isLowPowerModeEnabled() = 0;

    // Calls `handler` on `executor` after the providing source changed. Null when changes cannot
    // be followed.
    virtual std::unique_ptr<PowerObservation>
    observePowerSourceChanges(std::shared_ptr<core::Executor> executor, Handler handler) = 0;
    // Calls `handler` on `executor` after low power mode was switched on or off. Null when changes
    // cannot be followed.
    virtual std::unique_ptr<PowerObservation>
    observeLowPowerModeChanges(std::shared_ptr<core::Executor> executor, Handler handler) = 0;

    // The machine's power source (a LinuxPowerSource with its defaults), unless a test put another
    // in place with ScopedOverride.
    static std::shared_ptr<PowerSource> shared();

    class ScopedOverride;
};

class PowerSource::ScopedOverride {
public:
    explicit ScopedOverride(std::shared_ptr<PowerSource> source);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    std::shared_ptr<PowerSource> previous_;
};

// One entry of the power-supply class folder, as far as the providing type depends on it.
struct PowerSupplyEntry {
    std::string name;
    std::string type;                  // "Mains", "USB", "Battery", "UPS", ...
    std::optional<bool> online;        // adapters: "online"
    std::optional<std::string> status; // batteries: "Charging", "Discharging", "Full", ...
    bool isDeviceScope = false;        // a peripheral's own battery (mouse, headset): "scope" Device
};

// Reads every entry below `root` (each a folder or a link to one); none when `root` is missing.
std::optional<std::vector<PowerSupplyEntry>> readPowerSupplies(const std::filesystem::path& root);

// The providing type from the entries: an adapter online gives AC power; else a system battery
// discharging gives battery power, a discharging UPS gives UPS power; a battery charging or full
// gives AC power; adapters that are all offline beside a battery give battery power; anything
// else gives none. Peripheral batteries never count.
std::optional<std::string> providingPowerSourceType(const std::vector<PowerSupplyEntry>& entries);

// True for a kernel device event ("ACTION@DEVPATH" and then NUL-separated KEY=VALUE pairs) of the
// power-supply subsystem.
bool isPowerSupplyUevent(std::string_view message);

// Low power mode from a power-profiles-daemon profile name.
inline bool isLowPowerProfile(const std::string& profile) {
    return profile == "power-saver";
}

// The setting read when no power profile daemon answers: $MARIVOLT_LOW_POWER_MODE, on for "1",
// "true", "yes" or "on" (any case), off otherwise or when unset.
bool lowPowerModeSetting();

// Linux: the power-supply class folder and power-profiles-daemon.
//
// Changes of the machine's own folder are heard from the kernel's device events (a netlink
// socket); any other folder (tests), or one whose events cannot be heard, is polled. Low power
// mode follows the daemon's property-change signals and its name coming and going on the bus; an
// injected profile reader is polled; without a bus there is nothing to follow (the setting does
// not change while the process runs) and the observation is null. Readings and bus work run on
// the watch executor, the handlers on their own executors, and only when the reading changed.
class LinuxPowerSource final : public PowerSource, public std::enable_shared_from_this<LinuxPowerSource> {
public:
    struct Options {
        std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
        // Reads the active power profile; none when no daemon answers. When empty,
        // power-profiles-daemon is asked on `systemBusAddress` (the system bus when empty).
        std::function<std::optional<std::string>()> activeProfile;
        std::string systemBusAddress;
        // Polling, where polling is used: every `pollInterval` by `clock` (the default clock when
        // null).
        std::chrono::nanoseconds pollInterval = std::chrono::seconds(5);
        core::Clock* clock = nullptr;
        // Where readings, polls and bus work run, one at a time: a serial executor on the shared
        // thread pool when null, so that a bus call never holds up the main thread.
        std::shared_ptr<core::Executor> pollExecutor;
    };

    static std::shared_ptr<LinuxPowerSource> make(Options options);

    std::optional<std::string> providingPowerSourceType() override;
    bool isLowPowerModeEnabled() override;
    std::unique_ptr<PowerObservation> observePowerSourceChanges(std::shared_ptr<core::Executor> executor,
                                                                Handler handler) override;
    std::unique_ptr<PowerObservation> observeLowPowerModeChanges(std::shared_ptr<core::Executor> executor,
                                                                 Handler handler) override;

private:
    explicit LinuxPowerSource(Options options);

    core::Executor& watchExecutor() const;
    template <class Value>
    std::unique_ptr<PowerObservation> poll(std::function<Value()> read,
                                           std::shared_ptr<core::Executor> executor, Handler handler);

    Options options_;
};

// The active profile of power-profiles-daemon on the bus at `address` (the system bus when
// empty), asked without starting the daemon and waiting at most half a second; none when no
// daemon answers.
std::optional<std::string> readActivePowerProfile(const std::string& address = {});

// An in-memory power source for tests and previews: values are set by hand, and each setter posts
// the change to every observer's executor before it returns.
class FakePowerSource final : public PowerSource, public std::enable_shared_from_this<FakePowerSource> {
public:
    static std::shared_ptr<FakePowerSource> make(std::optional<std::string> providingType = std::nullopt,
                                                 bool lowPowerMode = false);

    void setProvidingPowerSourceType(std::optional<std::string> type);
    void setLowPowerModeEnabled(bool enabled);
    // When false, observations can not be made (both observe calls give null).
    void setCanObserve(bool canObserve);

    std::optional<std::string> providingPowerSourceType() override;
    bool isLowPowerModeEnabled() override;
    std::unique_ptr<PowerObservation> observePowerSourceChanges(std::shared_ptr<core::Executor> executor,
                                                                Handler handler) override;
    std::unique_ptr<PowerObservation> observeLowPowerModeChanges(std::shared_ptr<core::Executor> executor,
                                                                 Handler handler) override;

    // How many observations are live (made and not cancelled).
    std::size_t observerCount() const;
    // How often each value was read.
    int sourceReadCount() const;
    int lowPowerReadCount() const;

private:
    FakePowerSource(std::optional<std::string> providingType, bool lowPowerMode);

    struct Observer;
    std::unique_ptr<PowerObservation> add(bool forSource, std::shared_ptr<core::Executor> executor,
                                          Handler handler);
    void notify(bool forSource);

    mutable std::mutex mutex_; // guards every field below
    std::optional<std::string> type_;
    bool lowPowerMode_;
    bool canObserve_ = true;
    int sourceReads_ = 0;
    int lowPowerReads_ = 0;
    std::vector<std::shared_ptr<Observer>> observers_;
};

} // namespace platform::system
