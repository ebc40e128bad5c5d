/*
 * Works out where an arrow step or a drop lands in an item list, and builds a row's context menu
 * whose entries act through the row's services. The two list functions find items by `marivoltId`
 * and change nothing themselves; they only return a result for the caller to apply. Each menu
 * entry holds its own copy of the row's actions, so it does not depend on the object that built
 * the menu. Creating a playlist from the menu picks a free name, creates, adds the item and opens
 * the new screen, in that order.
 */
#include "Marivolt/PlaylistsScreen/Screens/PlaylistItemList.hpp"

#include "Platform/core/TaskHandle.hpp"

#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MARIVOLT_PLAYLIST_LIST_RESTORES_SLOTS
#endif
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#ifdef MARIVOLT_PLAYLIST_LIST_RESTORES_SLOTS
#pragma pop_macro("slots")
#endif

namespace marivolt {

namespace declarative = platform::declarative;

namespace {
std::optional<std::size_t> indexOf(const std::vector<PlaylistItem>& items, const std::string& id) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].marivoltId == id)
            return i;
    return std::nullopt;
}
} // namespace

// No selection, or one that has left the list, counts as index -1. Down then gives 0, and Up gives
// -2, which is raised to 0, so either key selects the first item without a beep.
PlaylistNavigationStep playlistNavigationStep(const std::vector<PlaylistItem>& items,
                                              const std::optional<std::string>& selected, int step) {
    if (items.empty())
        return {};
    const auto found = selected ? indexOf(items, *selected) : std::nullopt;
    const long current = found ? long(*found) : -1;
    long next = current + step;
    const long last = long(items.size()) - 1;
    if (next < 0) {
        if (current == 0)
            return {std::nullopt, true};
        next = 0;
    } else {
        // The clamp comes before the comparison: with three items, a step of 1 from index 2 gives
        // 3, becomes 2, equals the current index and beeps.
        if (next >= last)
            next = last;
        if (current != -1 && next == current)
            return {std::nullopt, true};
    }
    return {items[std::size_t(next)].marivoltId, false};
}

std::optional<PlaylistRowMove> playlistRowMove(const std::vector<PlaylistItem>& items,
                                               const std::optional<std::string>& dragging,
                                               const std::string& target) {
    if (!dragging)
        return std::nullopt;
    const auto from = indexOf(items, *dragging);
    const auto to = indexOf(items, target);
    if (!from || !to || *from == *to)
        return std::nullopt;
    // The destination is counted with the dragged row still in place. In A B C D, A dropped on C
    // gives from 0, destination 3 (B C A D); D dropped on B gives from 3, destination 1 (A D B C).
    return PlaylistRowMove{*from, *from < *to ? *to + 1 : *to};
}

std::string newPlaylistName(const std::set<std::string>& names) {
    std::string candidate = playlistsLocalized("Playlist");
    // The plain name is tried first and the number starts at 1, so with "Playlist" and "Playlist
    // 1" taken the result is "Playlist 2".
    for (long long counter = 1; names.contains(candidate); ++counter)
        candidate = playlistsLocalizedCount("Playlist %lld", counter);
    return candidate;
}

void PlaylistRowActions::remove() const {
    if (services.playlistManager)
        declarative::withAnimation(declarative::Animation::easeInOut(),
                                   [&] { services.playlistManager->removeItem(item, shownId); });
}

void PlaylistRowActions::addTo(const platform::foundation::UUID& playlistId) const {
    if (services.playlistManager)
        services.playlistManager->addItem(item, playlistId);
}

void PlaylistRowActions::createPlaylist() const {
    const auto& manager = services.playlistManager;
    if (!manager)
        return;
    std::set<std::string> names;
    for (const auto& playlist : manager->playlists.get())
        names.insert(playlist.name);
    // Stopping here matters: after a failed creation the last playlist would be an older one, and
    // the item would land in it.
    if (!services.create(newPlaylistName(names), std::nullopt))
        return;
    // The list is read again because the names were gathered before the creation. Taking the last
    // entry relies on the manager having put the new playlist at the end by now.
    const auto playlists = manager->playlists.get();
    if (playlists.empty())
        return;
    const auto created = playlists.back().id;
    addTo(created);
    services.push(BrowserRoute::playlistDetail(created));
}

void PlaylistRowActions::toggleFavorite() const {
    if (!services.toggleFavorite)
        return;
    // Copied out of the members so that the task does not refer back to these actions, which may
    // be gone before it finishes.
    auto toggle = services.toggleFavorite;
    const auto id = item.marivoltId;
    platform::core::spawnOnMain([toggle, id]() -> platform::core::Task<void> {
        try {
            co_await toggle(id);
        } catch (...) {
            // A failed change is dropped: the label follows the profile next time.
        }
    });
}

std::vector<declarative::MenuElement> PlaylistRowActions::menu() const {
    const auto self = *this;
    std::vector<declarative::MenuElement> elements;
    if (!MarivoltSceneID::isSceneID(item.marivoltId)) {
        // Read once while the menu is built, so the label shows the state of that moment. Without
        // an `isFavorite` function it reads "Favorite".
        const bool favourite = services.isFavorite && services.isFavorite(item.marivoltId);
        elements.push_back(declarative::menuButton(
            playlistsLocalized(favourite ? "Undo Favorite" : "Favorite"), [self] { self.toggleFavorite(); }));
        elements.push_back(declarative::menuDivider());
    }
    std::vector<declarative::MenuElement> targets;
    if (services.playlistManager)
        for (const auto& playlist : services.playlistManager->playlists.get()) {
            if (playlist.id == shownId)
                continue;
            const auto target = playlist.id;
            // The entry is identified by the playlist's UUID, which keeps entries apart when names
            // are equal.
            targets.push_back(declarative::menuButton(playlist.name, [self, target] {
                                  self.addTo(target);
                              }).id(playlist.id.uuidString()));
        }
    if (!targets.empty())
        targets.push_back(declarative::menuDivider());
    targets.push_back(
        declarative::menuButton(playlistsLocalized("New Playlist…"), [self] { self.createPlaylist(); }));
    elements.push_back(declarative::submenu(playlistsLocalized("Add to Playlist"), std::move(targets)));
    if (shownId != PlaylistManager::favoritesPlaylistID()) {
        elements.push_back(declarative::menuDivider());
        elements.push_back(
            declarative::menuButton(playlistsLocalized("Remove from Playlist"), [self] { self.remove(); }));
    }
    return elements;
}

} // namespace marivolt
