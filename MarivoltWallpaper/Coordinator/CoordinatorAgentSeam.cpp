#include "MarivoltWallpaper/Coordinator/CoordinatorAgentSeam.hpp"

#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

namespace marivolt::wallpaper {

void installPlayerCoordinatorSeam() {
    AgentSeams::setPlayerCoordinatorFactory([]() -> std::shared_ptr<void> {
        PlayerCoordinator::setSupportedSceneKinds(AgentSeams::supportedSceneKinds());
        return PlayerCoordinator::startShared(AgentProcess::isRendererMode());
    });
}

} // namespace marivolt::wallpaper
