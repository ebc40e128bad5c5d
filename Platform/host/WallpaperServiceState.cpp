#include "Platform/host/WallpaperServiceState.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"

namespace platform::host {

namespace fs = std::filesystem;

fs::path WallpaperServiceState::lockPath() {
    return foundation::Paths::systemPath("/var/run/marivolt-host/screen-locked");
}

fs::path WallpaperServiceState::statusPath() {
    return foundation::Paths::systemPath("/var/run/marivolt-host/wallpaper-status.json");
}

void WallpaperServiceState::setLocked(bool locked) {
    if (locked) {
        fs::create_directories(lockPath().parent_path());
        const std::string text = "locked\n";
        foundation::writeFileAtomically(lockPath(), foundation::Data(text.data(), text.size()));
    } else {
        std::error_code ignored;
        fs::remove(lockPath(), ignored);
    }
}

bool WallpaperServiceState::isLocked() {
    std::error_code ignored;
    return fs::exists(lockPath(), ignored);
}

} // namespace platform::host
