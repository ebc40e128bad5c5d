// Players per screen: one player per model, the primary player of each desktop group and the
// player that advances each shared Lock Screen queue.

#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace marivolt::wallpaper {

using platform::core::Task;

using platform::core::CancellationError;
using platform::core::sleepFor;
using platform::core::spawnOnMain;
using platform::core::taskIsCancelled;

namespace {

using UUID = platform::foundation::UUID;

// The preferred display when it is in the group, else the one whose UUID string sorts first.
std::optional<UUID> chooseDisplay(const std::vector<UUID>& group, const std::optional<UUID>& preferred) {
    // An empty group is the only case without a choice; with at least one display the result
    // always has a value.
    if (group.empty()) {
        return std::nullopt;
    }
    if (preferred && std::find(group.begin(), group.end(), *preferred) != group.end()) {
        return preferred;
    }
    // Comparing the strings makes the choice independent of the order in the group: for displays
    // "B…", "A…" and "C…" the result is "A…" whichever comes first, so repeated reconciliations
    // pick the same display.
    UUID first = group.front();
    for (const auto& display : group) {
        if (display.uuidString() < first.uuidString()) {
            first = display;
        }
    }
    return first;
}

} // namespace

// Looks the display up in the provider's list on each call instead of caching it, so it reflects
// the screens as they are now. Null entries are skipped, and a missing provider reads as no
// screen.
std::optional<ScreenRef> PlayerCoordinator::screen(const UUID& display) const {
    if (!env_.screensProvider) {
        return std::nullopt;
    }
    for (const auto& screen : env_.screensProvider()) {
        if (screen && screen->uuid == display) {
            return screen;
        }
    }
    return std::nullopt;
}

// Displays whose desktop surface has the same string form one group, and one display of each group
// becomes primary. It depends only on the models and the configuration, not on the players, so
// createNewPlayer can ask before its player exists.
std::set<platform::foundation::UUID> PlayerCoordinator::primaryDisplayIDs() const {
    const PlayerConfiguration configuration = env_.configuration.current();
    const std::optional<UUID> mainScreen =
        env_.mainScreenIDProvider ? env_.mainScreenIDProvider() : std::nullopt;
    std::map<std::string, std::vector<std::shared_ptr<PlayerModel>>> groups;
    for (const auto& [id, model] : playerModels.get()) {
        // The false argument asks for the desktop surface; reconcilePlayers passes true to group
        // by the Lock Screen surface instead.
        groups[configuration.surface(id, false).stringValue()].push_back(model);
    }
    std::set<UUID> primaries;
    for (const auto& [surface, models] : groups) {
        std::vector<UUID> enabled;
        std::vector<UUID> animated;
        std::vector<UUID> all;
        for (const auto& model : models) {
            all.push_back(model->id);
            if (!model->isIndividuallyDisabled.get()) {
                enabled.push_back(model->id);
                if (model->desktopAnimated.get()) {
                    animated.push_back(model->id);
                }
            }
        }
        // Falls back from animated to enabled to all. With A disabled, B enabled but still, and C
        // enabled and animated, C is chosen even when B is the main screen, as the preference only
        // counts among the candidates. Since a group has at least one model, it always gets a
        // primary.
        const auto& candidates = !animated.empty() ? animated : !enabled.empty() ? enabled : all;
        if (auto chosen = chooseDisplay(candidates, mainScreen)) {
            primaries.insert(*chosen);
        }
    }
    return primaries;
}

// Returns without a table entry when the screen is gone, there is no factory or the factory yields
// nothing. The model then still counts as having no player, so the next reconcilePlayers tries
// again.
void PlayerCoordinator::createNewPlayer(const std::shared_ptr<PlayerModel>& model) {
    info("\U0001F195 Creating player for " + model->screenName);
    auto found = screen(model->id);
    if (!found || !env_.makePlayer) {
        return;
    }
    const bool isPrimary = primaryDisplayIDs().count(model->id) != 0;
    auto player = env_.makePlayer(*found, model, isPrimary);
    if (!player) {
        return;
    }
    // The table is copied, extended and assigned back as a whole, so whoever reads players gets a
    // complete table.
    auto table = players.get();
    table[model->id] = player;
    players = table;
    info("\u2705 Created player for " + model->screenName + ", isPrimary=" + (isPrimary ? "true" : "false"));
}

