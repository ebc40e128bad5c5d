#pragma once

// What the status item shows, as plain values: the rows of its classic menu for a playback state,
// the wallpapers the players show now (for the recent-wallpapers list) and the button's symbol.

#include "Marivolt/Model/Modes.hpp"
#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

enum class StatusMenuAction { none, togglePlayback, stopPlayback, openMarivolt, toggleRunAtLogin, quit };

struct StatusMenuRow {
    enum class Kind { sectionHeader, command, separator };
    Kind kind = Kind::command;
    std::string title;
    StatusMenuAction action = StatusMenuAction::none;
    bool enabled = true;
    bool checked = false;
    std::string keyEquivalent;
    // Which live row this is, for the rows the performance timer retitles.
    enum class Role { plain, cpu, memory } role = Role::plain;

    bool operator==(const StatusMenuRow&) const = default;
};

struct StatusMenuState {
    PlaybackState playbackState = PlaybackState::stopped;
    std::optional<std::string> pauseReason; // shown only while playing
    bool runAtLogin = false;
};

std::vector<StatusMenuRow> statusMenuRows(const StatusMenuState& state);

// The wallpaper each player of the arrangement shows, in the arrangement's order: nothing for an
// excluded display; the mirrored queue in mirrored mode; otherwise the queue of the display's
// desktop source (following "same as" links until a display has none or one repeats).
std::vector<PlaylistItem> wallpapersShown(const PlayerArrangement& arrangement,
                                          const PlayerConfiguration& configuration);

// "drop.fill" while playing, "drop" when paused or stopped.
std::string statusSymbolName(PlaybackState state);

} // namespace marivolt::wallpaper
