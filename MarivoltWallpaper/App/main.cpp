// The wallpaper agent executable: the later parts install their seams, then agentMain runs the
// whole process.
#include "MarivoltWallpaper/Agent/AgentEntry.hpp"
#include "MarivoltWallpaper/Coordinator/CoordinatorAgentSeam.hpp"

int main(int argc, char** argv) {
    marivolt::wallpaper::installPlayerCoordinatorSeam();
    return marivolt::wallpaper::agentMain(argc, argv);
}
