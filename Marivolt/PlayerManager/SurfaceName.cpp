/*
 * Builds the texts that describe a surface from the slots it covers and the connected displays: a
 * title, a short title and a coverage line. The slots are first reduced to the displays they
 * touch, in display order, and the wording then depends on how many displays and which roles are
 * covered. The title names displays only when some are left out, while the coverage line is put
 * together per role unless both roles cover the same displays.
 */
#include "Marivolt/PlayerManager/SurfaceName.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace marivolt {

using platform::foundation::UUID;

namespace {

// Without a role, a slot of either role on the display is enough.
bool hasSlot(const std::vector<SlotKey>& slots, const UUID& display, std::optional<SlotRole> role) {
    return std::any_of(slots.begin(), slots.end(), [&](const SlotKey& slot) {
        return slot.display == display && (!role || slot.role == *role);
    });
}

// The result follows the order of displays, not of slots, and leaves out slots whose display is
// not listed. Two results for different roles can therefore be compared directly.
std::vector<UUID> matching(const std::vector<SlotKey>& slots,
                           const std::vector<SurfaceName::Display>& displays, std::optional<SlotRole> role) {
    std::vector<UUID> result;
    for (const auto& [display, name] : displays)
        if (hasSlot(slots, display, role))
            result.push_back(display);
    return result;
}

std::map<UUID, std::string> nameMap(const std::vector<SurfaceName::Display>& displays) {
    std::map<UUID, std::string> names;
    for (const auto& [display, name] : displays)
        names.emplace(display, name); // the first name of a repeated UUID wins
    return names;
}

std::vector<std::string> namesOf(const std::vector<UUID>& ids, const std::map<UUID, std::string>& names) {
    std::vector<std::string> result;
    for (const auto& id : ids)
        if (auto found = names.find(id); found != names.end())
            result.push_back(found->second);
    return result;
}

} // namespace

std::optional<std::string> SurfaceName::displayList(const std::vector<std::string>& names) {
    if (names.empty())
        return std::nullopt;
    if (names.size() == 1)
        return names[0];
    if (names.size() == 2)
        return names[0] + " + " + names[1];
    return std::to_string(names.size()) + " displays";
}

std::optional<std::string> SurfaceName::coveragePart(SlotRole role, const std::vector<SlotKey>& slots,
                                                     const std::vector<Display>& displays) {
    const auto displaysOfRole = matching(slots, displays, role);
    if (displaysOfRole.empty())
        return std::nullopt;
    std::string label = "Desktop";
    if (role == SlotRole::lockScreen) {
        // The longer label appears only if no slot at all is a desktop one, including slots on
        // displays that are not listed.
        const bool onlyLockScreens = std::all_of(
            slots.begin(), slots.end(), [](const SlotKey& s) { return s.role == SlotRole::lockScreen; });
        label = onlyLockScreens ? "Lock Screen, screen saver and login" : "Lock Screen";
    }
    const auto connected = displays.size();
    // A lone display needs no name, so the label stands by itself. With displays A and B, covering
    // only A gives "Desktop on A" and covering both gives "Desktop on both displays"; three of
    // three gives "Desktop on all 3 displays".
    if (connected < 2 || displaysOfRole.size() != connected) {
        if (connected == 1)
            return label;
        return label + " on " + displayList(namesOf(displaysOfRole, nameMap(displays))).value_or("");
    }
    return label + " on " +
           (connected == 2 ? std::string("both displays") : "all " + std::to_string(connected) + " displays");
}

SurfaceName::SurfaceName(const std::vector<SlotKey>& slots, const std::vector<Display>& displays) {
    const auto names = nameMap(displays);
    const auto covered = matching(slots, displays, std::nullopt);
    std::set<SlotRole> roles;
    for (const auto& slot : slots)
        roles.insert(slot.role);
    // Without the test for empty, no displays and no coverage would compare equal and count as
    // complete.
    const bool allCovered = !covered.empty() && covered.size() == displays.size();
    const auto coveredNames = namesOf(covered, names);
    const auto displayText = allCovered ? std::nullopt : displayList(coveredNames);

    std::optional<std::string> roleLabel;
    // The role is named only when the slots do not mix both; no slots at all read as "Desktop".
    if (roles.size() < 2) {
        if (roles.count(SlotRole::lockScreen))
            roleLabel = covered.size() > 1 ? "Lock Screens" : "Lock Screen";
        else
            roleLabel = covered.size() >= 2 ? "Desktops" : "Desktop";
    }

    std::optional<std::string> shortText;
    // Three covered displays out of four, starting with A, shorten to "A +2".
    if (!allCovered && !coveredNames.empty()) {
        shortText = coveredNames.size() == 1
                        ? coveredNames[0]
                        : coveredNames[0] + " +" + std::to_string(coveredNames.size() - 1);
    }

    // With displays A and B, a desktop slot on A gives "A Desktop", both roles on A give "A",
    // desktops on both give "Desktops", and both roles on both give "All displays".
    if (displayText)
        title = roleLabel ? *displayText + " " + *roleLabel : *displayText;
    else if (roleLabel)
        title = *roleLabel;
    else
        title = displays.size() < 2 ? "Desktop and Lock Screen" : "All displays";
    shortTitle = shortText.value_or(title);

    const auto desktops = matching(slots, displays, SlotRole::desktop);
    const auto lockScreens = matching(slots, displays, SlotRole::lockScreen);
    // Equal lists mean that both roles cover the same displays, so one phrase serves for both.
    if (!desktops.empty() && desktops == lockScreens) {
        const std::string label = "Desktop and Lock Screen";
        if (displays.size() == 1)
            coverage = label;
        else if (desktops.size() == displays.size())
            coverage = displays.size() == 2
                           ? label + " on both displays"
                           : label + " on all " + std::to_string(displays.size()) + " displays";
        else
            coverage = label + " on " + displayList(namesOf(desktops, names)).value_or("");
        return;
    }
    const auto desktopPart = coveragePart(SlotRole::desktop, slots, displays);
    const auto lockPart = coveragePart(SlotRole::lockScreen, slots, displays);
    // Desktops on A and B with a Lock Screen on A alone give "Desktop on both displays", a middle
    // dot, then "Lock Screen on A". If only one role is present, its part stands alone.
    if (desktopPart && lockPart)
        coverage = *desktopPart + " \u00B7 " + *lockPart;
    else
        coverage = desktopPart.value_or(lockPart.value_or(""));
}

} // namespace marivolt
