// The simulated system's wallpaper agent. WallpaperAgentHost runs it from the system root's
// "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent" (installed there
// as a copy, so that the running process's executable is that path) and starts it again after it
// ended. At start it applies the host's store rewrite setting (WallpaperAgentStoreRewrite: the
// real agent dropping a choice it cannot keep); then it waits until a signal ends it.
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"

#include <unistd.h>

int main() {
    platform::host::WallpaperAgentStoreRewrite::applyAtStart();
    for (;;) {
        ::pause();
    }
}
