// The wallpaper agent executable: everything happens in agentMain.
#include "MarivoltWallpaper/Agent/AgentEntry.hpp"

int main(int argc, char** argv) {
    return marivolt::wallpaper::agentMain(argc, argv);
}
