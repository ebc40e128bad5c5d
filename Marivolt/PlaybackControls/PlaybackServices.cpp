#include "Marivolt/PlaybackControls/PlaybackServices.hpp"

#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"

namespace marivolt {

namespace {

struct Overrides {
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<SharedSettings> settings;
};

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

const SharedSettings& PlaybackServices::settings() {
    if (auto& s = overrides().settings)
        return *s;
    return SharedSettings::shared();
}

bool PlaybackServices::lockScreensAllowed(ActiveWallpaperPath path) {
    return path == ActiveWallpaperPath::extension && WallpaperPathController::isExtensionAvailable();
}

std::vector<SurfaceID> PlaybackServices::playTargets(const PlayerConfiguration& configuration,
                                                     const std::vector<platform::foundation::UUID>& displays,
                                                     ActiveWallpaperPath path) {
    auto surfaces = configuration.playingSurfaces(displays);
    // The extension check reads the bundle: asked only when a Lock Screen surface plays.
    bool asked = false, allowed = false;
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

} // namespace marivolt
