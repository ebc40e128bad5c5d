// Keeping the configuration in step with displays that come and go, and single-slot edits.
#include "Marivolt/Model/PlayerConfiguration.hpp"

#include <algorithm>

namespace marivolt {

namespace {
using UUID = platform::foundation::UUID;
}

// Gathers displays that have a queue, a link, an exclusion or a slot of their own. A display that
// appears just as the target of a link, or just in seenDisplays, is not included.
std::set<UUID> PlayerConfiguration::knownDisplays() const {
    std::set<UUID> known;
    for (const auto& [display, q] : individual)
        known.insert(display);
    for (const auto& [display, q] : surfaces.lockScreens)
        known.insert(display);
    for (const auto& [display, link] : surfaces.lockSameAs)
        known.insert(display);
    for (const auto& [display, link] : surfaces.desktopSameAs)
        known.insert(display);
    known.insert(surfaces.excludedDisplays.begin(), surfaces.excludedDisplays.end());
    for (const auto& [key, slot] : surfaces.slots)
        known.insert(key.display);
    return known;
}

// In mirrored mode the answer is the same for every display that is not excluded; in individual
// mode it is that of the leader's queue.
bool PlayerConfiguration::hasCurrentDesktopItem(const UUID& display) const {
    if (isExcluded(display))
        return false;
    if (mode == DisplayMode::mirrored)
        return mirrored.hasCurrentItem();
    auto it = individual.find(desktopSource(display));
    return it != individual.end() && it->second.hasCurrentItem();
}

// Gives newly connected displays the desktop and Lock Screen of one already known. Returns true
// when the configuration changed.
bool PlayerConfiguration::adoptNewDisplays(const DisplayList& connected,
                                           const std::optional<UUID>& preferring) {
    if (connected.empty())
        return false;
    if (!surfaces.adoptsNewDisplays) {
        // First run: whatever is connected now is simply recorded, never adopted.
        surfaces.adoptsNewDisplays = true;
        surfaces.seenDisplays.insert(connected.begin(), connected.end());
        return true;
    }

    // Two sets are kept apart on purpose: known decides which displays are new and includes those
    // merely seen, while recorded holds displays with stored settings and serves the fallback
    // search for a template.
    const std::set<UUID> recorded = knownDisplays();
    std::set<UUID> known = recorded;
    known.insert(surfaces.seenDisplays.begin(), surfaces.seenDisplays.end());

    DisplayList fresh;
    for (const auto& display : connected)
        if (!known.count(display) && std::find(fresh.begin(), fresh.end(), display) == fresh.end())
            fresh.push_back(display);
    if (fresh.empty())
        return false;

    std::optional<UUID> templateDisplay;
    DisplayList candidates;
    // The preferred display is tried first, even if it is not connected, then the connected ones
    // in order. It must be known and not excluded, so a new display cannot be its own template.
    if (preferring)
        candidates.push_back(*preferring);
    candidates.insert(candidates.end(), connected.begin(), connected.end());
    for (const auto& candidate : candidates)
        if (known.count(candidate) && !isExcluded(candidate)) {
            templateDisplay = candidate;
            break;
        }
    if (!templateDisplay)
        for (const auto& display : recorded)
            if (hasCurrentDesktopItem(display)) {
                templateDisplay = display;
                break;
            }
    // Returning here leaves the new displays out of seenDisplays, so a later call can still adopt
    // them once a template exists.
    if (!templateDisplay)
        return false;

    for (const auto& display : fresh) {
        if (mode == DisplayMode::mirrored) {
            PlayerQueue copy = mirrored;
            copy.isDisabled = false;
            individual[display] = std::move(copy);
        } else {
            // Links to the template's leader and not to the template, which keeps the chain short.
            // If the template B follows A, the new display links to A.
            UUID source = desktopSource(*templateDisplay);
            surfaces.desktopSameAs[display] = source;
            PlayerQueue copy;
            if (auto it = individual.find(source); it != individual.end())
                copy = it->second;
            copy.isDisabled = isExcluded(display);
            individual[display] = std::move(copy);
        }
        surfaces.lockSameAs[display] = *templateDisplay;
    }
    surfaces.seenDisplays.insert(connected.begin(), connected.end());
    return true;
}

// Hands the display's role to its followers before erasing its records. The promotion must come
// first because it reads the queue, slot and links that are removed at the end.
void PlayerConfiguration::forgetDisplay(const UUID& display) {
    promoteDesktopFollower(display);

    DisplayList followers;
    for (const auto& [follower, link] : surfaces.lockSameAs)
        if (link == display)
            followers.push_back(follower);
    // The display follows another, so its followers skip over it: with C linked to B and B linked
    // to A, forgetting B links C to A.
    if (auto own = surfaces.lockSameAs.find(display); own != surfaces.lockSameAs.end()) {
        const UUID next = own->second;
        for (const auto& follower : followers) {
            if (follower == next)
                surfaces.lockSameAs.erase(follower); // it must not follow itself
            else
                surfaces.lockSameAs[follower] = next;
        }
    } else if (!followers.empty()) {
        // The display led its group, so the first follower inherits its Lock Screen queue and slot
        // and the others link to that one. If there was no queue, the new leader's stored one is
        // dropped too, so it falls back to its desktop.
        const UUID lead = followers.front();
        surfaces.lockSameAs.erase(lead);
        if (auto queueOf = surfaces.lockScreens.find(display); queueOf != surfaces.lockScreens.end())
            surfaces.lockScreens[lead] = queueOf->second;
        else
            surfaces.lockScreens.erase(lead);
        copySlot(SlotRole::lockScreen, display, lead);
        for (auto it = followers.begin() + 1; it != followers.end(); ++it)
            surfaces.lockSameAs[*it] = lead;
    }

    surfaces.lockSameAs.erase(display);
    surfaces.desktopSameAs.erase(display);
    surfaces.seenDisplays.erase(display);
    individual.erase(display);
    surfaces.lockScreens.erase(display);
    surfaces.excludedDisplays.erase(display);
    std::erase_if(surfaces.slots, [&](const auto& entry) { return entry.first.display == display; });
}

// A still image already stored for the slot is kept, so it shows again when animation is turned
// off.
void PlayerConfiguration::setAnimated(bool animated, const UUID& display, SlotRole role) {
    SlotSettings& slot = surfaces.slots[SlotKey{display, role}];
    slot.isAnimated = animated;
}

// Returns what is stored for this very slot, without following links and even while animation
// hides it; effectiveStillImage answers what is shown.
std::optional<std::string> PlayerConfiguration::stillImage(const UUID& display, SlotRole role) const {
    auto it = surfaces.slots.find(SlotKey{display, role});
    return it == surfaces.slots.end() ? std::nullopt : it->second.stillImage;
}

// Returns the name that was stored before, or nothing. An empty name clears the image but keeps
// the slot entry and its animation setting.
std::optional<std::string> PlayerConfiguration::setStillImage(const std::optional<std::string>& name,
                                                              const UUID& display, SlotRole role) {
    SlotKey key{display, role};
    auto it = surfaces.slots.find(key);
    if (it != surfaces.slots.end()) {
        auto previous = it->second.stillImage;
        it->second.stillImage = name;
        return previous;
    }
    // A stored entry overrides the default in isAnimated, so a new one must start from that
    // default or setting an image would also change the animation.
    bool animated =
        role == SlotRole::desktop ? surfaces.desktopAnimatedByDefault : surfaces.lockScreenAnimatedByDefault;
    surfaces.slots.emplace(key, SlotSettings{animated, name});
    return std::nullopt;
}

} // namespace marivolt
