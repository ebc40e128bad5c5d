#pragma once

// A menu button that plays at once when there is at most one play target (a click on its face
// runs `play`; the items stay reachable from its indicator) and opens its items when there are
// several. It keeps copies of the shared manager's configuration and connected displays, and of
// the stored wallpaper path, as view state, each replaced only when a new value differs.

#include "Marivolt/PlaybackControls/PlaybackMirror.hpp"
#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <vector>

namespace marivolt {

struct PlayMenu : platform::declarative::View<PlayMenu> {
    using UUID = platform::foundation::UUID;

    std::function<void()> play;
    // The menu's content (in this system the elements of a PlayOnMenuItems).
    std::function<std::vector<platform::declarative::MenuElement>()> items;
    std::function<platform::declarative::AnyView()> label;
    // The button style of a menu (the download-and-play button) or the borderless one.
    bool borderless = false;

    platform::declarative::State<ActiveWallpaperPath> activeWallpaperPath;
    platform::declarative::State<PlayerConfiguration> configuration;
    platform::declarative::State<std::vector<UUID>> displays;
    platform::declarative::StateObject<PlaybackSubscriptions> subscriptions{
        [] { return std::make_shared<PlaybackSubscriptions>(); }};

    PlayMenu(std::function<void()> play,
             std::function<std::vector<platform::declarative::MenuElement>()> items,
             std::function<platform::declarative::AnyView()> label);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
