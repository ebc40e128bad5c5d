#pragma once

// What the playlists screens reach beyond their own state: the playlist manager (its published
// lists and every edit), the router, page views and the profile's favourites. A member left
// empty falls back to the application's own (the services container's managers and router, the
// analytics facade), so a screen shown without the environment key works on the real services;
// tests set the edit hooks to record what the screens ask for before passing it on.

#include "Marivolt/Model/Playlist.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Image.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class PlaylistManager;
class Router;
class BrowserRoute;
struct NewPlaylistSheet;
struct PlaylistDetailView;

struct PlaylistScreenServices {
    using UUID = platform::foundation::UUID;
    using Image = platform::graphics::Image;

    std::shared_ptr<PlaylistManager> playlistManager;
    std::shared_ptr<Router> router;
    std::function<void(const std::string&)> trackPageView;
    std::function<bool(const std::string&)> isFavorite;
    std::function<platform::core::Task<void>(std::string)> toggleFavorite;
    // Whether playing offers more than one target (PlayOnMenuItems::hasChoices).
    std::function<bool()> hasPlayChoices;

    // The sheet's writes; empty: the manager's own.
    std::function<bool(const std::string&, const std::optional<Image>&)> createHook;
    std::function<bool(const Image&, const UUID&)> setArtworkHook;
    std::function<void(const UUID&)> clearArtworkHook;
    std::function<void(const UUID&, const std::string&)> renameHook;
    // Hears each evaluation of a sheet or a detail screen (its state as drawn), for tests that
    // drive their steps.
    std::function<void(const NewPlaylistSheet&)> sheetProbe;
    std::function<void(const PlaylistDetailView&)> detailProbe;

    // Every empty member filled from the application (the manager and router stay null when
    // the services container has none).
    PlaylistScreenServices resolved() const;

    bool create(const std::string& name, const std::optional<Image>& artwork) const;
    bool setArtwork(const Image& image, const UUID& id) const;
    void clearArtwork(const UUID& id) const;
    void rename(const UUID& id, const std::string& name) const;

    // Appends the route to the router's path and records its page view when the router records
    // analytics and the route has a name.
    void push(const BrowserRoute& route) const;
    // The last entry of the path goes (one step back); nothing at the root.
    void popLast() const;
};

struct PlaylistScreenServicesKey {
    using Value = PlaylistScreenServices;
    static Value defaultValue() { return {}; }
};

// The English text through the application's strings table.
std::string playlistsLocalized(std::string_view english);
// The same with "%lld" replaced by the number.
std::string playlistsLocalizedCount(std::string_view english, long long count);

} // namespace marivolt
