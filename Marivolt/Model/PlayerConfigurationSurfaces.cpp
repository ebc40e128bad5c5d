// Reading and storing the queue of a surface, the Lock Screen summary, the wallpaper and Lock
// Screen choices of a display and the switch between mirrored and per-display desktops.
#include "Marivolt/Model/PlayerConfiguration.hpp"

#include <algorithm>

namespace marivolt {

namespace {
using UUID = platform::foundation::UUID;

bool contains(const std::vector<UUID>& list, const UUID& display) {
    return std::find(list.begin(), list.end(), display) != list.end();
}

// The preferred display when it is listed (excluded or not), else the first listed display.
std::optional<UUID> leadOf(const std::vector<UUID>& list, const std::optional<UUID>& preferring) {
    if (preferring && contains(list, *preferring))
        return preferring;
    if (list.empty())
        return std::nullopt;
    return list.front();
}
} // namespace

// Reads the queue stored under exactly this surface, without following links. To get the queue a
// display really shows, pass the result of surface(display, ...), as setLockScreenChoice does.
std::optional<PlayerQueue> PlayerConfiguration::queue(const SurfaceID& surface) const {
    switch (surface.kind()) {
    case SurfaceID::Case::desktops:
        return mirrored;
    case SurfaceID::Case::lockScreens:
        return surfaces.mirroredLockScreens;
    case SurfaceID::Case::desktop:
        if (auto it = individual.find(*surface.display()); it != individual.end())
            return it->second;
        return std::nullopt;
    case SurfaceID::Case::lockScreen:
        break;
    }
    if (auto it = surfaces.lockScreens.find(*surface.display()); it != surfaces.lockScreens.end())
        return it->second;
    return std::nullopt;
}

void PlayerConfiguration::setQueue(const PlayerQueue& queue, const SurfaceID& surface) {
    switch (surface.kind()) {
    case SurfaceID::Case::desktops:
        mirrored = queue;
        return;
    case SurfaceID::Case::lockScreens:
        surfaces.mirroredLockScreens = queue;
        return;
    case SurfaceID::Case::lockScreen:
        surfaces.lockScreens[*surface.display()] = queue;
        return;
    case SurfaceID::Case::desktop:
        break;
    }
    // Followers keep their own copy of the leader's queue, and this is where the copies are
    // brought into step. The leader keeps the disabled flag it was given, while a follower's flag
    // is set from its own exclusion.
    const UUID& display = *surface.display();
    individual[display] = queue;
    for (const auto& follower : desktopFollowers(display)) {
        PlayerQueue copy = queue;
        copy.isDisabled = isExcluded(follower);
        individual[follower] = std::move(copy);
    }
}

std::pair<bool, PlayerConfiguration::DisplayList>
PlayerConfiguration::surfaceSummary(const DisplayList& displays,
                                    const std::optional<UUID>& preferring) const {
    // Works on a copy, so that splitting the shared Lock Screen queue for the summary leaves the
    // real configuration untouched.
    PlayerConfiguration copy = *this;
    auto preference =
        preferring ? preferring : (displays.empty() ? std::nullopt : std::optional(displays.front()));
    copy.splitMirroredLockScreens(displays, preference);

    DisplayList enabled;
    for (const auto& display : displays)
        if (!copy.isExcluded(display))
            enabled.push_back(display);
    auto playing = copy.playingSurfaces(displays);

    DisplayList notPlaying;
    // Tests for a Lock Screen surface named after the display itself. A display whose Lock Screen
    // follows another, or shows the desktop, is therefore listed as not playing.
    for (const auto& display : enabled)
        if (std::find(playing.begin(), playing.end(), SurfaceID::lockScreen(display)) == playing.end())
            notPlaying.push_back(display);

    if (enabled.size() < 2)
        return {false, notPlaying};
    std::vector<SurfaceID> controlling;
    for (const auto& display : enabled) {
        SurfaceID s = copy.surface(display, true);
        if (std::find(controlling.begin(), controlling.end(), s) == controlling.end())
            controlling.push_back(s);
    }
    // True when the enabled displays' Lock Screens are controlled by different surfaces, or by one
    // that is a desktop. If A and B both resolve to A's Lock Screen queue, there is one surface,
    // not a desktop, and the flag is false. At least two displays are enabled here, so front has
    // an element.
    bool flag = controlling.size() > 1 || controlling.front().isDesktop();
    return {flag, notPlaying};
}

// When the source has no entry, the target's is erased as well, so both fall back to the same
// defaults and the target does not keep old settings.
void PlayerConfiguration::copySlot(SlotRole role, const UUID& from, const UUID& to) {
    auto source = surfaces.slots.find(SlotKey{from, role});
    if (source == surfaces.slots.end()) {
        surfaces.slots.erase(SlotKey{to, role});
        return;
    }
    SlotSettings settings = source->second;
    surfaces.slots[SlotKey{to, role}] = std::move(settings);
}

// Replaces the one shared Lock Screen queue with per-display state that shows the same thing: the
// lead stores the queue and the others link to it.
void PlayerConfiguration::splitMirroredLockScreens(const DisplayList& among,
                                                   const std::optional<UUID>& preferring) {
    if (!surfaces.mirroredLockScreens)
        return;
    // Surfaces consult the shared queue in mirrored mode only, so here it is dropped without being
    // handed to a display.
    if (mode == DisplayMode::individual) {
        surfaces.mirroredLockScreens.reset();
        return;
    }
    auto lead = leadOf(among, preferring);
    // With no listed display to receive the queue, it stays shared.
    if (!lead)
        return;
    // A queue the lead already has is kept. For A, B and C with lead A, where C has its own queue,
    // A gets the shared queue if it had none, B links to A and C stays as it is.
    surfaces.lockScreens.try_emplace(*lead, *surfaces.mirroredLockScreens);
    for (const auto& display : among) {
        if (display == *lead || surfaces.lockScreens.count(display) || surfaces.lockSameAs.count(display))
            continue;
        surfaces.lockSameAs[display] = *lead;
    }
    surfaces.mirroredLockScreens.reset();
}

void PlayerConfiguration::setLockScreenChoice(const LockScreenChoice& choice, const UUID& display,
                                              const DisplayList& among,
                                              const std::optional<UUID>& preferring) {
    splitMirroredLockScreens(among, preferring);
    // What the display shows now and where it comes from must be read before the links change,
    // since the branches below copy from both. Reading after the split means a formerly shared
    // queue is found under its lead.
    std::optional<PlayerQueue> current = queue(surface(display, true));
    UUID source = lockScreenSource(display);

    switch (choice.kind()) {
    case LockScreenChoice::Case::sameAsWallpaper:
        surfaces.lockSameAs.erase(display);
        surfaces.lockScreens.erase(display);
        // The display had been using the source's slot settings, so it takes a copy and keeps its
        // animation and still image when it leaves.
        if (source != display)
            copySlot(SlotRole::lockScreen, source, display);
        return;

    case LockScreenChoice::Case::differentWallpaper: {
        if (source != display)
            copySlot(SlotRole::lockScreen, source, display);
        surfaces.lockSameAs.erase(display);
        // A queue already stored for this display is used again rather than overwritten.
        if (surfaces.lockScreens.count(display))
            return;
        PlayerQueue own;
        // Starts from the queue the Lock Screen shows at present, then tries the desktop's. If
        // neither exists, an empty queue is stored, and the display still counts as having a
        // different wallpaper.
        if (current) {
            own = *current;
        } else if (mode == DisplayMode::mirrored) {
            own = mirrored;
        } else if (auto it = individual.find(desktopSource(display)); it != individual.end()) {
            own = it->second;
        }
        // A queue copied from a desktop may carry the disabled flag of an excluded display.
        own.isDisabled = false;
        surfaces.lockScreens[display] = std::move(own);
        return;
    }

    case LockScreenChoice::Case::sameAs:
        break;
    }

    const UUID target = *choice.display();
    if (target == display)
        return;
    // The display's own link has to go before the test below. With C linked to B and B linked to
    // A, making B follow C would otherwise walk from C through B to A, miss that C depends on B,
    // and close a loop.
    surfaces.lockSameAs.erase(display);
    if (lockScreenSource(target) == display) {
        // The target's Lock Screen already leads here: hand this display's role to the target
        // first, so the new link cannot close a loop.
        for (auto& [follower, link] : surfaces.lockSameAs)
            if (follower != target && link == display)
                link = target;
        surfaces.lockSameAs.erase(target);
        if (auto own = surfaces.lockScreens.find(display); own != surfaces.lockScreens.end())
            surfaces.lockScreens[target] = own->second;
        else if (current)
            surfaces.lockScreens[target] = *current;
        else
            surfaces.lockScreens.erase(target);
        // The settings come from the source found at the start, because those are the ones the
        // display was using.
        copySlot(SlotRole::lockScreen, source, target);
        surfaces.lockScreens.erase(display);
    }
    surfaces.lockSameAs[display] = target;
    surfaces.lockScreens.erase(display);
}

// Changes which desktop a display shows: its own or that of another display. Choosing its own
// where it already leads returns without a change.
void PlayerConfiguration::setWallpaperChoice(const WallpaperChoice& choice, const UUID& display,
                                             const DisplayList& among,
                                             const std::optional<UUID>& preferring) {
    std::optional<UUID> target;
    if (choice.kind() == WallpaperChoice::Case::thisDisplayOnly) {
        auto shown = mode == DisplayMode::mirrored ? primaryDisplay(among, preferring)
                                                   : std::optional(desktopSource(display));
        if (!shown || *shown == display)
            return;
    } else {
        target = choice.display();
    }

    DisplayList enabled;
    for (const auto& d : among)
        if (!isExcluded(d))
            enabled.push_back(d);

    if (mode == DisplayMode::mirrored) {
        // In mirrored mode the displays already share one desktop, so a request to follow another
        // changes nothing.
        if (target)
            return;
        // A primary display exists here, because the check at the top returned when there was
        // none.
        UUID lead = *primaryDisplay(among, preferring);
        copySlot(SlotRole::desktop, lead, display);
        setMirrored(false, among, preferring);
        // With A, B and C mirrored, A primary and B taking its own desktop, C is linked to A so
        // those two stay together while B stands alone.
        for (const auto& d : enabled)
            if (d != display && d != lead)
                surfaces.desktopSameAs[d] = lead;
        mirrorIfUniform(among, preferring);
        return;
    }

    UUID source = desktopSource(display);
    if (!target) {
        if (source == display)
            return;
        surfaces.desktopSameAs.erase(display);
        // The queue and slot settings are copied from the former leader, so the display goes on
        // showing the same thing until it is changed.
        if (auto it = individual.find(source); it != individual.end()) {
            PlayerQueue copy = it->second;
            copy.isDisabled = isExcluded(display);
            individual[display] = std::move(copy);
        }
        copySlot(SlotRole::desktop, source, display);
        mirrorIfUniform(among, preferring);
        return;
    }

    // Following itself would store a link from a display to itself; there is nothing to change.
    if (*target == display)
        return;
    // Links are stored to the leader and not to the chosen display, so choosing a follower joins
    // its whole group.
    UUID targetSource = desktopSource(*target);
    if (targetSource == display) {
        // The target already shows this display's desktop: it takes over the lead.
        for (const auto& follower : desktopFollowers(display))
            if (follower != *target)
                surfaces.desktopSameAs[follower] = *target;
        surfaces.desktopSameAs.erase(*target);
        surfaces.desktopSameAs[display] = *target;
        copySlot(SlotRole::desktop, display, *target);
    } else if (targetSource == source) {
        // Both displays already share this leader, so at most a chain is shortened and the queues
        // stay as they are.
        surfaces.desktopSameAs[display] = targetSource;
    } else {
        // The display's followers move along with it: if D follows B and B joins A, both end up
        // linked to A.
        for (const auto& follower : desktopFollowers(display))
            surfaces.desktopSameAs[follower] = targetSource;
        surfaces.desktopSameAs[display] = targetSource;
        if (auto it = individual.find(targetSource); it != individual.end()) {
            PlayerQueue shared = it->second;
            // Storing the leader's queue again makes setQueue copy it to the displays that have
            // just joined. The separate copy is passed because setQueue writes to the very entry
            // it came from.
            setQueue(shared, SurfaceID::desktop(targetSource));
        }
    }
    mirrorIfUniform(among, preferring);
}

// An empty source detaches the display and a given one makes it follow. Unlike setWallpaperChoice,
// it can also detach the primary display of a mirrored group.
void PlayerConfiguration::setDesktopSource(const std::optional<UUID>& source, const UUID& display,
                                           const DisplayList& among, const std::optional<UUID>& preferring) {
    // Kept for the comparison at the end, since the steps below may write a link that was already
    // there.
    const PlayerConfiguration before = *this;
    DisplayList enabled;
    for (const auto& d : among)
        if (!isExcluded(d))
            enabled.push_back(d);

    if (mode == DisplayMode::mirrored) {
        if (source)
            return;
        auto primary = primaryDisplay(among, preferring);
        if (!primary)
            return;
        // The display that will lead those left behind. With A, B and C mirrored and A primary,
        // detaching B keeps A, while detaching A hands its slot settings to B and links C to B.
        std::optional<UUID> kept = primary;
        if (display == *primary) {
            kept.reset();
            for (const auto& d : enabled)
                if (d != display) {
                    kept = d;
                    break;
                }
            // No other enabled display is left, so there is no group to detach from.
            if (!kept)
                return;
            copySlot(SlotRole::desktop, *primary, *kept);
        } else {
            copySlot(SlotRole::desktop, *primary, display);
        }
        setMirrored(false, among, preferring);
        for (const auto& d : enabled)
            if (d != display && d != *kept)
                surfaces.desktopSameAs[d] = *kept;
    } else if (!source) {
        UUID end = desktopSource(display);
        if (end == display)
            return;
        // The display takes over copies of the leader's queue and slot settings, so it looks the
        // same right after leaving the group.
        surfaces.desktopSameAs.erase(display);
        if (auto it = individual.find(end); it != individual.end()) {
            PlayerQueue copy = it->second;
            copy.isDisabled = isExcluded(display);
            individual[display] = std::move(copy);
        }
        copySlot(SlotRole::desktop, end, display);
    } else {
        // Following itself would store a link from a display to itself; there is nothing to change.
        if (*source == display)
            return;
        UUID end = desktopSource(*source);
        // The source follows this display, so the two trade places: the other followers move to
        // the source, which loses its link and inherits the slot settings.
        if (end == display) {
            for (const auto& follower : desktopFollowers(display))
                if (follower != *source)
                    surfaces.desktopSameAs[follower] = *source;
            surfaces.desktopSameAs.erase(*source);
            surfaces.desktopSameAs[display] = *source;
            copySlot(SlotRole::desktop, display, *source);
        } else if (end == desktopSource(display)) {
            surfaces.desktopSameAs[display] = end;
        } else {
            // Followers are moved before the display's own link is set, because desktopFollowers
            // finds them by walking to this display and would find none once it leads elsewhere.
            for (const auto& follower : desktopFollowers(display))
                surfaces.desktopSameAs[follower] = end;
            surfaces.desktopSameAs[display] = end;
            if (auto it = individual.find(end); it != individual.end()) {
                PlayerQueue shared = it->second;
                setQueue(shared, SurfaceID::desktop(end));
            }
        }
    }

    // Collapsing to mirrored mode is considered only after a real change, so repeating a choice
    // that already holds does not switch the mode.
    if (*this != before)
        mirrorIfUniform(among, preferring);
}

void PlayerConfiguration::setMirrored(bool toMirrored, const DisplayList& among,
                                      const std::optional<UUID>& preferring) {
    DisplayMode requested = toMirrored ? DisplayMode::mirrored : DisplayMode::individual;
    if (mode == requested)
        return;
    if (toMirrored) {
        // The lead may be excluded, since leadOf does not check for that. Its queue replaces the
        // mirrored one if it has a current item; otherwise the earlier mirrored queue stays.
        if (auto lead = leadOf(among, preferring)) {
            if (auto it = individual.find(*lead); it != individual.end() && it->second.hasCurrentItem()) {
                mirrored = it->second;
                mirrored.isDisabled = false;
            }
        }
        // Desktop links are lost here, while the per-display queues stay stored.
        surfaces.desktopSameAs.clear();
        mode = DisplayMode::mirrored;
        return;
    }
    // Has to run while the mode is still mirrored; in individual mode the split would discard the
    // shared Lock Screen queue instead of handing it to a display.
    splitMirroredLockScreens(among, preferring);
    surfaces.desktopSameAs.clear();
    // Listed displays start with the mirrored queue, replacing what they had stored, and excluded
    // ones start disabled.
    for (const auto& display : among) {
        PlayerQueue copy = mirrored;
        copy.isDisabled = isExcluded(display);
        individual[display] = std::move(copy);
    }
    mode = DisplayMode::individual;
}

// Returns to mirrored mode once the whole list shares one leader. A single display, or a list with
// an excluded one, stays in individual mode.
void PlayerConfiguration::mirrorIfUniform(const DisplayList& among, const std::optional<UUID>& preferring) {
    if (mode == DisplayMode::mirrored || among.size() < 2)
        return;
    for (const auto& display : among)
        if (isExcluded(display))
            return;
    // If B and C both link to A, the three resolve to A and the modes are switched; if C leads
    // itself, the loop returns. The source is found before the switch because desktopSource
    // ignores links in mirrored mode.
    UUID source = desktopSource(among.front());
    for (const auto& display : among)
        if (desktopSource(display) != source)
            return;
    if (auto it = individual.find(source); it != individual.end()) {
        mirrored = it->second;
        mirrored.isDisabled = false;
    }
    surfaces.desktopSameAs.clear();
    mode = DisplayMode::mirrored;
    // The mirrored desktop reads its slot settings from the primary display. If the group was led
    // by A but B is preferred, A's settings move to B so the look does not change.
    if (auto primary = primaryDisplay(among, preferring); primary && *primary != source)
        copySlot(SlotRole::desktop, source, *primary);
}

} // namespace marivolt
