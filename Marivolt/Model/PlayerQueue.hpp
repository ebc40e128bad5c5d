#pragma once

#include "Marivolt/Model/PlaybackMode.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace marivolt {

// What one surface plays: the wallpapers in play order, the current position and how long each
// plays. `index` is never clamped: outside [0, items.size()) the queue has no current item.
// A default-constructed queue is the default queue: no items, index 0, loops(1).
struct PlayerQueue {
    std::vector<PlaylistItem> items;
    std::int64_t index = 0;
    std::optional<platform::foundation::UUID> sourcePlaylistId;
    PlaybackMode playbackMode = PlaybackMode::loops(1);
    bool isDisabled = false;
    bool isShuffled = false;

    bool operator==(const PlayerQueue&) const = default;

    std::optional<PlaylistItem> currentItem() const;
    bool hasCurrentItem() const { return index >= 0 && index < static_cast<std::int64_t>(items.size()); }

    // Next item; past the end it wraps to the first when looping, else stays.
    void advance(bool looping);
    // Previous item; before the start it wraps to the last when looping, else stays.
    void stepBack(bool looping);

    // The queue as a build that plays only videos sees it: non-video items removed, the
    // position moved to the nearest remaining video item.
    PlayerQueue legacyProjection(bool isLooping) const;
    // Brings back into the current queue a legacy queue that an older build changed.
    static PlayerQueue merge(const PlayerQueue& current, const PlayerQueue& projection,
                             const PlayerQueue& legacy);

    // "items" is required and read strictly; every other key falls back to its default.
    // Throws coding::DecodingError.
    static PlayerQueue fromJSON(coding::Value json);
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between. The queue and its items are shared containers.
    platform::foundation::PropertyList toPropertyList() const;
    // The same, taking what did not change (the whole queue, or its items) from `previousObject`,
    // the stored form of `previous`, shared rather than made again.
    platform::foundation::PropertyList
    toPropertyList(const PlayerQueue& previous,
                   const platform::foundation::PropertyList& previousObject) const;
};

// Puts the non-video items of `current` back into the `legacy` list, each after the video item
// it followed.
std::vector<PlaylistItem> mergeItems(const std::vector<PlaylistItem>& current,
                                     const std::vector<PlaylistItem>& legacy);

} // namespace marivolt
