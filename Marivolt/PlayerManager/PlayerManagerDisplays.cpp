// Item removal, playback state, enabled displays and the per-display wallpaper, Lock Screen and
// still-image settings.

#include "Marivolt/PlayerManager/PlayerManager.hpp"

#include "Marivolt/PlayerManager/StillImages.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>
#include <set>

namespace marivolt {

using pelwarn::AppLogger;
using platform::foundation::UUID;

namespace {

// Removes every item with the id; true when the queue lost any.
bool removeFrom(PlayerQueue& queue, const std::string& id) {
    // The size taken before the erase tells whether anything matched. Callers use the result to
    // decide whether the queue needs its index clamped and whether there is anything to commit.
    const auto before = queue.items.size();
    std::erase_if(queue.items, [&](const PlaylistItem& item) { return item.marivoltId == id; });
    return queue.items.size() != before;
}

// Lowers an index that a removal left past the end. With three items and index 2, removing one
// gives count 2 and index min(2, 1) = 1. An empty queue gives max(-1, 0) = 0, so the index becomes
// 0 and not -1. An index still in range keeps its number.
void clampIndex(PlayerQueue& queue) {
    const auto count = static_cast<std::int64_t>(queue.items.size());
    queue.index = std::min(queue.index, std::max<std::int64_t>(count - 1, 0));
}

} // namespace

// Takes the item out of the desktop queues and the Lock Screen queues in one copy of the
// configuration, then commits once, so no half-removed state is published.
void PlayerManager::removeItem(const std::string& id) {
    AppLogger::info("Removing item " + id, __FILE__, "removeItem(_:)", __LINE__);
    auto c = freshConfiguration();
    bool changed = false;
    if (removeFrom(c.mirrored, id)) {
        clampIndex(c.mirrored);
        changed = true;
    }
    // A desktop queue that runs empty stays in the map with index 0, unlike the Lock Screen queues
    // below, which are dropped when empty.
    for (auto& [display, queue] : c.individual) {
        if (removeFrom(queue, id)) {
            clampIndex(queue);
            changed = true;
        }
    }
    auto& surfaces = c.surfaces;
    // The presence test must come first, since removeFrom dereferences the optional.
    if (surfaces.mirroredLockScreens && removeFrom(*surfaces.mirroredLockScreens, id)) {
        changed = true;
        if (surfaces.mirroredLockScreens->items.empty())
            surfaces.mirroredLockScreens.reset();
        else
            clampIndex(*surfaces.mirroredLockScreens);
    }
    for (auto it = surfaces.lockScreens.begin(); it != surfaces.lockScreens.end();) {
        if (removeFrom(it->second, id)) {
            changed = true;
            if (it->second.items.empty()) {
                // erase invalidates the iterator and returns the next one, so the continue must
                // skip the increment below or an entry would be passed over.
                it = surfaces.lockScreens.erase(it);
                continue;
            }
            clampIndex(it->second);
        }
        ++it;
    }
    // Without a match nothing is saved or republished, and the playback state stays as it was.
    if (!changed) {
        AppLogger::info("No players were using item: " + id, __FILE__, "removeItem(_:)", __LINE__);
        return;
    }
    // Checked after every queue has been trimmed and clamped, because playback stops only when no
    // desktop or Lock Screen queue has a current item left. If one display still has something to
    // play, the state is kept, paused included.
    bool anyCurrent = c.mirrored.hasCurrentItem() ||
                      (surfaces.mirroredLockScreens && surfaces.mirroredLockScreens->hasCurrentItem());
    for (const auto& [display, queue] : c.individual)
        anyCurrent = anyCurrent || queue.hasCurrentItem();
    for (const auto& [display, queue] : surfaces.lockScreens)
        anyCurrent = anyCurrent || queue.hasCurrentItem();
    if (!anyCurrent)
        c.playbackState = PlaybackState::stopped;
    commit(c);
    AppLogger::info("Removed item " + id, __FILE__, "removeItem(_:)", __LINE__);
}

// An excluded display gets true and is used again; one in use gets false.
void PlayerManager::toggleUsesMarivolt(const UUID& display) {
    setUsesMarivolt(freshConfiguration().isExcluded(display), display);
}

void PlayerManager::togglePlayback() {
    // Anything but playing turns into playing, so a stopped state starts as a paused one does.
    setPlaybackState(freshConfiguration().playbackState == PlaybackState::playing ? PlaybackState::paused
                                                                                  : PlaybackState::playing);
}

// Only a change to playing may re-enable a display. That change and the new state go into the same
// commit; pausing and stopping leave the exclusions alone.
void PlayerManager::setPlaybackState(PlaybackState state) {
    auto c = freshConfiguration();
    if (state == PlaybackState::playing)
        c = ensureEnabledDisplay(c);
    c.playbackState = state;
    commit(c);
    AppLogger::info("Playback state: " + toString(state), __FILE__, "setPlaybackState(_:)", __LINE__);
}

// Returns the configuration unchanged when no display is connected or at least one connected
// display is not excluded. Otherwise it returns a copy with one display enabled again. It saves
// nothing itself, so the caller must commit the result.
PlayerConfiguration PlayerManager::ensureEnabledDisplay(const PlayerConfiguration& c) const {
    const auto ids = connectedDisplayIDs();
    if (ids.empty() || std::any_of(ids.begin(), ids.end(), [&](const UUID& id) { return !c.isExcluded(id); }))
        return c;
    UUID chosen = ids.front();
    // The main screen is preferred, but the callback may be unset, may return no screen or one
    // without a UUID, or may name a display outside the connected list. In each case the first
    // connected display stays chosen.
    if (events_.mainScreen) {
        if (const auto main = events_.mainScreen();
            main && main->uuid && std::find(ids.begin(), ids.end(), *main->uuid) != ids.end())
            chosen = *main->uuid;
    }
    auto copy = c;
    copy.setUsesMarivolt(true, chosen, {}, chosen);
    AppLogger::info("Re-enabled display " + chosen.uuidString() + " to allow playback", __FILE__,
                    "ensureEnabledDisplay(in:)", __LINE__);
    return copy;
}

void PlayerManager::setLockScreenChoice(const LockScreenChoice& choice, const UUID& display) {
    auto c = freshConfiguration();
    const auto ids = connectedDisplayIDs();
    c.setLockScreenChoice(choice, display, ids, firstConnectedDisplay());
    commitRemovingUnusedStillImages(c);
}

void PlayerManager::setWallpaperChoice(const WallpaperChoice& choice, const UUID& display) {
    auto c = freshConfiguration();
    c.setWallpaperChoice(choice, display, connectedDisplayIDs(), firstConnectedDisplay());
    commitRemovingUnusedStillImages(c);
}

void PlayerManager::setDesktopSource(const std::optional<UUID>& source, const UUID& display) {
    auto c = freshConfiguration();
    c.setDesktopSource(source, display, connectedDisplayIDs(), firstConnectedDisplay());
    commitRemovingUnusedStillImages(c);
}

// This getter and the two below read the published configuration, while the edits start from
// freshConfiguration().
PlayerManager::LockScreenChoice PlayerManager::lockScreenChoice(const UUID& display) const {
    return configuration.get().lockScreenChoice(display);
}

PlayerManager::WallpaperChoice PlayerManager::wallpaperChoice(const UUID& display) const {
    return configuration.get().wallpaperChoice(display, connectedDisplayIDs(), firstConnectedDisplay());
}

// Gives the other display whose desktop this one shows, or none when it shows its own. In mirrored
// mode the source is the primary display: with A as primary, asking for B gives A and asking for A
// gives none.
std::optional<UUID> PlayerManager::desktopSourceDisplay(const UUID& display) const {
    const auto c = configuration.get();
    std::optional<UUID> source = c.mode == DisplayMode::mirrored
                                     ? c.primaryDisplay(connectedDisplayIDs(), firstConnectedDisplay())
                                     : std::optional(c.desktopSource(display));
    if (!source || *source == display)
        return std::nullopt;
    return source;
}

void PlayerManager::setStillImage(const std::optional<std::filesystem::path>& image, const UUID& display,
                                  SlotRole role) {
    std::optional<std::string> name;
    // Imports before the configuration is read, so a throw leaves it untouched. Without an image
    // the name stays empty, which clears the slot's picture.
    if (image)
        name = StillImages::importImage(*image, SlotKey{display, role});
    auto c = freshConfiguration();
    const auto previous = c.setStillImage(name, display, role);
    commit(c);
    // The old file goes only after the commit, because the check looks for its name in the
    // published configuration. A name that did not change is still in use and is skipped.
    if (previous && previous != name)
        removeStillImageIfUnused(previous);
}

void PlayerManager::removeStillImageIfUnused(const std::optional<std::string>& name) {
    // Another slot may name the same file, so it is deleted only when no use of it is left.
    if (!name || namedStillImages(configuration.get()).count(*name))
        return;
    StillImages::remove(*name);
}

void PlayerManager::setAnimated(bool animated, const UUID& display, SlotRole role) {
    auto c = freshConfiguration();
    c.setAnimated(animated, display, role);
    commit(c);
}

// Collects the displays that any part of the configuration mentions, then takes away the connected
// ones. The set merges a display found in several places into one entry.
std::vector<UUID> PlayerManager::disconnectedDisplayIDs() const {
    const auto c = configuration.get();
    std::set<UUID> known;
    for (const auto& [display, queue] : c.individual)
        known.insert(display);
    for (const auto& [display, queue] : c.surfaces.lockScreens)
        known.insert(display);
    for (const auto& [display, other] : c.surfaces.lockSameAs)
        known.insert(display);
    known.insert(c.surfaces.seenDisplays.begin(), c.surfaces.seenDisplays.end());
    for (const auto& [key, slot] : c.surfaces.slots)
        known.insert(key.display);
    known.insert(c.surfaces.excludedDisplays.begin(), c.surfaces.excludedDisplays.end());
    for (const auto& id : connectedDisplayIDs())
        known.erase(id);
    // UUIDs order by their bytes, which is the order of their upper-case strings.
    return {known.begin(), known.end()};
}

void PlayerManager::forgetDisplay(const UUID& display) {
    const auto ids = connectedDisplayIDs();
    // A connected display is never forgotten; the call then does nothing.
    if (std::find(ids.begin(), ids.end(), display) != ids.end())
        return;
    auto c = freshConfiguration();
    std::vector<std::string> images;
    // The names must be gathered before forgetDisplay changes the configuration, as they are
    // needed afterwards to find the files.
    for (const auto& [key, slot] : c.surfaces.slots)
        if (key.display == display && slot.stillImage)
            images.push_back(*slot.stillImage);
    c.forgetDisplay(display);
    commit(c);
    // Read after the commit, so the forgotten display's own slots no longer count as users, while
    // an image that another display still names is kept.
    const auto named = namedStillImages(configuration.get());
    for (const auto& name : images)
        if (!named.count(name))
            StillImages::remove(name);
}

} // namespace marivolt
