#pragma once

// How warm the machine runs, as the four thermal states programs adapt to, from the kernel's
// thermal zones (/sys/class/thermal/thermal_zone*/): each zone's "temp" against its trip points
// ("trip_point_<n>_type" and "trip_point_<n>_temp", millidegrees Celsius).
//
//   critical  some zone at or above one of its "hot" or "critical" trips
//   serious   some zone at or above its lowest "passive" trip
//   fair      some zone within 10 degrees below its lowest "passive" trip
//   nominal   otherwise, and without zones or trips
//
// The hottest verdict of all zones counts.

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/WorkHandle.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::system {

enum class ThermalLevel { nominal, fair, serious, critical };

std::string_view toString(ThermalLevel level);

// The verdict for the zones under `folder` (a folder laid out like /sys/class/thermal).
ThermalLevel readThermalLevel(const std::filesystem::path& folder);

// The machine's thermal state, read again every 10 seconds while somebody observes it.
// Main thread only.
class ThermalState : public std::enable_shared_from_this<ThermalState> {
public:
    static constexpr double pollSeconds = 10;

    struct Options {
        std::filesystem::path folder = "/sys/class/thermal";
        core::Clock* clock = nullptr;       // the default clock when null
        core::Executor* executor = nullptr; // where handlers run; the main executor when null
        // A fixed state in place of the zones (tests, and machines whose zones mislead).
        std::optional<ThermalLevel> fixed;
    };

    static std::shared_ptr<ThermalState> make(Options options);
    // The machine's; `$MARIVOLT_THERMAL_STATE` ("nominal", "fair", "serious", "critical") fixes it.
    static std::shared_ptr<ThermalState> shared();
    static void setShared(std::shared_ptr<ThermalState> state);

    // The last reading (read now while nobody observes).
    ThermalLevel current();

    // Calls `handler` on the executor whenever the state read every 10 s differs from the last.
    // Reading stops when the last observation is dropped.
    class Observation {
    public:
        ~Observation();
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

    private:
        friend class ThermalState;
        Observation(std::weak_ptr<ThermalState> owner, std::uint64_t id)
            : owner_(std::move(owner)), id_(id) {}
        std::weak_ptr<ThermalState> owner_;
        std::uint64_t id_;
    };
    std::unique_ptr<Observation> observe(std::function<void(ThermalLevel)> handler);

    // Fixes the state (or lets the zones decide again) and tells the observers of a change.
    void setFixed(std::optional<ThermalLevel> level);
    std::size_t observerCount() const { return handlers_.size(); }

private:
    explicit ThermalState(Options options);
    ThermalLevel read() const;
    void schedule();
    void poll();
    void publish(ThermalLevel level);
    void drop(std::uint64_t id);

    Options options_;
    ThermalLevel last_ = ThermalLevel::nominal;
    bool known_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::function<void(ThermalLevel)>> handlers_;
    core::WorkHandle timer_;
};

} // namespace platform::system
