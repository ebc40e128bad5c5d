// Putting queues on surfaces, switching displays in and out of live wallpaper, the slots a
// surface drives, and the upkeep of the Lock Screen queues.
#include "Marivolt/Model/PlayerConfiguration.hpp"

#include <algorithm>

namespace marivolt {

namespace {
using UUID = platform::foundation::UUID;
}

// Edits a copy and stores it through setQueue, so an edit to a leading desktop also reaches the
// displays that follow it. When the surface has no queue, edit is not called and nothing is
// stored.
void PlayerConfiguration::modifyQueue(const SurfaceID& surface, const QueueEdit& edit) {
    auto current = queue(surface);
    if (!current)
        return;
    edit(*current);
    setQueue(*current, surface);
}

// An empty display stands for the shared desktop: it yields the mirrored queue in mirrored mode
// and nothing in individual mode. An excluded display yields nothing in either mode.
std::optional<PlayerQueue>
PlayerConfiguration::enabledDesktopQueue(const std::optional<UUID>& display) const {
    if (display && isExcluded(*display))
        return std::nullopt;
    if (mode == DisplayMode::mirrored)
        return mirrored;
    if (!display)
        return std::nullopt;
    // Reads the queue at the end of the link chain, so a follower is answered with its leader's
    // queue and not with its own stored copy.
    if (auto it = individual.find(desktopSource(*display)); it != individual.end())
        return it->second;
    return std::nullopt;
}

bool PlayerConfiguration::hasDesktopContent() const {
    if (mirrored.hasCurrentItem())
        return true;
    return std::any_of(individual.begin(), individual.end(),
                       [](const auto& entry) { return entry.second.hasCurrentItem(); });
}

void PlayerConfiguration::assign(const PlayerQueue& queue, const std::optional<UUID>& display,
                                 const std::optional<SurfaceTarget>& target, const DisplayList& among,
                                 const std::optional<UUID>& preferring) {
    // Must come first: the steps below edit per-display Lock Screen queues and links, and a shared
    // queue left in place would still apply underneath them.
    splitMirroredLockScreens(among, preferring);

    DisplayList reached = among;
    // Without a display list, the work falls back on the displays that own a desktop or Lock
    // Screen queue. Going through a set keeps a display that has both from appearing twice.
    if (reached.empty()) {
        std::set<UUID> withQueues;
        for (const auto& [d, q] : individual)
            withQueues.insert(d);
        for (const auto& [d, q] : surfaces.lockScreens)
            withQueues.insert(d);
        reached.assign(withQueues.begin(), withQueues.end());
    }
    if (target == SurfaceTarget::lockScreen) {
        // A named display is reached even if it is excluded; without a name, excluded displays
        // drop out of the list.
        if (display) {
            reached = {*display};
        } else {
            std::erase_if(reached, [this](const UUID& d) { return isExcluded(d); });
        }
    } else if (mode == DisplayMode::individual && display) {
        reached = {*display};
    }

    const bool hadContent = hasDesktopContent();
    std::optional<UUID> lead;

    if (target == SurfaceTarget::desktopAndLockScreen) {
        for (const auto& d : reached) {
            surfaces.lockSameAs.erase(d);
            surfaces.lockScreens.erase(d);
        }
    } else if (target == SurfaceTarget::desktop) {
        // Lock Screens that show the wallpaper take a copy of the current queue before the desktop
        // changes, so they keep what they show. With no desktop content there is nothing to keep,
        // and they go along with the new queue.
        if (hadContent)
            for (const auto& d : reached)
                if (lockScreenChoice(d) == LockScreenChoice::sameAsWallpaper())
                    setLockScreenChoice(LockScreenChoice::differentWallpaper(), d, among, preferring);
    } else if (target == SurfaceTarget::lockScreen) {
        if (preferring && std::find(reached.begin(), reached.end(), *preferring) != reached.end())
            lead = preferring;
        else if (!reached.empty())
            lead = reached.front();
        // One display stores the queue and the others link to it. With A, B and C reached and B
        // preferred, B gets the queue, while A and C lose their own and link to B.
        if (lead) {
            surfaces.lockSameAs.erase(*lead);
            surfaces.lockScreens[*lead] = queue;
            for (const auto& d : reached) {
                if (d == *lead)
                    continue;
                surfaces.lockScreens.erase(d);
                surfaces.lockSameAs[d] = *lead;
            }
        }
        // A Lock Screen play leaves the desktops alone unless they have nothing to show yet.
        if (hadContent)
            return;
    }

    if (mode == DisplayMode::individual) {
        // A follower writes to its leader, and setQueue copies the queue back down. If B follows
        // A, assigning to B changes A, B and A's other followers.
        if (auto t = display ? display : lead) {
            setQueue(queue, SurfaceID::desktop(desktopSource(*t)));
            return;
        }
    }
    mirrored = queue;
}

void PlayerConfiguration::setUsesMarivolt(bool uses, const UUID& display, const DisplayList& among,
                                          const std::optional<UUID>& preferring) {
    if (uses) {
        surfaces.excludedDisplays.erase(display);
        if (auto it = individual.find(display); it != individual.end())
            it->second.isDisabled = false;
        return;
    }

    // Read before the exclusion is recorded, because primaryDisplay skips excluded displays and
    // would no longer name this one.
    std::optional<UUID> oldPrimary;
    if (mode == DisplayMode::mirrored)
        oldPrimary = primaryDisplay(among, preferring);
    surfaces.excludedDisplays.insert(display);
    // The mirrored desktop takes its slot settings from the primary display. If A is excluded and
    // B becomes primary, B receives A's desktop settings, so the remaining displays look the same
    // as before.
    if (oldPrimary == display) {
        auto newPrimary = primaryDisplay(among, preferring);
        if (newPrimary && *newPrimary != display)
            copySlot(SlotRole::desktop, display, *newPrimary);
    }
    if (mode == DisplayMode::individual && !surfaces.desktopSameAs.count(display) &&
        !desktopFollowers(display).empty())
        promoteDesktopFollower(display);
    surfaces.desktopSameAs.erase(display);
    individual[display].isDisabled = true; // a display without a queue gets the default queue
}

// The first follower in identifier order becomes the leader and the rest link straight to it. With
// B and C following A, B loses its link, C links to B, and B takes over A's slot settings and
// queue. In mirrored mode there are no followers, so nothing happens.
void PlayerConfiguration::promoteDesktopFollower(const UUID& display) {
    auto followers = desktopFollowers(display);
    if (followers.empty())
        return;
    const UUID lead = followers.front();
    surfaces.desktopSameAs.erase(lead);
    for (auto it = followers.begin() + 1; it != followers.end(); ++it)
        surfaces.desktopSameAs[*it] = lead;
    copySlot(SlotRole::desktop, display, lead);
    if (auto it = individual.find(display); it != individual.end()) {
        PlayerQueue copy = it->second;
        copy.isDisabled = isExcluded(lead);
        individual[lead] = std::move(copy);
    }
}

// Settings are read from the owner at the end of the links, but the returned keys name the display
// itself. Keys come grouped by role, then in the order of among.
std::vector<SlotKey> PlayerConfiguration::slots(const SurfaceID& surface, const DisplayList& among) const {
    std::vector<SlotKey> result;
    for (SlotRole role : allSlotRoles()) {
        for (const auto& display : among) {
            if (isExcluded(display))
                continue;
            UUID owner = display;
            if (role == SlotRole::lockScreen) {
                owner = lockScreenSource(display);
            } else if (mode == DisplayMode::individual) {
                owner = desktopSource(display);
            } else {
                auto first = among.empty() ? std::nullopt : std::optional(among.front());
                owner = primaryDisplay(among, first).value_or(display);
            }
            // A slot drops out when animation is off and a still image is stored. With animation
            // off but no image, it still counts as driven.
            if (!isAnimated(owner, role)) {
                auto slot = surfaces.slots.find(SlotKey{owner, role});
                if (slot != surfaces.slots.end() && slot->second.stillImage)
                    continue;
            }
            if (this->surface(display, role == SlotRole::lockScreen) == surface)
                result.push_back(SlotKey{display, role});
        }
    }
    return result;
}

bool PlayerConfiguration::hasSeparateLockScreen(const UUID& display) const {
    return surface(display, true) != surface(display, false);
}

// Links are left alone: a display that followed a removed queue still follows the same source,
// whose Lock Screen now resolves to another surface. Returns true if at least one queue went.
bool PlayerConfiguration::removeLockScreenQueues(const QueuePredicate& where) {
    bool removed = false;
    if (surfaces.mirroredLockScreens && where(*surfaces.mirroredLockScreens)) {
        surfaces.mirroredLockScreens.reset();
        removed = true;
    }
    // Keys are collected first so that erasing an entry cannot disturb the loop over the map.
    std::vector<UUID> keys;
    for (const auto& [display, q] : surfaces.lockScreens)
        keys.push_back(display);
    for (const auto& display : keys) {
        auto it = surfaces.lockScreens.find(display);
        if (it != surfaces.lockScreens.end() && where(it->second)) {
            surfaces.lockScreens.erase(it);
            removed = true;
        }
    }
    return removed;
}

// The result tells whether a queue matched, not whether the edit changed it. The edit runs on a
// copy, and a queue left without items is removed instead of stored, so its surface falls back as
// if it had never had one.
bool PlayerConfiguration::updateLockScreenQueues(const QueuePredicate& where, const QueueEdit& edit) {
    bool matched = false;
    if (surfaces.mirroredLockScreens && where(*surfaces.mirroredLockScreens)) {
        matched = true;
        PlayerQueue copy = *surfaces.mirroredLockScreens;
        edit(copy);
        if (copy.items.empty())
            surfaces.mirroredLockScreens.reset();
        else
            surfaces.mirroredLockScreens = std::move(copy);
    }
    std::vector<UUID> keys;
    for (const auto& [display, q] : surfaces.lockScreens)
        keys.push_back(display);
    for (const auto& display : keys) {
        auto it = surfaces.lockScreens.find(display);
        if (it == surfaces.lockScreens.end() || !where(it->second))
            continue;
        matched = true;
        PlayerQueue copy = it->second;
        edit(copy);
        if (copy.items.empty())
            surfaces.lockScreens.erase(it);
        else
            it->second = std::move(copy);
    }
    return matched;
}

bool PlayerConfiguration::updateLockScreenQueues(const QueueEdit& edit) {
    return updateLockScreenQueues([](const PlayerQueue&) { return true; }, edit);
}

} // namespace marivolt
