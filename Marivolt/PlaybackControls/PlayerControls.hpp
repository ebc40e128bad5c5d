#pragma once

// The transport row of the HUD bar: previous, play/pause and next for every play target at once,
// and a "More playback actions" menu with "Stop playback", each surface's skip, shuffle and
// play-each choice. Every change goes to the shared player manager; the row keeps copies of the
// manager's published configuration, selection and the stored wallpaper path as view state, each
// replaced only when a new value differs, so it redraws when playback changes and only then.

#include "Marivolt/PlaybackControls/PlaybackMirror.hpp"
#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt {

struct PlayerControls : platform::declarative::View<PlayerControls> {
    using UUID = platform::foundation::UUID;

    platform::declarative::State<PlaybackState> playbackState{PlaybackState::stopped, "playbackState"};
    platform::declarative::State<bool> canSkip{false, "canSkip"};
    platform::declarative::State<bool> isActionsHovered{false, "isActionsHovered"};
    platform::declarative::State<PlayerConfiguration> configuration;
    platform::declarative::State<std::optional<SurfaceID>> selectedSurface{std::nullopt, "selectedSurface"};
    platform::declarative::State<ActiveWallpaperPath> activeWallpaperPath;
    platform::declarative::State<std::optional<UUID>> selectedDisplay{std::nullopt, "selectedDisplay"};
    platform::declarative::StateObject<PlaybackSubscriptions> subscriptions{
        [] { return std::make_shared<PlaybackSubscriptions>(); }};

    PlayerControls();

    // The play targets of the row's state on the shared manager's connected displays.
    std::vector<SurfaceID> playTargets() const;
    // "Pause all wallpapers", "Resume all wallpapers" or "Play all wallpapers".
    static std::string playbackLabel(PlaybackState state);
    // The can-skip rule for a delivered configuration: some play target of the shared manager
    // (with the stored path) has a queue of two or more items in it.
    static bool canSkipIn(const PlayerConfiguration& configuration);
    // The content of the "More playback actions" menu for the row's state.
    std::vector<platform::declarative::MenuElement> actionsMenu() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
