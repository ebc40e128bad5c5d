#pragma once

// The menu items with which a screen chooses where its wallpaper or playlist plays: a section
// "Play On" with one row per play target (when there are two or more), and while lock screens are
// allowed a "Use on Lock Screen" button or submenu. The items never change the configuration: a
// row runs the caller's `play` with its surface, or `useOnLockScreen` with a display (none: every
// display).

#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace marivolt {

struct PlayOnMenuItems {
    using UUID = platform::foundation::UUID;

    std::function<void(const SurfaceID&)> play;
    std::function<void(const std::optional<UUID>&)> useOnLockScreen;

    // The items for the shared manager's configuration and the stored wallpaper path, now.
    std::vector<platform::declarative::MenuElement> elements() const;
    // The items for a configuration and path a view holds; displays, names and surface names are
    // the shared manager's, read now.
    std::vector<platform::declarative::MenuElement> elements(const PlayerConfiguration& configuration,
                                                             ActiveWallpaperPath path) const;

    // Whether the items would offer any choice: two or more play targets, or a Lock Screen entry.
    // Read afresh from the shared manager and the settings on every call.
    static bool hasChoices();
    // The manager's published configuration on its connected displays, as the views count them.
    static std::vector<SurfaceID> playTargets(const PlayerManager& manager, ActiveWallpaperPath path);
};

} // namespace marivolt
