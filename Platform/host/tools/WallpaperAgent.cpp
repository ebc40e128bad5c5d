// The simulated system's wallpaper agent. WallpaperAgentHost runs it from the system root's
// "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent" (installed there
// as a copy, so that the running process's executable is that path) and starts it again after it
// ended. It does nothing but wait until a signal ends it.
#include <unistd.h>

int main() {
    for (;;) {
        ::pause();
    }
}
