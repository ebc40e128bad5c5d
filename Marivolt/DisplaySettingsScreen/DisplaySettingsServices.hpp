#pragma once

// What the display settings views read of the process: the player manager, and the services
// container's library and playlist manager. The process's own by default; a test puts its own in
// their place while a ScopedOverride lives. Main thread only.

#include "Platform/reactive/Reactive.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {
class Library;
class PlayerManager;
class PlaylistManager;
class Router;
class SharedSettings;
} // namespace marivolt

namespace marivolt::displaysettings {

class DisplaySettingsServices {
public:
    // PlayerManager::shared() unless overridden.
    static std::shared_ptr<PlayerManager> manager();
    // AppServices::shared()'s unless overridden (null when the container has none).
    static std::shared_ptr<Library> library();
    static std::shared_ptr<PlaylistManager> playlistManager();

    // What the display settings section reads besides: the router of its selection requests,
    // the application group's keys, whether the system wallpaper extension can be used, the
    // path controller's "Use Marivolt" for a display changed in System Settings, and the window
    // system's screen-parameter changes. The process's own unless a test sets its own.
    struct Section {
        std::shared_ptr<Router> router;
        SharedSettings* sharedSettings = nullptr;
        std::function<bool()> extensionAvailable;
        std::function<void(const std::string& displayID)> useMarivolt;
        std::optional<platform::reactive::AnyPublisher<platform::reactive::Void>> screenChanges;
    };
    static Section section();
    static void setSectionForTesting(std::optional<Section> section);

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
