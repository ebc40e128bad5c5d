// Playing wallpapers and playlists on displays and surfaces, and the per-surface queue controls.

#include "Marivolt/PlayerManager/PlayerManager.hpp"

#include "Marivolt/PlayerManager/StillImages.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>
#include <random>
#include <set>

namespace marivolt {

using pelwarn::AppLogger;
using platform::foundation::UUID;

namespace {

// The queue starts from PlayerQueue's defaults, so a single wallpaper takes over neither the
// playback mode nor the shuffle flag of the queue it replaces; playPlaylist does carry both over.
PlayerQueue singleItemQueue(const PlaylistItem& item) {
    PlayerQueue queue;
    queue.items = {item};
    return queue;
}

bool contains(const std::vector<SurfaceID>& surfaces, const SurfaceID& surface) {
    return std::find(surfaces.begin(), surfaces.end(), surface) != surfaces.end();
}

// The step rule of the skip controls: looks at the index as stored.
void step(PlayerQueue& queue, bool forward, bool looping) {
    // The size becomes signed so that n - 1 compares correctly with the signed index. An empty
    // queue leaves here, because stepping back with looping on would otherwise store -1.
    const auto n = static_cast<std::int64_t>(queue.items.size());
    if (n == 0)
        return;
    auto& i = queue.index;
    if (forward) {
        // With three items, forward from index 2 goes to 0 when looping and stays at 2 otherwise;
        // backward from 0 goes to 2 when looping and stays at 0 otherwise.
        if (i < n - 1)
            ++i;
        else if (looping)
            i = 0;
    } else {
        if (i >= 1)
            --i;
        else if (looping)
            i = n - 1;
    }
}

} // namespace

void PlayerManager::play(const PlaylistItem& item, const std::optional<UUID>& display,
                         const std::optional<SurfaceTarget>& target) {
    const auto ids = connectedDisplayIDs();
    // Only a call that names neither a display nor a target follows the selected surface, and only
    // while that surface is among the playing ones. A stale selection falls through to the choice
    // of a player below.
    if (!display && !target) {
        if (const auto selected = selectedSurface.get();
            selected && contains(configuration.get().playingSurfaces(ids), *selected)) {
            playOnSurface(item, *selected);
            return;
        }
    }
    // The player is the named display, else the selected player, else the first of the current
    // player items; with none of these, nothing is changed.
    std::optional<UUID> player = display ? display : selectedPlayerID.get();
    if (!player) {
        const auto items = current.get().playerItems();
        if (!items.empty())
            player = items.front().id;
    }
    if (!player) {
        AppLogger::warning("No available player found for playback.", __FILE__, "play(_:on:surfaces:)",
                           __LINE__);
        return;
    }
    AppLogger::info("Playing " + item.title + " on player " + player->uuidString(), __FILE__,
                    "play(_:on:surfaces:)", __LINE__);
    auto c = freshConfiguration();
    // An absent target compares unequal to lockScreen, so it counts as a play that includes the
    // desktop. A Lock Screen play starts playback only from the stopped state and leaves any other
    // state as it is.
    const bool lockScreenOnly = target == SurfaceTarget::lockScreen;
    if (!lockScreenOnly || c.playbackState == PlaybackState::stopped)
        c.playbackState = PlaybackState::playing;
    // Each request gets a new identifier, so playing the same item again still makes the
    // configuration differ from the one before.
    c.playbackRequestID = UUID();
    // A Lock Screen play without a named display hands assign no display at all; the player found
    // above then serves only the guard and the log line.
    const std::optional<UUID> assigned = lockScreenOnly && !display ? std::nullopt : player;
    // front() on an empty vector is undefined, hence the test before it.
    const auto first = ids.empty() ? std::nullopt : std::optional(ids.front());
    c.assign(singleItemQueue(item), assigned, target, ids, first);
    commit(c);
}

// Replaces the queue of exactly this surface. A desktop surface always sets the state to playing,
// while another surface does so only from stopped, the same rule that play applies to its target.
void PlayerManager::playOnSurface(const PlaylistItem& item, const SurfaceID& surface) {
    auto c = freshConfiguration();
    if (surface.isDesktop() || c.playbackState == PlaybackState::stopped)
        c.playbackState = PlaybackState::playing;
    c.playbackRequestID = UUID();
    c.setQueue(singleItemQueue(item), surface);
    AppLogger::info("Playing " + item.title + " on " + surface.stringValue(), __FILE__, "play(_:onSurface:)",
                    __LINE__);
    commit(c);
}

void PlayerManager::playPlaylist(const Playlist& playlist, const std::optional<UUID>& display) {
    // Repeated items are dropped by marivoltId, keeping the first: a, b, a becomes a, b. The order
    // of the rest is kept.
    std::vector<PlaylistItem> items;
    std::set<std::string> seen;
    for (const auto& item : playlist.items)
        if (seen.insert(item.marivoltId).second)
            items.push_back(item);
    if (items.empty())
        return;
    auto c = freshConfiguration();
    std::optional<UUID> player = display ? display : selectedPlayerID.get();
    if (!player) {
        const auto playerItems = current.get().playerItems();
        if (!playerItems.empty())
            player = playerItems.front().id;
    }
    // The queue about to be replaced is the mirrored one in mirrored mode, otherwise the player's
    // own if it has one. Its playback mode and shuffle flag pass to the new queue, so starting
    // another playlist keeps those settings.
    std::optional<PlayerQueue> replaced;
    if (c.mode == DisplayMode::mirrored)
        replaced = c.mirrored;
    else if (player)
        if (auto found = c.individual.find(*player); found != c.individual.end())
            replaced = found->second;
    if (replaced && replaced->isShuffled) {
        // The generator is seeded once per thread and reused, so later shuffles continue its
        // sequence.
        static thread_local std::mt19937_64 random{std::random_device{}()};
        std::shuffle(items.begin(), items.end(), random);
    }
    PlayerQueue queue;
    queue.items = std::move(items);
    queue.sourcePlaylistId = playlist.id;
    if (replaced) {
        queue.playbackMode = replaced->playbackMode;
        queue.isShuffled = replaced->isShuffled;
    }
    c.playbackState = PlaybackState::playing;
    c.playbackRequestID = UUID();
    if (c.mode == DisplayMode::mirrored) {
        c.mirrored = queue;
    } else {
        // Mirrored mode needs no player, but individual mode does. Returning here drops the local
        // copy, so the playing state and request identifier set above never reach the stored
        // configuration.
        if (!player)
            return;
        c.individual[*player] = queue;
    }
    AppLogger::info("Playing playlist " + playlist.name + " on " +
                        (player ? player->uuidString().substr(0, 8) : std::string("all displays")),
                    __FILE__, "play(playlist:on:)", __LINE__);
    commit(c);
}

void PlayerManager::setUsesMarivolt(bool uses, const UUID& display) {
    auto c = freshConfiguration();
    const auto ids = connectedDisplayIDs();
    c.setUsesMarivolt(uses, display, ids, ids.empty() ? std::nullopt : std::optional(ids.front()));
    // The exclusion test reads the edited copy and therefore sees the change just made. all_of is
    // true for an empty range, so without the check on ids, switching a display off while none is
    // connected would stop playback.
    if (!uses && !ids.empty() &&
        std::all_of(ids.begin(), ids.end(), [&](const UUID& id) { return c.isExcluded(id); })) {
        c.playbackState = PlaybackState::stopped;
        AppLogger::info("No display uses Marivolt \u2014 stopping playback", __FILE__,
                        "setUsesMarivolt(_:on:)", __LINE__);
    }
    commitRemovingUnusedStillImages(c);
}

// Collects the image names that the slots refer to. A name shared by several slots appears once,
// so it counts as used until the last of them lets go.
std::set<std::string> PlayerManager::namedStillImages(const PlayerConfiguration& c) const {
    std::set<std::string> names;
    for (const auto& [key, slot] : c.surfaces.slots)
        if (slot.stillImage)
            names.insert(*slot.stillImage);
    return names;
}

// The names are gathered before the commit and again from the configuration that results from it.
// Files go last, so none is deleted while the stored configuration still names it: with {a, b}
// before and {b} after, only a is removed.
void PlayerManager::commitRemovingUnusedStillImages(const PlayerConfiguration& next) {
    const auto before = namedStillImages(freshConfiguration());
    commit(next);
    const auto after = namedStillImages(configuration.get());
    for (const auto& name : before)
        if (!after.count(name))
            StillImages::remove(name);
}

std::vector<SurfaceID> PlayerManager::playingSurfaces() const {
    return configuration.get().playingSurfaces(connectedDisplayIDs());
}

std::optional<SurfaceID> PlayerManager::activeSurface() const {
    return activeSurface(configuration.get(), selectedSurface.get());
}

// The selection counts only while it is playing; otherwise the answer is the surface the
// configuration gives for the selected player, or for the first connected display. It is empty
// only when there is no selection in play and no display to fall back on.
std::optional<SurfaceID> PlayerManager::activeSurface(const PlayerConfiguration& c,
                                                      const std::optional<SurfaceID>& selected) const {
    if (selected && contains(c.playingSurfaces(connectedDisplayIDs()), *selected))
        return selected;
    auto display = selectedPlayerID.get();
    if (!display)
        display = firstConnectedDisplay();
    if (!display)
        return std::nullopt;
    return c.surface(*display, false);
}

// The surface is stored even when its display is not connected, but the selected player follows
// only to a connected display. A surface without a display leaves the player selection untouched
// here.
void PlayerManager::selectSurface(const SurfaceID& surface) {
    selectedSurface = surface;
    if (surface.display()) {
        const auto ids = connectedDisplayIDs();
        if (std::find(ids.begin(), ids.end(), *surface.display()) != ids.end())
            selectPlayer(surface.display());
    }
}

// Unlike activeSurface, this ignores the selected surface and goes by display alone.
std::optional<SurfaceID> PlayerManager::desktopSurface(const std::optional<UUID>& display) const {
    auto d = display ? display : selectedPlayerID.get();
    if (!d)
        d = firstConnectedDisplay();
    if (!d)
        return std::nullopt;
    return configuration.get().surface(*d, false);
}

SurfaceName PlayerManager::surfaceName(const SurfaceID& surface) const {
    const auto screens = connectedScreens();
    const auto names = displayNames(screens);
    // Both lists are filled together, skipping screens without an identifier, so the slots are
    // looked up for the same displays that SurfaceName counts when it says "both" or "all".
    std::vector<SurfaceName::Display> displays;
    std::vector<UUID> ids;
    for (const auto& screen : screens) {
        if (!screen->uuid)
            continue;
        const auto found = names.find(*screen->uuid);
        displays.emplace_back(*screen->uuid, found != names.end() ? found->second : screen->localizedName);
        ids.push_back(*screen->uuid);
    }
    return SurfaceName(configuration.get().slots(surface, ids), displays);
}

void PlayerManager::skipItemOnEach(const std::vector<SurfaceID>& surfaces, bool forward) {
    // All the steps go into one configuration and a single commit, so the surfaces move together
    // instead of in separate updates.
    auto c = freshConfiguration();
    const bool looping = c.isLooping;
    for (const auto& surface : surfaces) {
        if (auto queue = c.queue(surface)) {
            step(*queue, forward, looping);
            c.setQueue(*queue, surface);
        }
    }
    commit(c);
}

void PlayerManager::skipItem(const SurfaceID& surface, bool forward) {
    auto c = freshConfiguration();
    if (auto queue = c.queue(surface)) {
        step(*queue, forward, c.isLooping);
        c.setQueue(*queue, surface);
    }
    commit(c);
}

void PlayerManager::setPlaybackMode(const PlaybackMode& mode, const SurfaceID& surface) {
    auto c = freshConfiguration();
    if (auto queue = c.queue(surface)) {
        queue->playbackMode = mode;
        c.setQueue(*queue, surface);
    }
    commit(c);
}

void PlayerManager::setShuffled(bool shuffled, const SurfaceID& surface) {
    auto c = freshConfiguration();
    if (auto queue = c.queue(surface)) {
        applyShuffle(shuffled, *queue);
        c.setQueue(*queue, surface);
    }
    commit(c);
}

// Looping is one flag for the whole configuration, not part of a queue, so it governs the skip
// controls of all surfaces.
void PlayerManager::setLooping(bool looping) {
    auto c = freshConfiguration();
    c.isLooping = looping;
    commit(c);
}

bool PlayerManager::selectItem(std::int64_t index, const std::string& marivoltId, const SurfaceID& surface) {
    auto c = freshConfiguration();
    auto queue = c.queue(surface);
    if (!queue)
        return false;
    // Only the index is changed below, so this reference and the iterators into it stay valid.
    const auto& items = queue->items;
    bool found = false;
    // The caller's index is trusted only if the item there has the expected identifier; this tells
    // repeated items apart. If the queue has changed meanwhile, the first item with that
    // identifier is taken: in a, b, c, index 2 with "b" selects 1. With no match, nothing is
    // committed.
    if (index >= 0 && index < static_cast<std::int64_t>(items.size()) &&
        items[index].marivoltId == marivoltId) {
        queue->index = index;
        found = true;
    } else {
        const auto at = std::find_if(items.begin(), items.end(),
                                     [&](const PlaylistItem& item) { return item.marivoltId == marivoltId; });
        if (at != items.end()) {
            queue->index = at - items.begin();
            found = true;
        }
    }
    if (!found)
        return false;
    c.setQueue(*queue, surface);
    commit(c);
    return true;
}

} // namespace marivolt
