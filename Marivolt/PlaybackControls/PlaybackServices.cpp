/*
 * Single point through which the playback views reach the manager, settings, router and playlists.
 * Each accessor looks first in one process-wide set of overrides and then falls back to the shared
 * object. The scoped classes swap values into that set and put the old ones back when destroyed,
 * so nested scopes must end in reverse order. The rules for which surfaces count as play targets
 * also live here, so the menus agree on them.
 */
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"

#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"

namespace marivolt {

namespace {

struct Overrides {
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<SharedSettings> settings;
    // Tells "replaced by nothing" from "not replaced": a null router or playlist manager is a
    // valid override, whereas a null manager or settings above means no override.
    bool appSet = false;
    std::shared_ptr<Router> router;
    std::shared_ptr<PlaylistManager> playlists;
};

// Created on first use, so it doesn't depend on the order in which static objects are initialised.
Overrides& overrides() {
    static Overrides instance;
    return instance;
}

} // namespace

std::shared_ptr<PlayerManager> PlaybackServices::manager() {
    if (auto& m = overrides().manager)
        return m;
    return PlayerManager::shared();
}

// Returns a reference into an object held elsewhere, so callers shouldn't keep it beyond the end
// of an override.
const SharedSettings& PlaybackServices::settings() {
    if (auto& s = overrides().settings)
        return *s;
    return SharedSettings::shared();
}

std::shared_ptr<Router> PlaybackServices::router() {
    // The flag is tested, not the pointer, so an override with a null router yields null instead
    // of the app's router.
    if (overrides().appSet)
        return overrides().router;
    const auto& services = AppServices::shared();
    return services ? services->router() : nullptr;
}

std::shared_ptr<PlaylistManager> PlaybackServices::playlistManager() {
    if (overrides().appSet)
        return overrides().playlists;
    const auto& services = AppServices::shared();
    return services ? services->playlistManager() : nullptr;
}

void PlaybackServices::showDisplaySettings(const std::optional<platform::foundation::UUID>& display) {
    if (const auto r = router())
        r->showDisplaySettings(display);
}

// Returns a copy of the first match, which later changes to the manager's list don't touch;
// nothing when there is no manager or no such ID.
std::optional<Playlist> PlaybackServices::playlist(const platform::foundation::UUID& id) {
    const auto manager = playlistManager();
    if (!manager)
        return std::nullopt;
    for (const auto& playlist : manager->allPlaylists.get())
        if (playlist.id == id)
            return playlist;
    return std::nullopt;
}

// The path is compared first, so the extension check is skipped for every other path.
bool PlaybackServices::lockScreensAllowed(ActiveWallpaperPath path) {
    return path == ActiveWallpaperPath::extension && WallpaperPathController::isExtensionAvailable();
}

std::vector<SurfaceID> PlaybackServices::playTargets(const PlayerConfiguration& configuration,
                                                     const std::vector<platform::foundation::UUID>& displays,
                                                     ActiveWallpaperPath path) {
    auto surfaces = configuration.playingSurfaces(displays);
    // The extension check reads the bundle: asked only when a Lock Screen surface plays.
    bool asked = false, allowed = false;
    // Keeps the configuration's order and drops only lock screens that aren't allowed. For one
    // ordinary surface followed by two lock screens, the check runs once, at the second surface;
    // if it fails, only the first is returned.
    std::vector<SurfaceID> targets;
    targets.reserve(surfaces.size());
    for (auto& surface : surfaces) {
        if (surface.isLockScreen()) {
            if (!asked) {
                allowed = lockScreensAllowed(path);
                asked = true;
            }
            if (!allowed)
                continue;
        }
        targets.push_back(std::move(surface));
    }
    return targets;
}

// The old values are moved out before the new ones are stored. A null argument inside a nested
// scope leads back to the shared object, not to the outer override.
PlaybackServices::ScopedOverride::ScopedOverride(std::shared_ptr<PlayerManager> manager,
                                                 std::shared_ptr<SharedSettings> settings)
    : previousManager_(std::move(overrides().manager)), previousSettings_(std::move(overrides().settings)) {
    overrides().manager = std::move(manager);
    overrides().settings = std::move(settings);
}

PlaybackServices::ScopedOverride::~ScopedOverride() {
    overrides().manager = std::move(previousManager_);
    overrides().settings = std::move(previousSettings_);
}

// The previous flag is saved too, so ending an inner scope leaves the outer override in force, and
// ending the outermost one returns to the app's services.
PlaybackServices::ScopedAppOverride::ScopedAppOverride(std::shared_ptr<Router> router,
                                                       std::shared_ptr<PlaylistManager> playlists)
    : previousRouter_(std::move(overrides().router)), previousPlaylists_(std::move(overrides().playlists)),
      previousSet_(overrides().appSet) {
    overrides().router = std::move(router);
    overrides().playlists = std::move(playlists);
    overrides().appSet = true;
}

PlaybackServices::ScopedAppOverride::~ScopedAppOverride() {
    overrides().router = std::move(previousRouter_);
    overrides().playlists = std::move(previousPlaylists_);
    overrides().appSet = previousSet_;
}

} // namespace marivolt
