// Playing a playlist on the player's surfaces, and keeping the queues that play a playlist in
// line with its stored items.
#include "Marivolt/Playlists/PlaylistManager.hpp"

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>
#include <unordered_set>

namespace marivolt {

using platform::foundation::UUID;

namespace {

void logInfo(const std::string& message, const char* function) {
    pelwarn::AppLogger::info(message, __FILE__, function, __LINE__);
}

// The mode and shuffle flag that a new queue takes over from an existing one, so that switching
// playlists keeps the way of playing. The defaults stand when no earlier queue is found.
struct Settings {
    PlaybackMode mode = PlaybackMode::loops(1);
    bool shuffled = false;
    static Settings of(const PlayerQueue& queue) { return {queue.playbackMode, queue.isShuffled}; }
};

// The items to play: the stored playlist's when the list holds it (the value's otherwise, as
// for the favourites playlist, which is never stored), each wallpaper once.
std::vector<PlaylistItem> activationItems(const Playlist& playlist, const std::vector<Playlist>& stored) {
    auto it =
        std::find_if(stored.begin(), stored.end(), [&](const Playlist& p) { return p.id == playlist.id; });
    return PlaylistManager::uniqueItems(it != stored.end() ? it->items : playlist.items);
}

// Last resort for a display: the first entry in the container's own order, or nothing when there
// are no individual queues.
std::optional<UUID> anyQueueDisplay(const PlayerConfiguration& configuration) {
    if (configuration.individual.empty())
        return std::nullopt;
    return configuration.individual.begin()->first;
}

} // namespace

// Builds one queue from the playlist, places it and saves the configuration once. Two choices are
// made separately: which existing queue lends its mode and shuffle flag, and where the new queue
// goes. A playlist that resolves to no items changes nothing, so whatever was playing stays.
void PlaylistManager::activate(const Playlist& playlist, const std::optional<UUID>& display,
                               const std::optional<SurfaceTarget>& target) {
    auto items = activationItems(playlist, load());
    if (items.empty()) {
        logInfo("PlaylistManager: cannot activate empty playlist " + playlist.id.uuidString(),
                "activate(playlist:on:surfaces:)");
        return;
    }
    auto configuration = store_.configuration();
    auto player = env_.playerManager();
    const std::optional<UUID> selectedPlayer = player ? player->selectedPlayerID.get() : std::nullopt;
    const std::vector<UUID> connected = player ? player->connectedDisplayIDs() : std::vector<UUID>{};

    std::optional<SurfaceID> selected;
    // The selected surface counts when the caller named neither a display nor a target, and then
    // only if it is among the surfaces playing on connected displays. Otherwise the choice falls
    // back to displays.
    if (!display && !target && player) {
        if (auto surface = player->selectedSurface.get()) {
            auto playing = player->configuration.get().playingSurfaces(connected);
            if (std::find(playing.begin(), playing.end(), *surface) != playing.end())
                selected = surface;
        }
    }

    const bool lockScreenTarget = target == SurfaceTarget::lockScreen;
    // Order of preference: the caller's display, the selected player's, then the first individual
    // queue's. The result can still be empty, and the lookups below allow for that.
    const std::optional<UUID> settingsDisplay =
        display ? display : (selectedPlayer ? selectedPlayer : anyQueueDisplay(configuration));
    Settings settings;
    // The first match wins: the selected surface's own queue, then the lock screen's queue, then
    // the mirrored queue, then the display's individual queue. The lock screen's queue counts only
    // if its surface differs from the display's other one; when the two share a surface, the later
    // cases supply the settings.
    if (auto present = selected ? configuration.queue(*selected) : std::nullopt) {
        settings = Settings::of(*present);
    } else if (lockScreenTarget && settingsDisplay &&
               configuration.surface(*settingsDisplay, true) !=
                   configuration.surface(*settingsDisplay, false) &&
               configuration.queue(configuration.surface(*settingsDisplay, true))) {
        settings = Settings::of(*configuration.queue(configuration.surface(*settingsDisplay, true)));
    } else if (configuration.mode == DisplayMode::mirrored) {
        settings = Settings::of(configuration.mirrored);
    } else if (auto it = settingsDisplay ? configuration.individual.find(*settingsDisplay)
                                         : configuration.individual.end();
               it != configuration.individual.end()) {
        settings = Settings::of(it->second);
    }

    // Shuffling happens before the queue is built, so index 0 is the first item of the shuffled
    // order. The flag stored below later tells mergeItems to preserve that order.
    if (settings.shuffled)
        shuffle(items);
    PlayerQueue queue;
    queue.items = std::move(items);
    queue.index = 0;
    queue.sourcePlaylistId = playlist.id;
    queue.playbackMode = settings.mode;
    queue.isShuffled = settings.shuffled;

    // Giving the lock screen a playlist leaves a playing or paused state as it is, so a paused
    // player is not resumed by it. In other cases activation means playing.
    const bool keepsState = lockScreenTarget && (configuration.playbackState == PlaybackState::playing ||
                                                 configuration.playbackState == PlaybackState::paused);
    if (!keepsState)
        configuration.playbackState = PlaybackState::playing;
    // A fresh ID makes this activation differ from the one before, even if the same playlist is
    // started again with an identical queue.
    configuration.playbackRequestID = UUID();

    std::optional<UUID> targetDisplay;
    // For the lock screen, only a display named by the caller is passed on, without the fallback
    // used for the settings. For other targets, mirrored mode passes no display, because its queue
    // does not belong to one.
    if (lockScreenTarget)
        targetDisplay = display;
    else if (configuration.mode != DisplayMode::mirrored)
        targetDisplay = settingsDisplay;

    if (selected)
        configuration.setQueue(queue, *selected);
    else
        configuration.assign(queue, targetDisplay, target, connected,
                             connected.empty() ? std::nullopt : std::optional<UUID>(connected.front()));
    store_.save(configuration);
    logInfo("PlaylistManager: activated playlist '" + playlist.name + "' id=" + playlist.id.uuidString(),
            "activate(playlist:on:surfaces:)");
}

// The surface is already known here, so no display is worked out, and the mode and shuffle flag
// come from the queue being replaced on that same surface. An empty playlist leaves that queue in
// place.
void PlaylistManager::activate(const Playlist& playlist, const SurfaceID& surface) {
    auto items = activationItems(playlist, load());
    if (items.empty())
        return;
    auto configuration = store_.configuration();
    auto present = configuration.queue(surface);
    const bool shuffled = present && present->isShuffled;
    if (shuffled)
        shuffle(items);
    PlayerQueue queue;
    queue.items = std::move(items);
    queue.sourcePlaylistId = playlist.id;
    queue.playbackMode = present ? present->playbackMode : PlaybackMode::loops(1);
    queue.isShuffled = shuffled;
    configuration.setQueue(queue, surface);
    const bool keepsState =
        surface.isLockScreen() && (configuration.playbackState == PlaybackState::playing ||
                                   configuration.playbackState == PlaybackState::paused);
    if (!keepsState)
        configuration.playbackState = PlaybackState::playing;
    configuration.playbackRequestID = UUID();
    store_.save(configuration);
    logInfo("PlaylistManager: activated playlist '" + playlist.name + "' on " + surface.stringValue(),
            "activate(playlist:onSurface:)");
}

// Replaces the queue's items while keeping its place. An unshuffled queue takes the order of the
// given list; a shuffled one keeps its own order for the surviving items and gets new ones at the
// end. The index then follows the item that was current, or the nearest later one that is still
// there.
void PlaylistManager::mergeItems(const std::vector<PlaylistItem>& items, PlayerQueue& queue) {
    const auto count = static_cast<std::int64_t>(queue.items.size());
    std::optional<std::string> current;
    // The index is signed and may lie outside the items, for instance in an empty queue; there is
    // no current item then.
    if (queue.index >= 0 && queue.index < count)
        current = queue.items[static_cast<std::size_t>(queue.index)].marivoltId;
    std::vector<std::string> upcoming;
    // Starts at the current item itself, and a negative index counts from 0. These IDs are
    // gathered before the items are replaced, since the fallback below needs the old order.
    for (std::int64_t i = std::max<std::int64_t>(queue.index, 0); i < count; ++i)
        upcoming.push_back(queue.items[static_cast<std::size_t>(i)].marivoltId);

    std::vector<PlaylistItem> merged;
    if (!queue.isShuffled) {
        merged = items;
    } else {
        std::unordered_set<std::string> kept;
        // With a queue of C, A, B and a list of A, C, D, the result is C, A, D. Surviving entries
        // are copied from the list and not from the queue, so changed item data reaches the queue
        // too.
        for (const auto& old : uniqueItems(queue.items)) {
            auto it = std::find_if(items.begin(), items.end(),
                                   [&](const PlaylistItem& i) { return i.marivoltId == old.marivoltId; });
            if (it != items.end()) {
                merged.push_back(*it);
                kept.insert(old.marivoltId);
            }
        }
        for (const auto& item : items)
            if (!kept.count(item.marivoltId)) {
                merged.push_back(item);
                kept.insert(item.marivoltId);
            }
    }

    auto position = [&](const std::string& id) -> std::optional<std::int64_t> {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const PlaylistItem& i) { return i.marivoltId == id; });
        if (it == merged.end())
            return std::nullopt;
        return static_cast<std::int64_t>(it - merged.begin());
    };
    // Example: the queue A, B, C stands at index 1 and the new items are A, C, D. B is gone, so
    // the search goes on to C, which is now at index 1.
    std::optional<std::int64_t> index = current ? position(*current) : std::nullopt;
    for (std::size_t i = 0; !index && i < upcoming.size(); ++i)
        index = position(upcoming[i]);
    if (!index) {
        // Nothing from the current item onwards survived, so the old number is kept within the new
        // bounds. With A, B, C at index 2 and new items A, B, the index becomes 1. An empty result
        // gives 0.
        const auto last = std::max<std::int64_t>(static_cast<std::int64_t>(merged.size()) - 1, 0);
        index = queue.index < 0 ? 0 : std::min(queue.index, last);
    }
    queue.items = std::move(merged);
    queue.index = *index;
}

