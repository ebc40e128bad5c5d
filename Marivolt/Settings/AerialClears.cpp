#include "Marivolt/Settings/AerialClears.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <exception>
#include <functional>

namespace marivolt {

namespace core = platform::core;

AerialClears::Environment AerialClears::defaultEnvironment() {
    Environment environment;
    environment.isSupportEnabled = [] { return SharedSettings::shared().enableAerialCreation().get(); };
    environment.manager = []() -> AerialManager& {
        const bool legacy = SharedSettings::shared().forceLegacyAerials().get() ||
                            !platform::system::OperatingSystemVersion::current().isAtLeast({26, 0, 0});
        return legacy ? AerialManager::legacyShared() : AerialManager::modernShared();
    };
    return environment;
}

const std::shared_ptr<AerialClears>& AerialClears::shared() {
    static const auto instance = std::make_shared<AerialClears>(defaultEnvironment());
    return instance;
}

AerialClears::AerialClears(Environment environment) : environment_(std::move(environment)) {}

void AerialClears::startRemoval() {
    running.set(running.get() + 1);
    auto* self = this;
    // The instances live for the process (the shared one) or outlive their removals (tests).
    core::spawnOnMain([self]() -> core::Task<void> {
        co_await self->removeCustomWallpapers();
        // The manager may resume the removal on its own thread; the counter is the main thread's.
        core::MainExecutor::shared().post([self] { self->running.set(self->running.get() - 1); });
    });
}

core::Task<void> AerialClears::removeCustomWallpapers() {
    AerialManager& manager = environment_.manager();
    const auto& isSupportEnabled = environment_.isSupportEnabled;
    std::string failure;
    try {
        // The switch is read once the removal holds the manager's gate, and the removal runs in
        // that same turn: support switched back on while it waited keeps the wallpapers, and no
        // staging queued after the switch-on can slip in between the look and the removal (the
        // gate is never let go in between).
        std::function<core::Task<bool>()> body = [&manager, &isSupportEnabled]() -> core::Task<bool> {
            if (isSupportEnabled())
                co_return false;
            co_return co_await manager.setCustomAerialsUnlocked({});
        };
        (void)co_await manager.performGated<bool>(std::move(body));
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (!failure.empty())
        pelwarn::AppLogger::warning("Removing the custom system wallpapers failed: " + failure);
}

} // namespace marivolt
