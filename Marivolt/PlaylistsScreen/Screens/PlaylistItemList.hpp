#pragma once

// The rules of the playlist detail screen's item list, apart from its drawing: where an arrow
// key moves the selection, where a dropped row goes, the name "New Playlist…" gives, and the
// row's context menu.

#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistScreenServices.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// One arrow step over the items as they are now: the identifier to select, or a beep (nothing
// changes) at either end. No items: neither.
struct PlaylistNavigationStep {
    std::optional<std::string> select;
    bool beep = false;
    bool operator==(const PlaylistNavigationStep&) const = default;
};
PlaylistNavigationStep playlistNavigationStep(const std::vector<PlaylistItem>& items,
                                              const std::optional<std::string>& selected, int step);

// A row dropped onto another: the one source offset and the destination offset of the move (one
// past the target when moving down), or none when the drop is refused (no drag, an unknown row,
// or the row onto itself).
struct PlaylistRowMove {
    std::size_t from = 0;
    std::size_t destination = 0;
    bool operator==(const PlaylistRowMove&) const = default;
};
std::optional<PlaylistRowMove> playlistRowMove(const std::vector<PlaylistItem>& items,
                                               const std::optional<std::string>& dragging,
                                               const std::string& target);

// The localized "Playlist", else "Playlist %lld" with the first free number from 1.
std::string newPlaylistName(const std::set<std::string>& names);

// What the row menu does, given the item and the playlist shown. The playlist is held by its
// identifier: every row of a long playlist has its actions, and a copy of the whole list in each
// (and in each of its menu's closures) made building the rows quadratic in the playlist's length.
struct PlaylistRowActions {
    PlaylistItem item;
    platform::foundation::UUID shownId;
    PlaylistScreenServices services; // resolved

    void remove() const;
    void addTo(const platform::foundation::UUID& playlistId) const;
    // Creates the next free "Playlist" name; only when it was created, adds the item to the
    // newest playlist and opens its screen.
    void createPlaylist() const;
    void toggleFavorite() const;
    std::vector<platform::declarative::MenuElement> menu() const;
};

} // namespace marivolt
