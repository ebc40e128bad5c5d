/*
 * Registers a factory that starts the shared coordinator and its status file, and returns both as
 * one opaque pointer for the agent to hold.
 */
#include "MarivoltWallpaper/Coordinator/CoordinatorAgentSeam.hpp"

#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"
#include "MarivoltWallpaper/Coordinator/PlaybackStatusFile.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

namespace marivolt::wallpaper {

namespace {

// What the agent keeps running: the coordinator and the status of what its players play.
struct StartedCoordinator {
    std::shared_ptr<PlayerCoordinator> coordinator;
    std::shared_ptr<PlaybackStatusFile> status;
};

} // namespace

void installPlayerCoordinatorSeam() {
    AgentSeams::setPlayerCoordinatorFactory([]() -> std::shared_ptr<void> {
        // Set before startShared, so the kinds are there whenever the new coordinator first asks
        // its environment for them.
        PlayerCoordinator::setSupportedSceneKinds(AgentSeams::supportedSceneKinds());
        auto started = std::make_shared<StartedCoordinator>();
        started->coordinator = PlayerCoordinator::startShared(AgentProcess::isRendererMode());
        // The status file's timer holds it only weakly, so this pointer keeps it running.
        started->status = PlaybackStatusFile::start(started->coordinator, PlaybackStatusFile::defaultPath());
        return started;
    });
}

} // namespace marivolt::wallpaper
