/*
 * Fills the struct of callbacks and shared objects through which the library screen reaches the
 * application's managers. Each call of shared() builds a new one from the AppServices container.
 * The profile manager, library, router and playlist manager are taken at that moment, while the
 * catalog manager is looked up again at each use. Entries that delete, toggle a favorite, sign in
 * or fetch a thumbnail pass their arguments by value to the coroutines above, which do nothing or
 * give no URL when their manager is null.
 */
#include "Marivolt/LibraryScreen/Screen/LibraryScreenServices.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenRules.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlaylistsScreen/PlaybackViewRuntime.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Downloads/DownloadManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/ui/Alert.hpp"

#include <cstdint>

namespace marivolt {

namespace core = platform::core;

namespace {

// The services' asynchronous calls as plain coroutines over their arguments, so that no frame
// outlives a lambda it would read its captures from.
core::Task<void> deleteThrough(std::shared_ptr<AppServices> services, std::string id,
                               std::optional<UserProfileAccountSession> session) {
    // With the container gone, the task ends without deleting and without an error.
    if (services)
        co_await services->deleteFromLibrary(std::move(id), std::move(session));
}

core::Task<void> toggleThrough(std::shared_ptr<ProfileManager> profile, std::string id) {
    if (profile)
        co_await profile->toggleFavorite(std::move(id));
}

core::Task<void> signInThrough(std::shared_ptr<CatalogManager> catalog) {
    if (catalog)
        co_await catalog->showSignInAlert();
}

core::Task<std::optional<platform::foundation::URL>> thumbnailThrough(std::shared_ptr<CatalogManager> catalog,
                                                                      std::string name) {
    if (!catalog)
        co_return std::nullopt;
    co_return co_await catalog->fetchCatalogMedia(std::move(name), "", "image", "heic");
}

} // namespace

LibraryScreenServices LibraryScreenServices::shared() {
    LibraryScreenServices s;
    const auto& container = AppServices::shared();
    // Held weakly so that copies of the struct don't keep the container alive. The lock happens at
    // the call, and the coroutine's own pointer then holds the container until the deletion has
    // ended.
    std::weak_ptr<AppServices> weak = container;
    s.deleteFromLibrary = [weak](std::string id, std::optional<UserProfileAccountSession> session) {
        return deleteThrough(weak.lock(), std::move(id), std::move(session));
    };
    s.removeFromPlayers = [](const std::string& id) { PlayerManager::shared()->removeItem(id); };
    // The lambda shares ownership of the profile manager; without one there is no session, which
    // callers see as an empty optional.
    s.accountSession = [profile = container->profileManager()]() -> std::optional<UserProfileAccountSession> {
        if (!profile)
            return std::nullopt;
        return profile->accountSession();
    };
    s.showAlert = [](std::shared_ptr<platform::ui::Alert> alert, std::function<void(long)> completion) {
        // The alert keeps itself alive until it is answered.
        auto held = alert;
        // The completion may be empty when the caller doesn't need the answer.
        alert->show([held, completion](long response) {
            if (completion)
                completion(response);
        });
    };
    s.presentPlaybackError = [](const std::exception& error) { marivolt::presentPlaybackError(error); };
    s.router = container->router();
    s.library = container->library();
    // Without a profile manager no item counts as a favorite.
    s.isFavorite = [profile = container->profileManager()](const std::string& id) {
        return profile && profile->isFavorite(id);
    };
    s.toggleFavorite = [profile = container->profileManager()](std::string id) {
        return toggleThrough(profile, std::move(id));
    };
    s.canWriteUserProfile = [] { return CloudKitManager::shared().canWriteUserProfile(); };
    s.showSignInAlert = [] { return signInThrough(CatalogManager::current()); };
    s.hasPlayChoices = [] { return PlayOnMenuItems::hasChoices(); };
    s.playOnMenuItems = [](std::function<void(const SurfaceID&)> play,
                           std::function<void(const std::optional<UUID>&)> lockScreen) {
        return PlayOnMenuItems{std::move(play), std::move(lockScreen)}.elements();
    };
    // A given surface decides alone and the display is then ignored. Without a surface the
    // wallpaper goes to the lock screen of the display, which may itself be empty.
    s.play = [library = container->library()](Marivolt& marivolt, const std::optional<SurfaceID>& surface,
                                              const std::optional<UUID>& display) {
        if (!library)
            return;
        if (surface)
            library->play(marivolt, std::nullopt, std::nullopt, surface);
        else
            library->play(marivolt, display, SurfaceTarget::lockScreen);
    };
    s.cachedImageURL = [](const std::string& name) -> std::optional<URL> {
        auto catalog = CatalogManager::current();
        return catalog ? catalog->cachedImageURL(name) : std::nullopt;
    };
    s.fetchThumbnail = [](std::string name) {
        return thumbnailThrough(CatalogManager::current(), std::move(name));
    };
    // Publishes a text that tells one download operation from another: empty while the record has
    // none, else the operation's address as a decimal number, such as "4096" for 0x1000. It is
    // meant for comparing, not for showing, and must not be turned back into a pointer, because
    // the text keeps nothing alive.
    s.downloadState = [](const std::string& record) -> platform::reactive::AnyPublisher<std::string> {
        auto catalog = CatalogManager::current();
        // With no catalog manager at the time of the call, the subscriber gets a single empty
        // text, the same value as for no download.
        if (!catalog)
            return platform::reactive::Just<std::string>(std::string());
        return catalog->downloadManager()->downloadsPublisher().map(
            [record](const DownloadManager::Operations& operations) {
                auto found = operations.find(record);
                // A null operation under the record's key counts as no download.
                if (found == operations.end() || !found->second)
                    return std::string();
                return std::to_string(reinterpret_cast<std::uintptr_t>(found->second.get()));
            });
    };
    s.playlistManager = container->playlistManager();
    s.trackPageView = [](const std::string& page) { pelwarn::Analytics::trackPageView(page); };
    // Read once while the struct is built; its users share this value instead of asking the bundle
    // again.
    s.applicationVersion = libraryApplicationVersion();
    return s;
}

} // namespace marivolt
