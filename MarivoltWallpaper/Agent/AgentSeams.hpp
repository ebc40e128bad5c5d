#pragma once

// Where the agent's start-up reaches parts that other changes fill in. Each seam has a default
// that does the honest minimum and says so in the log; the part that lands later installs its
// factory (before the delegate starts) and nothing else in the agent changes.
//
//   player coordinator   made in both modes after the player manager; default: none, so nothing
//                        plays ("No player coordinator in this build; no wallpaper plays").
//   snapshot manager     made first in agent mode; default: the agent's SnapshotManager.
//   scene runtimes       the scene kinds this build can run; default: none, every scene kind is
//                        unsupported.
//   aerial staging       whether the classic path can stage aerials; default: not available.

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace marivolt::wallpaper {

class AgentSeams {
public:
    // Makes (and so starts) the long-lived object; the agent keeps what it returns.
    using Factory = std::function<std::shared_ptr<void>()>;

    static void setPlayerCoordinatorFactory(Factory factory);
    static void setSnapshotManagerFactory(Factory factory);
    static std::shared_ptr<void> startPlayerCoordinator();
    static std::shared_ptr<void> startSnapshotManager();
    static bool hasSnapshotManagerFactory();

    // The kind names of the scene runtimes this build carries ("threejs", "rive", ...).
    static void setSupportedSceneKinds(std::set<std::string> kinds);
    static std::set<std::string> supportedSceneKinds();
    static bool isSceneKindSupported(const std::string& kind);

    static void setAerialStagingAvailable(bool available);
    static bool isAerialStagingAvailable();

    static void resetForTesting();
};

} // namespace marivolt::wallpaper
