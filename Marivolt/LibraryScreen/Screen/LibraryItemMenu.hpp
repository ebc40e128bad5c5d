#pragma once

// The context menu of a library cell and its "Add to Playlist" submenu, as menu content built
// from the values current when it is asked for.
//
// A multi-selection (two or more selected items holding the clicked one; its local wallpapers)
// gets "Add to Playlist" and "Delete %lld Marivolts…". Otherwise the clicked item's menu:
// "Favorite" or "Undo Favorite" (not for scenes); for a local wallpaper then the play-on entries
// when there is a choice of targets, "Publish to Community" (not for scenes), "Add to Playlist"
// and "Delete", with dividers between the groups. A single delete asks nothing: it deletes, and
// only a deletion that succeeded takes the wallpaper out of the players.

#include "Marivolt/LibraryScreen/Screen/LibraryScreenServices.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Marivolt/Model/Playlist.hpp"
#include "Platform/declarative/Menus.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace marivolt {

struct LibraryItemMenu {
    using MenuElement = platform::declarative::MenuElement;

    LibraryItem item;
    std::vector<std::shared_ptr<Marivolt>> multiSelection;
    std::function<void()> onDeleteSelected;
    LibraryScreenServices services;

    std::vector<MenuElement> elements() const;
    // The same, the entries' actions sharing `menu` (elements() shares a copy of this one).
    static std::vector<MenuElement> elementsOf(const std::shared_ptr<const LibraryItemMenu>& menu);

    // The actions of the entries.
    void toggleFavorite() const;
    void play(const std::optional<SurfaceID>& surface,
              const std::optional<platform::foundation::UUID>& display) const;
    void publish() const;
    void deleteItem() const;
};

// "Add to Playlist": one entry per playlist, a divider when there is one, "New Playlist…".
struct LibraryPlaylistMenu {
    std::vector<std::shared_ptr<Marivolt>> entities;
    LibraryScreenServices services;

    std::vector<platform::declarative::MenuElement> elements() const;
    static std::vector<platform::declarative::MenuElement>
    elementsOf(const std::shared_ptr<const LibraryPlaylistMenu>& menu);
    // Appends each entity's entry to the playlist, in order.
    void add(const platform::foundation::UUID& playlist) const;
    // Creates the first free "Playlist" name, adds the entities to it and opens its screen above
    // the current one. Nothing is added when the creation failed.
    void createPlaylist() const;
};

} // namespace marivolt
