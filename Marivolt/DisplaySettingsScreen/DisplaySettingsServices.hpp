#pragma once

// What the display settings views read of the process: the player manager, and the services
// container's library and playlist manager. The process's own by default; a test puts its own in
// their place while a ScopedOverride lives. Main thread only.

#include <memory>

namespace marivolt {
class Library;
class PlayerManager;
class PlaylistManager;
} // namespace marivolt

namespace marivolt::displaysettings {

class DisplaySettingsServices {
public:
    // PlayerManager::shared() unless overridden.
    static std::shared_ptr<PlayerManager> manager();
    // AppServices::shared()'s unless overridden (null when the container has none).
    static std::shared_ptr<Library> library();
    static std::shared_ptr<PlaylistManager> playlistManager();

    class ScopedOverride {
    public:
        ScopedOverride(std::shared_ptr<PlayerManager> manager, std::shared_ptr<Library> library,
                       std::shared_ptr<PlaylistManager> playlists);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        struct Saved;
        std::unique_ptr<Saved> saved_;
    };
};

} // namespace marivolt::displaysettings
