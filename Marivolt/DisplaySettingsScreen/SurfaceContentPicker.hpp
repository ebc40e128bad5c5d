#pragma once

// The sheet in which the user gives one surface its content: one library wallpaper, one playlist
// or a favourite. A choice plays at once and closes the sheet; "Done" (or Return) closes it
// without a change.

#include "Marivolt/Library/FetchController.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "Marivolt/PlayerManager/SurfaceName.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {
class Library;
}

namespace marivolt::displaysettings {

struct SurfaceContentPicker : platform::declarative::View<SurfaceContentPicker> {
    enum class Source { library, playlists, favorites };
    static constexpr Source allSources[] = {Source::library, Source::playlists, Source::favorites};
    static const char* toString(Source source);
    static std::optional<Source> fromString(const std::string& raw);
    static const char* label(Source source); // the tab's text before lookup

    static constexpr double sheetWidth = 560;
    static constexpr double sheetHeight = 480;

    SurfaceID surface;
    SurfaceName name;
    std::function<void()> dismiss;
    platform::declarative::State<Source> source{Source::library, "source"};
    platform::declarative::StateObject<FetchController<Marivolt>> marivolts{makeFetchController};
    platform::declarative::ObservedObject<PlaylistManager> playlistManager;
    // The sheet takes keyboard focus when it shows, so Return reaches its default action.
    platform::declarative::State<bool> isFocused{true, "isFocused"};

    SurfaceContentPicker(SurfaceID s, SurfaceName n, std::function<void()> d);

    // The library's wallpapers newest first ("insertedAt" descending), in the library's context.
    static std::shared_ptr<FetchController<Marivolt>> makeFetchController();

    // The Library tab's items: the present wallpapers in result order, each through the library's
    // item lookup (left out when it gives none). A wallpaper without an identifier gets a new
    // UUID text first, on the object only (the picker saves nothing).
    static std::vector<PlaylistItem> libraryItems(const std::vector<std::shared_ptr<Marivolt>>& results,
                                                  Library& library);
    // The Playlists tab's rows: the user's playlists without the favourites one, in order.
    static std::vector<Playlist> listedPlaylists(const std::vector<Playlist>& playlists);
    // The favourites playlist among all playlists.
    static std::optional<Playlist> favorites(const std::vector<Playlist>& allPlaylists);

    // What the choices do (then the sheet closes).
    void choose(const PlaylistItem& item) const;
    void choose(const Playlist& playlist) const;

    platform::declarative::AnyView wallpaperGrid(const std::vector<PlaylistItem>& items) const;
    platform::declarative::AnyView libraryTab() const;
    platform::declarative::AnyView playlistsTab() const;
    platform::declarative::AnyView favoritesTab() const;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt::displaysettings
