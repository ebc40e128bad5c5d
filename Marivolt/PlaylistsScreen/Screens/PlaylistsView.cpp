/*
 * Draws the playlists as a grid of cards and keeps it in step with the manager's published list
 * while the screen is shown. Appearing starts a subscription that writes each published list into
 * the view's state, from which `body` builds the cards; disappearing ends it. The card menus call
 * the manager directly and do not touch the shown list, so a change comes back through the
 * subscription. Creating and editing only set state that opens a sheet.
 */
#include "Marivolt/PlaylistsScreen/Screens/PlaylistsView.hpp"

#include "Marivolt/BrowseScreen/PlaylistCardView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/NewPlaylistSheet.hpp"
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MARIVOLT_PLAYLISTS_VIEW_RESTORES_SLOTS
#endif
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#ifdef MARIVOLT_PLAYLISTS_VIEW_RESTORES_SLOTS
#pragma pop_macro("slots")
#endif

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

// A single adaptive item stands for as many columns as fit: three need 3 * 178 + 2 * 16 = 566
// points.
std::vector<declarative::GridItem> PlaylistsView::columns() {
    declarative::GridItem item;
    item.size = declarative::GridItemSize::adaptive(minimumColumnWidth);
    item.spacing = spacing;
    return {item};
}

std::vector<declarative::MenuElement>
PlaylistsView::contextMenu(const Playlist& playlist, const PlaylistScreenServices& services,
                           declarative::Binding<std::optional<Playlist>> editing) {
    // The empty menu also tells `body` to attach no context menu to this card.
    if (playlist.id == PlaylistManager::favoritesPlaylistID())
        return {};
    const auto manager = services.playlistManager;
    std::vector<declarative::MenuElement> menu;
    // The entry holds the playlist as it was when the menu was built, so the value it sets is the
    // opposite of the one its label was chosen from, even if the list has changed since.
    menu.push_back(declarative::menuButton(
        playlistsLocalized(playlist.isFavorite ? "Unfavorite" : "Favorite"), [manager, playlist] {
            if (manager)
                manager->setFavorite(!playlist.isFavorite, playlist.id);
        }));
    menu.push_back(declarative::menuButton(playlistsLocalized("Duplicate"), [manager, playlist] {
        if (manager)
            manager->duplicate(playlist);
    }));
    menu.push_back(declarative::menuDivider());
    // Setting the binding is all that opens the sheet, which receives this copy of the playlist.
    menu.push_back(
        declarative::menuButton(playlistsLocalized("Edit…"), [editing, playlist] { editing.set(playlist); }));
    menu.push_back(declarative::menuDivider());
    menu.push_back(declarative::menuButton(playlistsLocalized("Delete"), [manager, playlist] {
        if (manager)
            manager->remove(playlist.id);
    }));
    return menu;
}

void PlaylistsView::open(const Playlist& playlist, const PlaylistScreenServices& services) {
    services.push(BrowserRoute::playlistDetail(playlist.id));
}

AnyView PlaylistsView::body() const {
    const auto s = services->resolved();
    std::vector<AnyView> cells;
    for (const auto& playlist : playlists.get()) {
        AnyView card = PlaylistCardView(playlist, [s, playlist] { open(playlist, s); });
        auto menu = contextMenu(playlist, s, editingPlaylist.binding());
        if (!menu.empty())
            card = declarative::contextMenu(std::move(card), std::move(menu));
        // Keyed by UUID, a card remains the same card when its playlist is renamed or moves within
        // the grid.
        cells.push_back(card.id(playlist.id.uuidString()));
    }
    AnyView grid = AnyView(declarative::LazyVGrid(columns(), declarative::HorizontalAlignment::center,
                                                  spacing, std::move(cells)))
                       .padding(declarative::EdgeInsets{platform::ui::Window::unifiedTitlebarHeight + 16, 16,
                                                        bottomPadding, 16});
    // Below the window's title bar, which turns transparent while the grid rests at its top.
    AnyView screen =
        titlebarScrollTop(declarative::ScrollView(declarative::Axes::vertical, true, std::move(grid)), true);
    screen = declarative::navigationTitle(std::move(screen), playlistsLocalized("Playlists"));

    // The button's closure takes a copy of the state handle rather than a pointer to this view
    // value, which need not outlive the evaluation.
    const auto showing = showingNewPlaylist;
    AnyView plus = declarative::Button(AnyView(declarative::Image::systemName("plus")),
                                       [showing] { showing.set(true); });
    plus = declarative::help(std::move(plus), declarative::LocalizedStringKey("New Playlist"));
    if (isTop.get())
        screen = declarative::toolbar(
            std::move(screen),
            {declarative::ToolbarItem{declarative::ToolbarItemPlacement::primaryAction, plus}});
    screen = declarative::sheet(std::move(screen), showingNewPlaylist.binding(),
                                [] { return AnyView(NewPlaylistSheet()); });
    screen = declarative::sheet<Playlist>(
        std::move(screen), editingPlaylist.binding(),
        [](const Playlist& playlist) { return AnyView(NewPlaylistSheet(playlist)); });

    const auto shown = playlists;
    // The subscription is kept in the state object, not in this view value, so the closures for
    // appearing and disappearing reach the same one.
    const auto holder = subscription.object();
    const auto manager = s.playlistManager;
    return screen
        .onAppear([shown, holder, manager] {
            if (!manager)
                return;
            // Assigning here replaces any subscription still held, so a repeated appearance does
            // not leave two writing to the list.
            holder->subscription =
                manager->allPlaylists.publisher().sink([shown](const std::vector<Playlist>& next) {
                    // The list is captured by value because the write may run after this callback
                    // has returned and its reference is no longer valid.
                    auto write = [shown, next] {
                        declarative::withAnimation(pelwarn::quickEaseInOut(), [&] { shown.set(next); });
                    };
                    // State is written on the main thread: at once when the list arrives there,
                    // otherwise by way of the main executor.
                    if (platform::core::MainExecutor::isMainThread())
                        write();
                    else
                        platform::core::MainExecutor::shared().post(write);
                });
        })
        .onDisappear([holder] { holder->subscription = {}; });
}

} // namespace marivolt