void PlaylistManager::refreshQueue(PlayerQueue& queue, const std::vector<Playlist>& playlists) {
    if (!queue.sourcePlaylistId)
        return;
    // A queue whose playlist is not in the list keeps its items. That is why remove clears such
    // queues itself, and why the favourites playlist reaches its queues through syncActiveQueue.
    auto it = std::find_if(playlists.begin(), playlists.end(),
                           [&](const Playlist& p) { return p.id == *queue.sourcePlaylistId; });
    if (it != playlists.end())
        mergeItems(it->items, queue);
}

// Refreshes the mirrored, individual and lock-screen queues whatever the current mode, so queues
// that are not in use do not fall behind.
void PlaylistManager::reconcileQueues(const std::vector<Playlist>& list) {
    auto configuration = store_.configuration();
    const auto before = configuration;
    refreshQueue(configuration.mirrored, list);
    for (auto& [display, queue] : configuration.individual)
        refreshQueue(queue, list);
    configuration.updateLockScreenQueues([&](PlayerQueue& queue) { refreshQueue(queue, list); });
    // persist ends with this method on every call, so the comparison keeps passes that altered
    // nothing from writing to the store.
    if (configuration != before)
        store_.save(configuration);
}

// Applies an edit to the queues that came from one playlist. Unlike reconcileQueues it looks at
// the mode: individual queues in individual mode, the mirrored queue otherwise, and lock-screen
// queues in both. Once a queue was edited the configuration is saved, even if the edit left the
// same contents.
void PlaylistManager::syncActiveQueue(const UUID& playlist, const PlayerConfiguration::QueueEdit& transform) {
    auto configuration = store_.configuration();
    const auto shortID = playlist.uuidString().substr(0, 8);
    bool transformed = false;
    auto apply = [&](PlayerQueue& queue, const std::string& where) {
        const auto before = queue.items.size();
        transform(queue);
        transformed = true;
        logInfo("PlaylistManager syncActiveQueue: " + where + " playlist=" + shortID + ", items " +
                    std::to_string(before) + " \u2192 " + std::to_string(queue.items.size()) +
                    ", index=" + std::to_string(queue.index),
                "syncActiveQueue(for:transform:)");
    };
    if (configuration.mode == DisplayMode::individual) {
        for (auto& [display, queue] : configuration.individual)
            if (queue.sourcePlaylistId == playlist)
                apply(queue, "individual[" + display.uuidString().substr(0, 8) + "]");
    } else if (configuration.mirrored.sourcePlaylistId == playlist) {
        apply(configuration.mirrored, "mirrored");
    }
    // Lock-screen queues receive the transform directly and not through apply, so they must set
    // the flag here. Without it, a playlist playing on the lock screen alone would be edited but
    // not saved.
    if (configuration.updateLockScreenQueues(
            [&](const PlayerQueue& q) { return q.sourcePlaylistId == playlist; }, transform))
        transformed = true;
    if (!transformed) {
        logInfo("PlaylistManager syncActiveQueue: playlist=" + shortID + " not active, no queue updated",
                "syncActiveQueue(for:transform:)");
        return;
    }
    store_.save(configuration);
}

} // namespace marivolt
