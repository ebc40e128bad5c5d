#pragma once

#include "Marivolt/Model/Modes.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"

#include <map>
#include <optional>

namespace marivolt {

// The playback state and current item of one player.
struct PlayerState {
    PlaybackState playbackState = PlaybackState::stopped;
    std::optional<PlaylistItem> currentItem;

    bool operator==(const PlayerState&) const = default;

    static PlayerState fromJSON(const coding::Json& json);
    coding::Json toJSON() const;
};

// The playback state per display and of the mirrored player.
struct PlaybackStates {
    std::map<platform::foundation::UUID, PlaybackState> displays;
    PlaybackState mirrored = PlaybackState::playing;

    bool operator==(const PlaybackStates&) const = default;

    // "displays" is an object keyed by display UUID strings; both keys are required.
    static PlaybackStates fromJSON(const coding::Json& json);
    coding::Json toJSON() const;
};

} // namespace marivolt
