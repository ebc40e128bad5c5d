// Wallpaper validation and reconciliation: one reconciliation with the aerial staging at a time,
// requests that arrive meanwhile coalesced into one validation after it, and validations started
// by changes of the system wallpaper files.

#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace marivolt::wallpaper {

using platform::core::Task;

using platform::core::CancellationError;
using platform::core::MainExecutor;
using platform::core::sleepFor;
using platform::core::spawnOnMain;
using platform::core::taskIsCancelled;

namespace {

std::string boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

void PlayerCoordinator::startWallpaperMonitor() {
    std::weak_ptr<PlayerCoordinator> weak = weak_from_this();
    // The change callback only spawns a task on the main executor and does its work there, as the
    // validation state belongs to the coordinator. Both closures hold it weakly, so a watching
    // monitor does not keep it alive.
    auto onChange = [weak] {
        auto body = [weak]() -> Task<void> {
            if (auto self = weak.lock()) {
                self->scheduleWallpaperValidation(AerialReconcileReason::fileChanged);
            }
            co_return;
        };
        spawnOnMain(std::move(body));
    };
    // A second call replaces the monitor; the old one is stopped first so that a file change is
    // not reported twice.
    if (wallpaperMonitor_) {
        wallpaperMonitor_->stop();
    }
    wallpaperMonitor_ =
        WallpaperFileMonitor::make(static_cast<platform::core::Executor&>(MainExecutor::shared()).shared(),
                                   wallpaperMonitorDebounce, onChange, clock());
    // Without a manager there are no URLs to watch: the monitor exists but watches nothing, and no
    // fileChanged validations start.
    auto manager = aerialManager();
    if (!manager) {
        log(LogLevel::warning, "No aerial staging in this build; the system wallpaper files are not watched");
        return;
    }
    wallpaperMonitor_->watch(manager->monitoredURLs());
}

// While a reconciliation runs, only the reason is kept, and a later reason overwrites an earlier
// one. Three requests during one run thus become a single validation, which
// finishWallpaperReconciliation schedules with the last reason.
void PlayerCoordinator::scheduleWallpaperValidation(AerialReconcileReason reason) {
    if (isReconcilingWallpaper_) {
        pendingWallpaperValidationReason_ = reason;
        info("Wallpaper validation queued behind the running reconciliation: reason=" +
             std::string(toString(reason)));
        return;
    }
    // Replaces a validation that is still waiting and starts the delay again, so a burst of file
    // changes ends in one validation after the last of them.
    wallpaperValidationTask_.cancel();
    info("Scheduling wallpaper validation: reason=" + std::string(toString(reason)) +
         ", staged=" + std::to_string(desiredWallpaperState_.stagedAerials.size()) +
         ", selectedDisplays=" + std::to_string(desiredWallpaperState_.screenWallpapers.size()));
    wallpaperValidationTask_ = spawnAfter(
        validationDelay, [reason](PlayerCoordinator& self) { return self.runWallpaperValidation(reason); });
}

// Replays the last adopted state without building a new one. The conditions are checked here,
// after the delay, because the setting, the wallpaper path or the playback may have changed since
// scheduling. With both lists empty, as after a pause, there is nothing to validate.
Task<void> PlayerCoordinator::runWallpaperValidation(AerialReconcileReason reason) {
    if (!env_.settings || !env_.settings->enableAerialCreation().get() || isExtensionPathActive() ||
        env_.configuration.current().playbackState != PlaybackState::playing ||
        (desiredWallpaperState_.stagedAerials.empty() && desiredWallpaperState_.screenWallpapers.empty())) {
        co_return;
    }
    // One snapshot, so the lists, the recovery identifier and the ticket all belong to the same
    // state.
    const DesiredWallpaperState state = desiredWallpaperState_;
    co_await runWallpaperReconciliation(state.stagedAerials, state.screenWallpapers, reason,
                                        state.recoveryRequestID, state.requestTicket, "Wallpaper validation");
}

// Shared by the validation and the wallpaper update. The arguments are taken by value because the
// coroutine keeps using them across its suspension, when the caller's state may already have
// changed.
Task<void> PlayerCoordinator::runWallpaperReconciliation(std::vector<CustomAerialDefinition> stagedAerials,
                                                         std::map<std::string, std::string> screenWallpapers,
                                                         AerialReconcileReason reason,
                                                         std::optional<UUID> recoveryRequestID,
                                                         std::optional<AerialRequestTicket> requestTicket,
                                                         std::string logPrefix) {
    // There is no suspension between this check and setting the flag, so two calls cannot both
    // pass it. The one that arrives second leaves its reason behind and is made up for by a
    // validation of the adopted state.
    if (isReconcilingWallpaper_) {
        pendingWallpaperValidationReason_ = reason;
        info(logPrefix + " coalesced while another wallpaper reconciliation is running");
        co_return;
    }
    isReconcilingWallpaper_ = true;
    if (!env_.managesSystemWallpaper) {
        // Even this early exit goes through finishing; returning directly would leave the flag set
        // and queue all later validations for good.
        finishWallpaperReconciliation();
        co_return;
    }
    // Holds the coordinator while the aerial staging works, so finishing always happens.
    auto self = shared_from_this();
    const bool lockScreenEnabled = env_.settings && env_.settings->enableAerialCreation().get();
    // The outcome is collected in these three variables and logged after the try block, so
    // success, a superseded request and a failure all reach the same finishing call.
    std::optional<AerialReconciliationResult> result;
    std::optional<std::uint64_t> superseded;
    std::string failure;
    try {
        auto manager = aerialManager();
        if (!manager) {
            // Thrown to take the same route as a failing repair: it is logged as a failure and the
            // run still finishes.
            throw std::runtime_error("No aerial staging in this build");
        }
        result =
            co_await manager->validateAndRepair(std::move(stagedAerials), std::move(screenWallpapers), reason,
                                                true, lockScreenEnabled, recoveryRequestID, requestTicket);
    } catch (const AerialRequestSupersededError& error) {
        // Being superseded is an expected end, since a newer request has taken over. It has its
        // own handler ahead of the general one, so it is logged without the warning sign.
        superseded = error.ticket;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (result) {
        info(logPrefix + " result: assetsChanged=" + boolText(result->assetsChanged) + ", selectionChanged=" +
             boolText(result->selectionChanged) + ", repaired=" + boolText(result->repaired) +
             ", paused=" + boolText(result->pausedForUserIntent) + ", message=" + result->message);
    } else if (superseded) {
        info(logPrefix + " stopped: Wallpaper request " + std::to_string(*superseded) +
             " was superseded by a newer request");
    } else {
        info("\u26A0\uFE0F " + logPrefix + " failed: " + failure);
    }
    finishWallpaperReconciliation();
}

// Must be called once for each time the flag was set.
void PlayerCoordinator::finishWallpaperReconciliation() {
    // Cleared first, because scheduleWallpaperValidation below looks at it and would otherwise
    // only queue the reason again.
    isReconcilingWallpaper_ = false;
    if (acknowledgesStandDown_) {
        // The acknowledgement is used up whether or not it is written. The time is only written
        // when the extension path is still active now that the staging has stopped working.
        acknowledgesStandDown_ = false;
        if (isExtensionPathActive()) {
            writeStoodDownAt();
        }
    }
    if (pendingWallpaperValidationReason_) {
        // Copied and cleared before scheduling, so the queued request is served once and does not
        // come back after the next run.
        auto reason = *pendingWallpaperValidationReason_;
        pendingWallpaperValidationReason_.reset();
        scheduleWallpaperValidation(reason);
    }
}

} // namespace marivolt::wallpaper
