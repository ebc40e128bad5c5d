// The coordinator of the agent process, over the system's player manager, screens, media cache,
// settings and players.

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlayerManager/StillImages.hpp"
#include "MarivoltWallpaper/Agent/DaemonCoordinator.hpp"
#include "MarivoltWallpaper/Coordinator/DesktopPlayerAdapter.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "MarivoltWallpaper/Players/CacheManager.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/host/WallpaperServiceState.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <mutex>

namespace marivolt::wallpaper {

using platform::core::Task;

namespace {

// Process-wide state that the environment's closures read when called, not when built, so a
// factory or scene kinds set later still take effect.
struct SystemSeams {
    std::mutex mutex; // guards every field
    std::function<std::shared_ptr<AerialStaging>(AerialSystemMode)> aerialManager;
    std::set<std::string> sceneKinds;
    std::shared_ptr<PlayerCoordinator> shared;
};

SystemSeams& seams() {
    // Allocated once and never deleted, so code that still runs during static destruction at exit
    // can lock the mutex.
    static SystemSeams* instance = new SystemSeams();
    return *instance;
}

// Takes the item by value because the coroutine can outlive the caller's reference. The result is
// a file URL string, not a plain path.
Task<std::string> cachedFile(PlaylistItem item) {
    // Read before the switch to the pool and handed to the cache, so that cancelling the awaiting
    // task can reach the copy.
    auto cancellation = co_await platform::core::currentCancellation();
    // The copy can take a while; it runs on the pool and the caller carries on where it was.
    co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
    auto path = CacheManager::shared().cachedURL(item, cancellation);
    co_return platform::foundation::URL::fileURL(path).absoluteString();
}

} // namespace

void PlayerCoordinator::setAerialManagerFactory(
    std::function<std::shared_ptr<AerialStaging>(AerialSystemMode)> factory) {
    std::lock_guard lock(seams().mutex);
    seams().aerialManager = std::move(factory);
}

void PlayerCoordinator::setSupportedSceneKinds(std::set<std::string> kinds) {
    std::lock_guard lock(seams().mutex);
    seams().sceneKinds = std::move(kinds);
}

PlayerCoordinator::Environment PlayerCoordinator::systemEnvironment(bool rendererMode) {
    Environment env;
    auto manager = PlayerManager::shared();
    env.configuration = ConfigurationSource::of(manager);
    // The shared settings are a singleton that this pointer doesn't own, hence the deleter that
    // does nothing.
    env.settings =
        std::shared_ptr<const SharedSettings>(&SharedSettings::shared(), [](const SharedSettings*) {});
    // Holding the manager in the closure keeps it alive as long as the environment.
    env.screensProvider = [manager] { return manager->connectedScreens(); };
    env.mainScreenIDProvider = []() -> std::optional<UUID> {
        auto main = platform::ui::Screen::main();
        return main ? std::optional<UUID>(main->uuid()) : std::nullopt;
    };
    env.resolveVideoURL = [](const PlaylistItem& item) { return cachedFile(item); };
    env.makePlayer = DesktopPlayerAdapter::factory(!rendererMode);
    env.managesSystemWallpaper = !rendererMode;
    // Gives null when no factory was installed. The factory runs with the seams' mutex held, and
    // std::mutex isn't recursive, so it must not call the setters here, shared() or startShared().
    env.aerialManager = [](AerialSystemMode mode) -> std::shared_ptr<AerialStaging> {
        std::lock_guard lock(seams().mutex);
        return seams().aerialManager ? seams().aerialManager(mode) : nullptr;
    };
    // The daemon manager that the agent's daemon coordinator keeps (none before it made one).
    env.daemonManager = []() -> std::shared_ptr<DaemonManaging> {
        // Looked up on each call, so a daemon coordinator made after this environment is still
        // found.
        auto coordinator = DaemonCoordinator::shared();
        return coordinator ? coordinator->daemonManager() : nullptr;
    };
    env.supportedSceneKinds = [] {
        std::lock_guard lock(seams().mutex);
        return seams().sceneKinds;
    };
    // The desktop has no reduce-motion setting the agent can read; motion stays on.
    env.reduceMotion = [] { return false; };
    env.stillImagePath = [](const std::string& name) { return StillImages::url(name); };
    // Subscribers only learn that something changed, as the event's details are dropped; they have
    // to read the screens again through screensProvider.
    env.screenParametersChanged = platform::ui::Application::shared().screenChanges().map(
        [](const platform::ui::ScreenChange&) { return platform::reactive::Void{}; });
    env.didWake = platform::system::SystemEvents::shared()
                      ->events(platform::system::SystemEvent::didWake)
                      .map([](const platform::system::SystemEvent&) { return platform::reactive::Void{}; });
    // The agent's windows stay until the system's wallpaper service draws the extension there.
    if (!rendererMode) {
        // Set only outside renderer mode; a renderer's environment keeps the member as it was
        // constructed.
        env.extensionShowsOn = [](const std::vector<UUID>& displays) {
            std::vector<std::string> uuids;
            for (const auto& display : displays) {
                uuids.push_back(display.uuidString());
            }
            return platform::host::WallpaperServiceState::showsExtensionFrames(uuids);
        };
    }
    return env;
}

// The first call decides the mode: once a coordinator is stored, later calls return it and ignore
// their argument.
std::shared_ptr<PlayerCoordinator> PlayerCoordinator::startShared(bool rendererMode) {
    {
        std::lock_guard lock(seams().mutex);
        if (seams().shared) {
            return seams().shared;
        }
    }
    // Made with the mutex released, because the environment's closures lock the same mutex: a
    // coordinator that asked for its scene kinds while being made would otherwise deadlock.
    auto coordinator = make(systemEnvironment(rendererMode));
    std::lock_guard lock(seams().mutex);
    seams().shared = coordinator;
    return coordinator;
}

// Null until startShared has stored a coordinator.
std::shared_ptr<PlayerCoordinator> PlayerCoordinator::shared() {
    std::lock_guard lock(seams().mutex);
    return seams().shared;
}

} // namespace marivolt::wallpaper
