/*
 * Fills two entries of the navigation table, the playlists grid and the playlist detail, with
 * closures that build a screen each time they are called. An entry that already holds something is
 * kept, so a caller can put its own screen in first.
 */
#include "Marivolt/Shell/Launch/PlaylistsDestinations.hpp"

#include "Marivolt/PlaylistsScreen/Screens/PlaylistDetailView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistsView.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"

namespace marivolt {

void installPlaylistsDestinations(AppNavigationSlots& table) {
    if (auto& grid = table.destinations[BrowserRoute::playlists().ordinal()]; !grid)
        grid = [](const BrowserDestinationContent&) {
            return platform::declarative::AnyView(PlaylistsView());
        };
    // The empty playlist here serves just to find the ordinal; the real id comes from the
    // content's route when the screen is built.
    if (auto& detail = table.destinations[BrowserRoute::playlistDetail({}).ordinal()]; !detail)
        detail = [](const BrowserDestinationContent& content) {
            const auto* route = content.route.get<BrowserRoute::PlaylistDetail>();
            const auto id = route ? route->playlist : platform::foundation::UUID();
            // One screen per playlist: another playlist's route makes a new one.
            return platform::declarative::AnyView(PlaylistDetailView(id)).id(id.uuidString());
        };
}

void installPlaylistsDestinations() {
    installPlaylistsDestinations(AppNavigationSlots::shared());
}

} // namespace marivolt
