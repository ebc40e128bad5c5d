/*
 * Turns a list of screens into player items, log text and distinct display names. uniqueScreens()
 * is the common filter: mirrored items and displayNames() pass their screens through it, and can
 * then dereference each screen and its UUID unchecked. Individual items arrive already built and
 * are returned as they are.
 */
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"

#include <algorithm>
#include <set>

namespace marivolt {

using platform::foundation::UUID;

// `id` is declared before `screen`, so `s` is still intact when its UUID is read and is moved from
// only afterwards.
PlayerItem::PlayerItem(ScreenRef s, PlayerItemState st)
    : id(s && s->uuid ? *s->uuid : UUID()), screen(std::move(s)), state(std::move(st)) {}

MirroredPlayerItem::MirroredPlayerItem(PlayerItemState st, const std::vector<ScreenRef>& s)
    : id(), state(std::move(st)), screens(uniqueScreens(s)) {}

std::vector<PlayerItem> PlayerArrangement::playerItems() const {
    if (const auto* items = individualItems())
        return *items;
    // Only the mirrored alternative is left here, so std::get finds it.
    const auto& mirror = std::get<MirroredPlayerItem>(value_);
    std::vector<PlayerItem> result;
    for (const auto& screen : mirror.screens)
        result.emplace_back(screen, mirror.state);
    return result;
}

namespace {
std::string describe(const PlayerItemState& state) {
    return state.currentItem ? state.currentItem->marivoltId : "nil";
}
} // namespace

std::string PlayerArrangement::description() const {
    if (const auto* mirror = mirroredItem()) {
        return "mirrored(" + mirror->id.uuidString() + ": " + describe(mirror->state) + " on " +
               std::to_string(mirror->screens.size()) + " screens)";
    }
    std::string text = "individual([";
    bool first = true;
    for (const auto& item : *individualItems()) {
        text += (first ? "" : ", ") + item.id.uuidString() + ": " + describe(item.state);
        first = false;
    }
    return text + "])";
}

std::vector<ScreenRef> uniqueScreens(const std::vector<ScreenRef>& screens) {
    std::vector<ScreenRef> result;
    std::set<UUID> seen;
    for (const auto& screen : screens) {
        // Null screens and those without a UUID are dropped; insert().second is false for a
        // repeated UUID, so its first screen wins.
        if (screen && screen->uuid && seen.insert(*screen->uuid).second)
            result.push_back(screen);
    }
    return result;
}

bool screenOrderBefore(const DisplayScreen& a, const DisplayScreen& b) {
    if (a.minX() != b.minX())
        return a.minX() < b.minX();
    // y grows upwards, so the larger maxY is the higher screen.
    return a.maxY() > b.maxY();
}

std::map<UUID, std::string> displayNames(const std::vector<ScreenRef>& screens) {
    std::map<std::string, std::vector<ScreenRef>> groups;
    for (const auto& screen : uniqueScreens(screens))
        groups[screen->localizedName].push_back(screen);
    std::map<UUID, std::string> names;
    for (auto& [name, group] : groups) {
        // Stable, so screens with equal left and top edges keep their input order and their
        // numbers.
        std::stable_sort(group.begin(), group.end(),
                         [](const ScreenRef& a, const ScreenRef& b) { return screenOrderBefore(*a, *b); });
        const auto n = group.size();
        // Two screens named "A" at x 0 and 1920 become "A (left)" and "A (right)"; with equal left
        // edges the upper is "A 1" and the lower "A 2". Three or more are numbered in sorted
        // order.
        for (std::size_t k = 0; k < n; ++k) {
            const auto& uuid = *group[k]->uuid;
            if (n == 1)
                names[uuid] = name;
            else if (n == 2 && group[0]->minX() != group[1]->minX())
                names[uuid] = name + (k == 0 ? " (left)" : " (right)");
            else
                names[uuid] = name + " " + std::to_string(k + 1);
        }
    }
    return names;
}

} // namespace marivolt
