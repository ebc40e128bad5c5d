#pragma once

// What the playback views read: the process's player manager, the active wallpaper path kept in
// the application group's settings and whether the system wallpaper extension is available, with
// the rule that decides from these whether Lock Screen surfaces may be offered. The process's own
// by default; a test puts a manager and a settings suite of its own in their place.

#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlaybackControls/PlaybackModel.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace marivolt {

class PlaylistManager;
class Router;

class PlaybackServices {
public:
    // PlayerManager::shared() unless a test put another in its place.
    static std::shared_ptr<PlayerManager> manager();
    // SharedSettings::shared() unless a test put others in their place.
    static const SharedSettings& settings();
    // The stored "activeWallpaperPath", read now.
    static ActiveWallpaperPath activeWallpaperPath() { return settings().activeWallpaperPath().get(); }

    // The services container's router and playlist manager (AppServices::shared()'s), unless a
    // test put others in their place; null without a container.
    static std::shared_ptr<Router> router();
    static std::shared_ptr<PlaylistManager> playlistManager();
    // The router's display settings for the display (none: no display selected).
    static void showDisplaySettings(const std::optional<platform::foundation::UUID>& display);
    // The first playlist of the playlist manager's `allPlaylists` with that id.
    static std::optional<Playlist> playlist(const platform::foundation::UUID& id);

    // While the extension is available and the path is the extension's.
    static bool lockScreensAllowed(ActiveWallpaperPath path);

    // The surfaces a play or skip addresses: the configuration's playing surfaces on those
    // displays, in their order, without the Lock Screen kinds unless lock screens are allowed.
    static std::vector<SurfaceID> playTargets(const PlayerConfiguration& configuration,
                                              const std::vector<platform::foundation::UUID>& displays,
                                              ActiveWallpaperPath path);

    // Puts a manager and settings in place of the process's own while it lives (main thread).
    class ScopedOverride {
    public:
        ScopedOverride(std::shared_ptr<PlayerManager> manager, std::shared_ptr<SharedSettings> settings);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        std::shared_ptr<PlayerManager> previousManager_;
        std::shared_ptr<SharedSettings> previousSettings_;
    };

    // Puts a router and a playlist manager in place of the container's while it lives.
    class ScopedAppOverride {
    public:
        ScopedAppOverride(std::shared_ptr<Router> router, std::shared_ptr<PlaylistManager> playlists);
        ~ScopedAppOverride();
        ScopedAppOverride(const ScopedAppOverride&) = delete;
        ScopedAppOverride& operator=(const ScopedAppOverride&) = delete;

    private:
        std::shared_ptr<Router> previousRouter_;
        std::shared_ptr<PlaylistManager> previousPlaylists_;
        bool previousSet_ = false;
    };
};

} // namespace marivolt
