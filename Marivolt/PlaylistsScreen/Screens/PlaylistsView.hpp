#pragma once

// The screen of the playlists route: every playlist (the favourites playlist first) as a grid of
// playlist cards. A click on a card opens its detail screen; the toolbar's "plus" creates a
// playlist in the playlist sheet; each card but the favourites one has a context menu:
// "Favorite"/"Unfavorite", "Duplicate", "Edit…" (the sheet) and "Delete" (at once, asking
// nothing). The screen only mirrors the manager's published list, which it follows while shown.

#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistScreenServices.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <optional>
#include <vector>

namespace marivolt {

// Where a screen's subscription to the manager's list lives while it is shown.
class PlaylistListSubscription {
public:
    platform::reactive::AnyCancellable subscription;
};

struct PlaylistsView : platform::declarative::View<PlaylistsView> {
    platform::declarative::State<std::vector<Playlist>> playlists{std::vector<Playlist>{}, "playlists"};
    platform::declarative::State<bool> showingNewPlaylist{false, "showingNewPlaylist"};
    platform::declarative::State<std::optional<Playlist>> editingPlaylist{std::nullopt, "editingPlaylist"};
    platform::declarative::StateObject<PlaylistListSubscription> subscription{
        [] { return std::make_shared<PlaylistListSubscription>(); }};
    platform::declarative::Environment<PlaylistScreenServicesKey> services;
    // Covered by a pushed screen, the grid gives the title bar no toolbar (the pushed screen's own shows).
    platform::declarative::Environment<platform::declarative::NavigationDestinationIsTopKey> isTop;

    static constexpr double minimumColumnWidth = 178;
    static constexpr double spacing = 16;
    static constexpr double bottomPadding = 80;
    // One adaptive column of at least 178 points, 16 points apart.
    static std::vector<platform::declarative::GridItem> columns();

    // The card's context menu: none for the favourites playlist.
    static std::vector<platform::declarative::MenuElement>
    contextMenu(const Playlist& playlist, const PlaylistScreenServices& services,
                platform::declarative::Binding<std::optional<Playlist>> editing);
    // Pushes the playlist's detail route (and its page view when the router records them).
    static void open(const Playlist& playlist, const PlaylistScreenServices& services);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
