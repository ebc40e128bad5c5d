#pragma once

// The removals of the custom system wallpapers that switching Lock Screen support off starts:
// one per switch-off, outliving the settings page, counted in `running` while in flight. A
// removal waits its turn at the aerial manager's operation gate and then looks at the switch
// again: when support was switched back on meanwhile it removes nothing (the user wants the
// wallpapers kept); else it removes them in that same turn, so no operation queued after the
// look runs before the removal. A failed removal is logged as a warning. Main executor only.

#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <memory>

namespace marivolt {

class AerialClears : public platform::reactive::ObservableObject {
public:
    struct Environment {
        // Whether Lock Screen support is on now ("enableAerialCreation").
        std::function<bool()> isSupportEnabled;
        // The manager that stages the custom wallpapers on this system: the legacy one when
        // "forceLegacyAerials" is on or the system is older than 26, else the modern one.
        std::function<AerialManager&()> manager;
    };

    // The shared suite's keys and the process's two managers.
    static Environment defaultEnvironment();
    // The process's one instance, over the default environment.
    static const std::shared_ptr<AerialClears>& shared();

    explicit AerialClears(Environment environment);

    // Removals started and not yet ended.
    platform::reactive::Published<int> running{*this, 0};

    // Starts one removal (Lock Screen support went from on to off).
    void startRemoval();
    // One removal without the counter (startRemoval's work); never throws.
    platform::core::Task<void> removeCustomWallpapers();

private:
    Environment environment_;
};

} // namespace marivolt
