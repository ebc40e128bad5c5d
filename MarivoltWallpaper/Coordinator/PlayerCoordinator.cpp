/*
 * Builds the coordinator and runs its main cycle, in which a delayed reconcile either renews the
 * player models and players or stands them down for the extension path. scheduleReconcile replaces
 * the pending task; reconcile awaits updatePlayerModels, stops before touching the players if it
 * was cancelled, and ends in standDown when the settings select the extension. hasStoodDown_
 * carries the outcome into the next cycle and decides between the short and the full route.
 * Players that stand down go through handOver, which may keep them for a while, and finishHandOver
 * ends that wait.
 */
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "PelwarnFoundation/Logging/SourceFile.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <chrono>

namespace marivolt::wallpaper {

using platform::core::Task;

using platform::core::CancellationError;
using platform::core::sleepFor;
using platform::core::spawnOnMain;
using platform::core::taskIsCancelled;

namespace {

const std::string& logFile() {
    static const std::string file = PELWARN_FILE_ID;
    return file;
}

} // namespace

PlayerCoordinator::ConfigurationSource
PlayerCoordinator::ConfigurationSource::of(const std::shared_ptr<PlayerManager>& manager) {
    ConfigurationSource source;
    source.current = [manager] { return manager->configuration.get(); };
    source.configuration = manager->configuration.publisher();
    source.arrangementItemCount = manager->current.publisher().map(
        [](const PlayerArrangement& arrangement) -> std::size_t { return arrangement.playerItems().size(); });
    return source;
}

std::shared_ptr<PlayerCoordinator> PlayerCoordinator::make(Environment environment) {
    // Observers are wired after construction because weak_from_this, which spawnAfter relies on,
    // is empty until a shared_ptr owns the object; work scheduled from the constructor would never
    // run.
    std::shared_ptr<PlayerCoordinator> coordinator(new PlayerCoordinator(std::move(environment)));
    pelwarn::AppLogger::registerEmoji("\U0001F4FA", logFile());
    coordinator->setupObservers();
    if (coordinator->env_.managesSystemWallpaper && coordinator->env_.startsWallpaperMonitor) {
        coordinator->startWallpaperMonitor();
    }
    return coordinator;
}

PlayerCoordinator::PlayerCoordinator(Environment environment) : env_(std::move(environment)) {}

PlayerCoordinator::~PlayerCoordinator() {
    reconcileTask_.cancel();
    finishHandOver();
    wallpaperUpdateTask_.cancel();
    wallpaperValidationTask_.cancel();
    if (wallpaperMonitor_) {
        wallpaperMonitor_->stop();
    }
}

platform::core::Clock& PlayerCoordinator::clock() const {
    return env_.clock ? *env_.clock : platform::core::defaultClock();
}

void PlayerCoordinator::log(LogLevel level, const std::string& message) const {
    if (env_.log) {
        env_.log(level, message);
        return;
    }
    switch (level) {
    case LogLevel::debug:
        pelwarn::AppLogger::debug(message, logFile(), "PlayerCoordinator", __LINE__);
        break;
    case LogLevel::info:
    case LogLevel::notice:
        pelwarn::AppLogger::info(message, logFile(), "PlayerCoordinator", __LINE__);
        break;
    case LogLevel::warning:
        pelwarn::AppLogger::warning(message, logFile(), "PlayerCoordinator", __LINE__);
        break;
    case LogLevel::error:
    case LogLevel::critical:
        pelwarn::AppLogger::error(message, logFile(), "PlayerCoordinator", __LINE__);
        break;
    }
}

bool PlayerCoordinator::isExtensionPathActive() const {
    return env_.managesSystemWallpaper && env_.settings &&
           env_.settings->activeWallpaperPath().get() == ActiveWallpaperPath::extension;
}

// Major version 26 or later means modern unless the settings force legacy: 26 unforced is modern,
// 26 forced and 15 are legacy. Missing settings count as not forced.
AerialSystemMode PlayerCoordinator::aerialSystemMode() const {
    bool forceLegacy = env_.settings && env_.settings->forceLegacyAerials().get();
    bool modernSystem = platform::system::OperatingSystemVersion::current().majorVersion >= 26;
    return !forceLegacy && modernSystem ? AerialSystemMode::modern : AerialSystemMode::legacy;
}

std::shared_ptr<AerialStaging> PlayerCoordinator::aerialManager() {
    // The optional wraps a pointer that may itself be null, so a missing factory is remembered
    // too. The mode is read when the manager is made; a later change of the setting does not
    // replace it here.
    if (!aerialManager_) {
        aerialManager_ = env_.aerialManager ? env_.aerialManager(aerialSystemMode()) : nullptr;
    }
    return *aerialManager_;
}

platform::core::TaskHandle<void>
PlayerCoordinator::spawnAfter(platform::core::Clock::Duration delay,
                              std::function<Task<void>(PlayerCoordinator&)> work) {
    std::weak_ptr<PlayerCoordinator> weak = weak_from_this();
    auto* timer = &clock();
    auto body = [weak, timer, delay, work = std::move(work)]() -> Task<void> {
        try {
            co_await sleepFor(delay, *timer);
        } catch (const CancellationError&) {
            co_return;
        }
        // A cancel can also arrive after the sleep has ended but before this body resumes, so it
        // is checked again before the work starts.
        if (co_await taskIsCancelled()) {
            co_return;
        }
        // This strong reference stays in the coroutine frame until the work finishes, so the
        // coordinator cannot vanish while the work is suspended.
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        co_await work(*self);
    };
    return spawnOnMain(std::move(body));
}

void PlayerCoordinator::scheduleReconcile() {
    // Requests at 0, 20 and 40 ms lead to one run at about 90 ms. The cancel also reaches a run
    // already past its delay, which is why reconcile asks about cancellation after its wait.
    reconcileTask_.cancel();
    reconcileTask_ = spawnAfter(reconcileDelay, [](PlayerCoordinator& self) { return self.reconcile(); });
}

Task<void> PlayerCoordinator::reconcile() {
    // Later cycles on the extension path rebuild nothing; standDown runs again to clear whatever
    // has appeared since, without acknowledging a second time.
    if (isExtensionPathActive() && hasStoodDown_) {
        standDown();
        co_return;
    }
    // The classic cycle, also on the first reconcile that finds the extension path: the stand-down
    // then hands over the players of the configuration as it is now. The path may reach the agent
    // before the reconcile of the configuration it should show (at start-up, or with playback just
    // started) as well as after it; either way the displays show that configuration until the
    // extension does.
    hasStoodDown_ = false;
    finishHandOver(); // the players made now take over from any that still linger
    bool published = co_await updatePlayerModels();
    // A cancelled run leaves the players as they are. hasStoodDown_ is already false by now, so
    // the next run takes the full route even on the extension path.
    if (!published || co_await taskIsCancelled()) {
        co_return;
    }
    reconcilePlayers();
    if (isExtensionPathActive()) {
        standDown();
    }
}

void PlayerCoordinator::standDown() {
    wallpaperUpdateTask_.cancel();
    wallpaperValidationTask_.cancel();
    adoptDesiredWallpaperState(DesiredWallpaperState{});
    if (!players.get().empty() || !playerModels.get().empty()) {
        info("Wallpaper extension path active: the helper stops its desktop players");
        // Copied out before the published tables are emptied: observers see no players from here
        // on, while handOver destroys the old ones or lets them linger.
        auto stoodDown = players.get();
        players = Players{};
        playerModels = Models{};
        handOver(std::move(stoodDown));
    }
    if (hasStoodDown_) {
        return;
    }
    hasStoodDown_ = true;
    // A system wallpaper reconciliation is still running, so the time is not written yet; the flag
    // keeps the acknowledgement pending.
    if (isReconcilingWallpaper_) {
        acknowledgesStandDown_ = true;
        return;
    }
    writeStoodDownAt();
}

void PlayerCoordinator::writeStoodDownAt() const {
    if (!env_.settings) {
        return;
    }
    // Wall time as fractional seconds since the clock's epoch, so 1500 ms after it becomes 1.5. A
    // failed write is only logged and the stand-down still holds.
    double seconds = std::chrono::duration<double>(clock().wallNow().time_since_epoch()).count();
    try {
        env_.settings->wallpaperHelperStoodDownAt().set(seconds);
    } catch (const std::exception& error) {
        log(LogLevel::warning, std::string("Failed to record the stand-down: ") + error.what());
    }
}

} // namespace marivolt::wallpaper
