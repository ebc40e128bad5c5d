#include "Platform/host/WallpaperServiceState.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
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

bool WallpaperServiceState::showsExtensionFrames(const std::vector<std::string>& displays) {
    if (displays.empty()) {
        return true;
    }
    foundation::Json status;
    try {
        status = foundation::parseJson(foundation::readFile(statusPath(), 1 << 20));
    } catch (const std::exception&) {
        return false;
    }
    const auto shown = status.find("displays");
    if (shown == status.end() || !shown->is_array()) {
        return false;
    }
    for (const auto& display : displays) {
        bool found = false;
        for (const auto& entry : *shown) {
            if (!entry.is_object() || entry.value("display", std::string()) != display ||
                entry.value("surface", std::string()) != "desktop") {
                continue;
            }
            const auto source = entry.value("source", std::string());
            const auto frames = entry.find("frames");
            found = source.rfind("extension", 0) == 0 && frames != entry.end() &&
                    frames->is_number_unsigned() && frames->get<std::uint64_t>() > 0;
            break;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace platform::host
