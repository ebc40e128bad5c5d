// What the coordinator reacts to: the configuration and arrangement, the screens, waking, the
// accessibility options, the wallpaper path and the aerial creation setting; and the snapshot
// capture asked of every player when aerial creation turns off.

#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace marivolt::wallpaper {

using platform::core::Task;

using platform::core::MainExecutor;
using platform::core::spawnOnMain;
using platform::reactive::Void;

namespace {

std::string modeName(DisplayMode mode) {
    return mode == DisplayMode::mirrored ? "mirrored" : "individual";
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

// Every sink holds only a weak pointer, because the subscriptions are stored in the coordinator
// itself and a strong one would keep it alive for good. The coordinator must already be owned by a
// shared_ptr when this runs, or weak_from_this yields an empty pointer and the sinks do nothing.
void PlayerCoordinator::setupObservers() {
    std::weak_ptr<PlayerCoordinator> weak = weak_from_this();
    auto& main = MainExecutor::shared();
    auto& timer = clock();

    // 1: the configuration and the arrangement, debounced; the later text is logged.
    if (env_.configuration.configuration && env_.configuration.arrangementItemCount) {
        auto configurationText =
            env_.configuration.configuration->map([](const PlayerConfiguration& configuration) {
                return "\u2699\uFE0F Config changed: mode=" + modeName(configuration.mode) +
                       ", state=" + toString(configuration.playbackState);
            });
        auto arrangementText = env_.configuration.arrangementItemCount->map([](std::size_t count) {
            return "\U0001F504 Arrangement changed: " + std::to_string(count) + " items";
        });
        // Merging before the debounce gives both sources one shared window, so a configuration
        // change followed at once by an arrangement change leads to one log line and one
        // reconciliation instead of two.
        cancellables_.push_back(configurationText.merge(arrangementText)
                                    .debounce(observerDebounce, main, timer)
                                    .sink([weak](const std::string& text) {
                                        if (auto self = weak.lock()) {
                                            self->info(text);
                                            self->scheduleReconcile();
                                        }
                                    }));
    }

    // 2: screen parameters, debounced.
    if (env_.screenParametersChanged) {
        cancellables_.push_back(
            env_.screenParametersChanged->debounce(observerDebounce, main, timer).sink([weak](const Void&) {
                if (auto self = weak.lock()) {
                    self->info("\U0001F5A5\uFE0F Screen parameters changed");
                    self->scheduleReconcile();
                }
            }));
    }

    // 3 and 4: waking from sleep, the accessibility display options.
    for (const auto* source : {&env_.didWake, &env_.accessibilityOptionsChanged}) {
        // Either source may be absent from the environment. These events are not debounced here;
        // they go straight to scheduleReconcile on the main executor.
        if (*source) {
            cancellables_.push_back((*source)->receiveOn(main).sink([weak](const Void&) {
                if (auto self = weak.lock()) {
                    self->scheduleReconcile();
                }
            }));
        }
    }

    if (env_.managesSystemWallpaper && env_.settings) {
        // 5: the wallpaper path, without its current value.
        cancellables_.push_back(
            env_.settings->activeWallpaperPath().publisher(false).removeDuplicates().receiveOn(main).sink(
                [weak](const ActiveWallpaperPath& path) {
                    if (auto self = weak.lock()) {
                        self->handleWallpaperPathChange(path);
                    }
                }));
        // 6: aerial creation, with its current value first; each change with the previous value.
        lastAerialCreation_ = env_.settings->enableAerialCreation().get();
        cancellables_.push_back(
            env_.settings->enableAerialCreation().publisher(true).removeDuplicates().receiveOn(main).sink(
                [weak](const bool& enabled) {
                    auto self = weak.lock();
                    if (!self) {
                        return;
                    }
                    // The old value is read and the new one stored before the handler runs, so the
                    // next delivery compares against this one. With nothing stored yet, the value
                    // counts as its own predecessor and is no change.
                    bool previous = self->lastAerialCreation_.value_or(enabled);
                    self->lastAerialCreation_ = enabled;
                    self->handleAerialCreationChange(previous, enabled);
                }));
    }

    // 7: the exclusion fast path, not debounced.
    if (env_.configuration.configuration) {
        // Shares its source with the debounced observer above but skips the wait: the exclusion
        // flags flip on delivery, while the full reconciliation still follows after the debounce.
        cancellables_.push_back(env_.configuration.configuration->receiveOn(main).sink(
            [weak](const PlayerConfiguration& configuration) {
                if (auto self = weak.lock()) {
                    self->applyExclusionFastPath(configuration);
                }
            }));
    }

    // The first pass is asked for here, so that the state at setup is reconciled even if none of
    // the sources ever sends a change.
    scheduleReconcile();
}

// Only a change to the classic path clears the stood-down flag; on another path it keeps its
// value. A reconciliation is scheduled in both cases.
void PlayerCoordinator::handleWallpaperPathChange(ActiveWallpaperPath path) {
    info("Wallpaper path changed: " + std::string(toString(path)));
    if (path == ActiveWallpaperPath::classic) {
        hasStoodDown_ = false;
    }
    scheduleReconcile();
}

// Acts on edges only: true to false captures snapshots, false to true schedules a wallpaper
// update, and equal values, as on the first delivery, are merely logged.
void PlayerCoordinator::handleAerialCreationChange(bool previous, bool current) {
    info("Aerial creation setting changed: " + boolText(previous) + " -> " + boolText(current));
    if (previous && !current) {
        info("Aerial creation turned off - triggering snapshot capture on all players");
        // A fresh ticket goes into the desired state before the captures start. A reconciliation
        // already running keeps its own copy of the older ticket, and adoptDesiredWallpaperState
        // carries this one on as long as the state still matches.
        desiredWallpaperState_.requestTicket = wallpaperRequestGeneration_->next();
        triggerSnapshotCaptureOnAllPlayers();
    } else if (!previous && current) {
        info("Aerial creation turned on - scheduling wallpaper update");
        // A new identifier also stops an update that is still building its state:
        // updateSystemWallpaper compares the identifier it started with after the build and drops
        // its result when they differ.
        wallpaperRecoveryRequestID_ = UUID();
        std::vector<std::shared_ptr<PlayerModel>> models;
        for (const auto& [id, model] : playerModels.get()) {
            models.push_back(model);
        }
        scheduleSystemWallpaperUpdate(std::move(models));
    }
}

void PlayerCoordinator::applyExclusionFastPath(const PlayerConfiguration& configuration) {
    for (const auto& [id, model] : playerModels.get()) {
        const bool excluded = configuration.isExcluded(id);
        // Assigned only on a difference, so a configuration change that leaves the exclusions
        // alone touches no model.
        if (model->isIndividuallyDisabled.get() != excluded) {
            info("\U0001F6AB Fast-path: updating isDisabled=" + boolText(excluded) + " for screen " +
                 id.uuidString());
            model->isIndividuallyDisabled = excluded;
        }
    }
}

void PlayerCoordinator::triggerSnapshotCaptureOnAllPlayers() {
    // Works on a copy of the table, and each task below holds its player by shared_ptr. A
    // reconciliation that removes a player before its task runs therefore cannot leave the task
    // with a dead pointer.
    const Players table = players.get();
    info("Triggering snapshot capture on all " + std::to_string(table.size()) + " players");
    for (const auto& [id, player] : table) {
        auto body = [player]() -> Task<void> {
            player->triggerSnapshotCapture();
            co_return;
        };
        spawnOnMain(std::move(body));
    }
}

} // namespace marivolt::wallpaper