// Brings the players in line with the models in a fixed order: destroy those without a model,
// create the missing ones, then hand out the primary and Lock Screen roles, and last schedule the
// system wallpaper update. The roles come after creation so that new players receive theirs in the
// same pass.
void PlayerCoordinator::reconcilePlayers() {
    const Models models = playerModels.get();
    info("Reconciling with " + std::to_string(models.size()) + " player models");

    Players table = players.get();
    bool removed = false;
    for (auto it = table.begin(); it != table.end();) {
        if (models.count(it->first) == 0) {
            info("\U0001F5D1\uFE0F Destroying player for screen " + it->first.uuidString());
            // Destroyed before its entry is erased, since erasing may drop the last reference the
            // coordinator has. The iterator then continues from what erase returns.
            it->second->destroy();
            it = table.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // The table is only assigned back when something was removed, so a pass without removals does
    // not publish it again.
    if (removed) {
        players = table;
    }

    for (const auto& [id, model] : models) {
        // Read anew in each round, because createNewPlayer replaces the table while this loop
        // runs.
        if (players.get().count(id) == 0) {
            createNewPlayer(model);
        }
    }

    const std::set<UUID> primaries = primaryDisplayIDs();

    // The Lock Screen advancers: one display per shared Lock Screen queue, among the enabled
    // displays with an animated Lock Screen (all enabled displays when none is animated).
    const PlayerConfiguration configuration = env_.configuration.current();
    std::vector<UUID> enabled;
    std::vector<UUID> animated;
    for (const auto& [id, model] : models) {
        if (!model->isIndividuallyDisabled.get()) {
            enabled.push_back(id);
            if (model->lockScreenAnimated.get()) {
                animated.push_back(id);
            }
        }
    }
    // Unlike the desktop primaries there is no fallback to disabled displays: when every display
    // is disabled the list is empty and no player advances a Lock Screen queue.
    const auto& candidates = !animated.empty() ? animated : enabled;
    std::map<std::string, std::vector<UUID>> lockGroups;
    std::map<std::string, bool> groupIsLockScreen;
    for (const auto& id : candidates) {
        auto surface = configuration.surface(id, true);
        lockGroups[surface.stringValue()].push_back(id);
        groupIsLockScreen[surface.stringValue()] = surface.isLockScreen();
    }
    const std::optional<UUID> mainScreen =
        env_.mainScreenIDProvider ? env_.mainScreenIDProvider() : std::nullopt;
    std::set<UUID> advancers;
    for (const auto& [surface, group] : lockGroups) {
        // A display whose surface for the Lock Screen is not a Lock Screen surface has no queue of
        // its own to advance there, so its group gets no advancer.
        if (!groupIsLockScreen[surface]) {
            continue;
        }
        if (auto chosen = chooseDisplay(group, mainScreen)) {
            advancers.insert(*chosen);
        }
    }

    for (const auto& [id, player] : players.get()) {
        if (!player->isDestroyed()) {
            const bool primary = primaries.count(id) != 0;
            // Only a real change of role resets the advance tracking. Doing it on each pass would
            // throw the tracking away whenever anything triggers a reconciliation.
            if (player->isPrimary() != primary) {
                player->setPrimary(primary);
                player->resetAdvanceTracking();
            }
        }
        player->setAdvancesLockScreenQueue(advancers.count(id) != 0);
        // The screen object is passed on again even for players that already existed, since the
        // same display can come with a new one after a change of the screen parameters. A display
        // that is missing right now keeps its old one.
        if (auto current = screen(id)) {
            player->updateScreen(*current);
        }
    }

    std::vector<std::shared_ptr<PlayerModel>> all;
    for (const auto& [id, model] : models) {
        all.push_back(model);
    }
    // All models are passed, disabled ones included; updateSystemWallpaper filters them by
    // visibility once the delay is over.
    scheduleSystemWallpaperUpdate(std::move(all));
    info("Reconciliation complete - " + std::to_string(players.get().size()) + " active players");
}

void PlayerCoordinator::scheduleSystemWallpaperUpdate(std::vector<std::shared_ptr<PlayerModel>> models) {
    if (!env_.managesSystemWallpaper) {
        return;
    }
    // Cancelling the previous task restarts the delay, so of several calls in quick succession
    // only the last list of models is used. An update that is already building its state is
    // cancelled too and stops at its own cancellation check.
    wallpaperUpdateTask_.cancel();
    wallpaperUpdateTask_ =
        spawnAfter(wallpaperUpdateDelay, [models = std::move(models)](PlayerCoordinator& self) {
            return self.updateSystemWallpaper(models);
        });
}

} // namespace marivolt::wallpaper
