// Read-only questions about a configuration: sources, controlling surfaces, choices, the primary
// display, animation, playing surfaces and followers.
#include "Marivolt/Model/PlayerConfiguration.hpp"

#include <algorithm>

namespace marivolt {

namespace {
using UUID = platform::foundation::UUID;

// Follows links from `start` until a display has none or the next one was already visited, so
// a cycle ends at the last display before it closes.
UUID walkLinks(const std::map<UUID, UUID>& links, const UUID& start) {
    // With A linked to B, B to C and C back to A, a walk from A stops at C. A link from A to
    // itself gives A. Each step adds a new display to visited, so the walk ends.
    UUID current = start;
    std::set<UUID> visited{start};
    for (;;) {
        auto it = links.find(current);
        if (it == links.end() || !visited.insert(it->second).second)
            return current;
        current = it->second;
    }
}
} // namespace

// Desktop links have no effect in mirrored mode, where a display counts as its own source.
PlayerConfiguration::UUID PlayerConfiguration::desktopSource(const UUID& display) const {
    if (mode == DisplayMode::mirrored)
        return display;
    return walkLinks(surfaces.desktopSameAs, display);
}

// Unlike desktop links, Lock Screen links hold in both modes.
PlayerConfiguration::UUID PlayerConfiguration::lockScreenSource(const UUID& display) const {
    return walkLinks(surfaces.lockSameAs, display);
}

SurfaceID PlayerConfiguration::surface(const UUID& display, bool isLockScreen) const {
    auto desktopSurface = [this](const UUID& d) {
        return mode == DisplayMode::mirrored ? SurfaceID::desktops() : SurfaceID::desktop(desktopSource(d));
    };
    if (!isLockScreen)
        return desktopSurface(display);
    // The order decides which queue wins: the source's own Lock Screen queue, then the shared one
    // in mirrored mode, then the source's desktop. If B's Lock Screen follows A and A has no Lock
    // Screen queue, B's Lock Screen shows A's desktop, not its own.
    UUID source = lockScreenSource(display);
    if (surfaces.lockScreens.count(source))
        return SurfaceID::lockScreen(source);
    if (mode == DisplayMode::mirrored && surfaces.mirroredLockScreens)
        return SurfaceID::lockScreens();
    return desktopSurface(source);
}

std::optional<PlayerConfiguration::UUID> PlayerConfiguration::activePlaylistID() const {
    if (mode == DisplayMode::mirrored)
        return mirrored.sourcePlaylistId;
    // Takes the first entry that names a playlist; disabled queues are not skipped.
    for (const auto& [display, queue] : individual)
        if (queue.sourcePlaylistId)
            return queue.sourcePlaylistId;
    return std::nullopt;
}

// Reports the direct link, not the end of the chain: with C linked to B and B linked to A, C
// answers B. The link is tested before the display's own queue because surface gives links the
// same precedence.
PlayerConfiguration::LockScreenChoice PlayerConfiguration::lockScreenChoice(const UUID& display) const {
    if (auto link = surfaces.lockSameAs.find(display); link != surfaces.lockSameAs.end())
        return LockScreenChoice::sameAs(link->second);
    if (surfaces.lockScreens.count(display))
        return LockScreenChoice::differentWallpaper();
    if (mode == DisplayMode::mirrored && surfaces.mirroredLockScreens)
        return LockScreenChoice::differentWallpaper();
    return LockScreenChoice::sameAsWallpaper();
}

PlayerConfiguration::WallpaperChoice
PlayerConfiguration::wallpaperChoice(const UUID& display, const DisplayList& among,
                                     const std::optional<UUID>& preferring) const {
    // No desktop links apply here, so the primary display plays the leader and the others report
    // that they follow it. If the list holds no enabled display, the answer is this display only.
    if (mode == DisplayMode::mirrored) {
        auto primary = primaryDisplay(among, preferring);
        if (!primary || *primary == display)
            return WallpaperChoice::thisDisplayOnly();
        return WallpaperChoice::sameAs(*primary);
    }
    // Unlike lockScreenChoice, this names the end of the chain and not the next link.
    UUID source = desktopSource(display);
    if (source == display)
        return WallpaperChoice::thisDisplayOnly();
    return WallpaperChoice::sameAs(source);
}

// The preferred display counts only if it is listed and not excluded; otherwise the first enabled
// one in list order is taken. With A excluded in a list of A, B and C, and A preferred, the result
// is B.
std::optional<PlayerConfiguration::UUID>
PlayerConfiguration::primaryDisplay(const DisplayList& displays,
                                    const std::optional<UUID>& preferring) const {
    if (preferring && !isExcluded(*preferring) &&
        std::find(displays.begin(), displays.end(), *preferring) != displays.end())
        return preferring;
    for (const auto& display : displays)
        if (!isExcluded(display))
            return display;
    return std::nullopt;
}

// Looks at exactly the given slot and follows no links, so callers must resolve the owner first to
// learn what a display shows. A stored entry wins over the default for its role.
bool PlayerConfiguration::isAnimated(const UUID& display, SlotRole role) const {
    if (auto slot = surfaces.slots.find(SlotKey{display, role}); slot != surfaces.slots.end())
        return slot->second.isAnimated;
    return role == SlotRole::desktop ? surfaces.desktopAnimatedByDefault
                                     : surfaces.lockScreenAnimatedByDefault;
}

std::optional<std::string>
PlayerConfiguration::effectiveStillImage(const UUID& display, SlotRole role, const DisplayList& among,
                                         const std::optional<UUID>& preferring) const {
    UUID owner = display;
    if (role == SlotRole::lockScreen) {
        owner = lockScreenSource(display);
    } else if (mode == DisplayMode::individual) {
        owner = desktopSource(display);
    } else {
        auto preference =
            preferring ? preferring : (among.empty() ? std::nullopt : std::optional(among.front()));
        // If no listed display is enabled, the display's own slot is consulted instead.
        owner = primaryDisplay(among, preference).value_or(display);
    }
    // A stored image is hidden while its slot is animated, so no image is reported.
    if (isAnimated(owner, role))
        return std::nullopt;
    auto slot = surfaces.slots.find(SlotKey{owner, role});
    return slot == surfaces.slots.end() ? std::nullopt : slot->second.stillImage;
}

// Lists the controlling surfaces that at least one enabled display animates, desktop and Lock
// Screen roles alike. Displays that share a surface add it once, so two mirrored desktops give a
// single entry.
std::vector<SurfaceID> PlayerConfiguration::playingSurfaces(const DisplayList& displays) const {
    std::vector<SurfaceID> result;
    std::optional<UUID> firstEnabled = primaryDisplay(displays, std::nullopt);
    for (SlotRole role : allSlotRoles()) {
        for (const auto& display : displays) {
            if (isExcluded(display))
                continue;
            // The dereference holds because this point is reached only with an enabled display
            // from the same list, in which case primaryDisplay found one.
            UUID owner = role == SlotRole::lockScreen      ? lockScreenSource(display)
                         : mode == DisplayMode::individual ? desktopSource(display)
                                                           : *firstEnabled;
            bool shows = isAnimated(owner, role);
            if (!shows) {
                auto slot = surfaces.slots.find(SlotKey{owner, role});
                // With animation off, the surface still counts as playing unless an image is there
                // to take its place.
                shows = slot == surfaces.slots.end() || !slot->second.stillImage;
            }
            if (!shows)
                continue;
            SurfaceID controlling = surface(display, role == SlotRole::lockScreen);
            if (std::find(result.begin(), result.end(), controlling) == result.end())
                result.push_back(controlling);
        }
    }
    return result;
}

// Includes indirect followers and excluded ones. A display linked to itself resolves to itself, so
// it has to be ruled out by name.
PlayerConfiguration::DisplayList PlayerConfiguration::desktopFollowers(const UUID& display) const {
    DisplayList followers;
    if (mode == DisplayMode::mirrored)
        return followers;
    // The map is ordered by identifier, so the followers come out in identifier order.
    for (const auto& [follower, link] : surfaces.desktopSameAs)
        if (follower != display && desktopSource(follower) == display)
            followers.push_back(follower);
    return followers;
}

} // namespace marivolt
