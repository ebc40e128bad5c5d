/*
 * Gives the playlists screens one set of services, filling what was left empty from the
 * application's own. `resolved()` returns a filled copy and leaves the original as it was; the
 * edit methods, `push` and `popLast` then work on whatever that copy holds. Each edit goes to its
 * hook when one is set, else to the manager, and without either it does nothing, with `create` and
 * `setArtwork` returning false.
 */
#include "Marivolt/PlaylistsScreen/Screens/PlaylistScreenServices.hpp"

#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MARIVOLT_PLAYLIST_SERVICES_RESTORES_SLOTS
#endif
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#ifdef MARIVOLT_PLAYLIST_SERVICES_RESTORES_SLOTS
#pragma pop_macro("slots")
#endif
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

namespace marivolt {

PlaylistScreenServices PlaylistScreenServices::resolved() const {
    PlaylistScreenServices s = *this;
    // Filled before the early return below, so a set that lacks only this member gets it without
    // reaching the container.
    if (!s.hasPlayChoices)
        s.hasPlayChoices = [] { return PlayOnMenuItems::hasChoices(); };
    // The container is made on first use: reached only for what was not given.
    if (s.playlistManager && s.router && s.trackPageView && s.isFavorite && s.toggleFavorite)
        return s;
    const auto& services = AppServices::shared();
    if (!s.playlistManager && services)
        s.playlistManager = services->playlistManager();
    if (!s.router && services)
        s.router = services->router();
    if (!s.trackPageView)
        s.trackPageView = [](const std::string& page) { pelwarn::Analytics::trackPageView(page); };
    if (!s.isFavorite || !s.toggleFavorite) {
        // The profile is held weakly, so these functions do not keep it alive. Once it is gone, or
        // when there was none, nothing is a favourite and a toggle finishes without doing
        // anything.
        std::weak_ptr<ProfileManager> profile = services ? services->profileManager() : nullptr;
        if (!s.isFavorite)
            s.isFavorite = [profile](const std::string& id) {
                auto p = profile.lock();
                return p && p->isFavorite(id);
            };
        if (!s.toggleFavorite)
            s.toggleFavorite = [profile](std::string id) -> platform::core::Task<void> {
                if (auto p = profile.lock())
                    co_await p->toggleFavorite(std::move(id));
            };
    }
    return s;
}

// A hook replaces the manager's call rather than preceding it, so a hook that wants the playlist
// really created must pass the request on itself.
bool PlaylistScreenServices::create(const std::string& name, const std::optional<Image>& artwork) const {
    if (createHook)
        return createHook(name, artwork);
    return playlistManager && playlistManager->create(name, artwork);
}

bool PlaylistScreenServices::setArtwork(const Image& image, const UUID& id) const {
    if (setArtworkHook)
        return setArtworkHook(image, id);
    return playlistManager && playlistManager->setArtwork(image, id);
}

void PlaylistScreenServices::clearArtwork(const UUID& id) const {
    if (clearArtworkHook)
        clearArtworkHook(id);
    else if (playlistManager)
        playlistManager->clearArtwork(id);
}

void PlaylistScreenServices::rename(const UUID& id, const std::string& name) const {
    if (renameHook)
        renameHook(id, name);
    else if (playlistManager)
        playlistManager->rename(id, name);
}

void PlaylistScreenServices::push(const BrowserRoute& route) const {
    if (!router)
        return;
    // The path is copied, extended and assigned back whole, so the router's value changes in one
    // assignment. The page view follows only after the route is in place.
    auto path = router->browserRoute.get();
    path.push_back(route);
    router->browserRoute = path;
    if (router->recordsAnalytics() && trackPageView)
        if (auto name = route.analyticsName())
            trackPageView(*name);
}

void PlaylistScreenServices::popLast() const {
    if (!router)
        return;
    auto path = router->browserRoute.get();
    if (path.empty())
        return;
    path.pop_back();
    router->browserRoute = path;
}

std::string playlistsLocalized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

std::string playlistsLocalizedCount(std::string_view english, long long count) {
    std::string text = playlistsLocalized(english);
    // Only the first "%lld" is replaced, its four characters giving way to the digits: "Playlist
    // %lld" with 2 becomes "Playlist 2". A translation without the placeholder comes back
    // unchanged.
    if (auto at = text.find("%lld"); at != std::string::npos)
        text.replace(at, 4, std::to_string(count));
    return text;
}

} // namespace marivolt
