#pragma once

// What the library screen and its cells reach beyond their own state. Every member left empty
// does nothing (or answers no); shared() fills each one from the application: the services
// container's library, router, profile, playlists and deletion, the shared player manager, the
// shared cloud manager's account and the catalog manager's media and sign-in alert.

#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "MarivoltKit/Profile/UserProfileIdentity.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Menus.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Alert;
}

namespace marivolt {

class Library;
class PlaylistManager;
class Router;

struct LibraryScreenServices {
    using URL = platform::foundation::URL;
    using UUID = platform::foundation::UUID;
    template <class T> using Task = platform::core::Task<T>;

    // Deleting: the library's deletion (identifier, the account session chosen at the time),
    // then, only when it succeeded, the player manager's removal.
    std::function<Task<void>(std::string, std::optional<UserProfileAccountSession>)> deleteFromLibrary;
    std::function<void(const std::string&)> removeFromPlayers;
    std::function<std::optional<UserProfileAccountSession>()> accountSession;

    // Shows an alert without waiting; the completion hears the answer.
    std::function<void(std::shared_ptr<platform::ui::Alert>, std::function<void(long)>)> showAlert;
    // A failed play of a library wallpaper.
    std::function<void(const std::exception&)> presentPlaybackError;

    // Navigation.
    std::shared_ptr<Router> router;

    // The cells.
    std::shared_ptr<Library> library;
    std::function<bool(const std::string&)> isFavorite;
    std::function<Task<void>(std::string)> toggleFavorite;
    std::function<bool()> canWriteUserProfile;
    std::function<Task<void>()> showSignInAlert;
    std::function<bool()> hasPlayChoices;
    // The play-on entries whose rows call the given actions.
    std::function<std::vector<platform::declarative::MenuElement>(
        std::function<void(const SurfaceID&)>, std::function<void(const std::optional<UUID>&)>)>
        playOnMenuItems;
    // Plays a library wallpaper on a surface, or (surface none) on a display's Lock Screen.
    std::function<void(Marivolt&, const std::optional<SurfaceID>&, const std::optional<UUID>&)> play;
    std::function<std::optional<URL>(const std::string&)> cachedImageURL;
    std::function<Task<std::optional<URL>>(std::string)> fetchThumbnail;
    // The download operation's state of a catalog record (empty text: none), as it changes.
    std::function<platform::reactive::AnyPublisher<std::string>(const std::string&)> downloadState;

    // Playlists.
    std::shared_ptr<PlaylistManager> playlistManager;
    std::function<void(const std::string&)> trackPageView;
    std::optional<std::string> applicationVersion;

    static LibraryScreenServices shared();
};

} // namespace marivolt
