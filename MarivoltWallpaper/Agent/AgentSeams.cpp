/*
 * Holds the replaceable parts of the agent's start-up in one mutex-guarded record: two factories,
 * a set of scene kinds and a flag. Setters overwrite the earlier value, and the start functions
 * run whatever factory is installed at the time of the call. Nothing made by a factory is kept
 * here; ownership passes to the caller.
 */
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <mutex>

namespace marivolt::wallpaper {

namespace {

struct Seams {
    std::mutex mutex; // guards every field
    AgentSeams::Factory coordinator;
    AgentSeams::Factory snapshots;
    std::set<std::string> sceneKinds;
    bool aerialStaging = false;
};

Seams& seams() {
    static auto* s = new Seams;
    return *s;
}

// An empty factory is a normal case: it is logged and gives null, so callers must accept a null
// result.
std::shared_ptr<void> run(const AgentSeams::Factory& factory, std::string_view missing) {
    if (!factory) {
        pelwarn::AppLogger::info(missing);
        return nullptr;
    }
    return factory();
}

} // namespace

void AgentSeams::setPlayerCoordinatorFactory(Factory factory) {
    std::lock_guard lock(seams().mutex);
    seams().coordinator = std::move(factory);
}

void AgentSeams::setSnapshotManagerFactory(Factory factory) {
    std::lock_guard lock(seams().mutex);
    seams().snapshots = std::move(factory);
}

std::shared_ptr<void> AgentSeams::startPlayerCoordinator() {
    // The factory is copied under the lock and run after its release. A factory may therefore use
    // these seams itself; with the mutex still held, that would deadlock.
    Factory factory;
    {
        std::lock_guard lock(seams().mutex);
        factory = seams().coordinator;
    }
    return run(factory, "No player coordinator in this build; no wallpaper plays");
}

std::shared_ptr<void> AgentSeams::startSnapshotManager() {
    Factory factory;
    {
        std::lock_guard lock(seams().mutex);
        factory = seams().snapshots;
    }
    return run(factory, "No snapshot manager in this build; desktop pictures are left alone");
}

// Tells whether a factory is installed without running it, which lets startSnapshots() choose its
// own default instead of getting null.
bool AgentSeams::hasSnapshotManagerFactory() {
    std::lock_guard lock(seams().mutex);
    return static_cast<bool>(seams().snapshots);
}

void AgentSeams::setSupportedSceneKinds(std::set<std::string> kinds) {
    std::lock_guard lock(seams().mutex);
    seams().sceneKinds = std::move(kinds);
}

// Returned by value, so the caller's set stays unchanged when another thread installs a new one.
std::set<std::string> AgentSeams::supportedSceneKinds() {
    std::lock_guard lock(seams().mutex);
    return seams().sceneKinds;
}

bool AgentSeams::isSceneKindSupported(const std::string& kind) {
    std::lock_guard lock(seams().mutex);
    return seams().sceneKinds.count(kind) > 0;
}

void AgentSeams::setAerialStagingAvailable(bool available) {
    std::lock_guard lock(seams().mutex);
    seams().aerialStaging = available;
}

bool AgentSeams::isAerialStagingAvailable() {
    std::lock_guard lock(seams().mutex);
    return seams().aerialStaging;
}

void AgentSeams::resetForTesting() {
    std::lock_guard lock(seams().mutex);
    seams().coordinator = nullptr;
    seams().snapshots = nullptr;
    seams().sceneKinds.clear();
    seams().aerialStaging = false;
}

} // namespace marivolt::wallpaper
