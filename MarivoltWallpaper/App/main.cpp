// The wallpaper agent executable: the later parts install their seams, then agentMain runs the
// whole process.
#include "MarivoltWallpaper/Agent/AgentEntry.hpp"
#include "MarivoltWallpaper/Coordinator/AerialManagerStaging.hpp"
#include "MarivoltWallpaper/Coordinator/CoordinatorAgentSeam.hpp"
#include "MarivoltWallpaper/Scenes/SceneContentSeam.hpp"

int main(int argc, char** argv) {
    marivolt::wallpaper::installSceneContentSeam(); // before the coordinator takes the scene kinds
    marivolt::wallpaper::installPlayerCoordinatorSeam();
    marivolt::wallpaper::installAerialStagingSeam();
    return marivolt::wallpaper::agentMain(argc, argv);
}
