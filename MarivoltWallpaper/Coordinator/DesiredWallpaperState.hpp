#pragma once

#include "MarivoltWallpaper/Coordinator/AerialStaging.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

// What the system wallpaper should show: the aerials to stage (sorted by wallpaper identifier,
// one per wallpaper) and the aerial of each display (display UUID string, upper case, to
// wallpaper identifier), with the recovery request and the ticket of its requests.
struct DesiredWallpaperState {
    std::vector<CustomAerialDefinition> stagedAerials;
    std::map<std::string, std::string> screenWallpapers;
    std::optional<platform::foundation::UUID> recoveryRequestID;
    std::optional<AerialRequestTicket> requestTicket;

    // Equal aerials (in order), displays and recovery request; the ticket is not compared.
    bool matches(const DesiredWallpaperState& other) const {
        return stagedAerials == other.stagedAerials && screenWallpapers == other.screenWallpapers &&
               recoveryRequestID == other.recoveryRequestID;
    }
};

} // namespace marivolt::wallpaper
