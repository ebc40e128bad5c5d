/*
 * Builds the entries of a library cell's context menu and of its playlist submenu, and carries out
 * what they do. Labels and the choice of entries are fixed when the menu is built, while most
 * actions go through a shared constant copy of the menu, which the closures keep alive after the
 * original is gone. Favourite changes, publishing and deletion run as tasks on the main executor;
 * playing and playlist changes happen within the click. The service closures are optional, and an
 * absent one is tested for before it would be called.
 */
#include "Marivolt/LibraryScreen/Screen/LibraryItemMenu.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenRules.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/ui/Alert.hpp"

#include <iterator>
#include <set>

namespace marivolt {

namespace core = platform::core;
namespace dv = platform::declarative;
using dv::MenuElement;

namespace {

// Needs a non-null pointer, since rethrowing a null one is undefined; `deleteItem` calls it only
// after a failure. Handlers are tried in order, so an error that is both types gives its localized
// text rather than `what()`.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& failure) {
        return failure.localizedDescription();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

std::vector<MenuElement> LibraryItemMenu::elements() const {
    return elementsOf(std::make_shared<const LibraryItemMenu>(*this));
}

// The entries' actions share one copy of the menu (its services are some twenty closures, which
// a copy in each action, and in each copy of an entry, would copy again).
std::vector<MenuElement> LibraryItemMenu::elementsOf(const std::shared_ptr<const LibraryItemMenu>& self) {
    // These names are references into `*self`. The actions below therefore capture `self`, which
    // keeps the referenced values alive.
    const auto& [item, multiSelection, onDeleteSelected, services] = *self;
    std::vector<MenuElement> menu;
    // A non-empty selection decides the whole menu: the clicked item is not looked at from here
    // on.
    if (!multiSelection.empty()) {
        menu.push_back(dv::submenu(libraryLocalized("Add to Playlist"),
                                   LibraryPlaylistMenu::elementsOf(std::make_shared<const LibraryPlaylistMenu>(
                                       LibraryPlaylistMenu{multiSelection, services}))));
        menu.push_back(dv::menuDivider());
        // Only the callback is copied, so this entry doesn't hold the whole menu. Calling an empty
        // `std::function` would throw, hence the test inside the action.
        auto onDelete = onDeleteSelected;
        menu.push_back(dv::menuButton(
            libraryLocalizedCount("Delete %lld Marivolts…", static_cast<long long>(multiSelection.size())),
            [onDelete] {
                if (onDelete)
                    onDelete();
            }));
        return menu;
    }
    const std::string id = item.id();
    const bool scene = MarivoltSceneID::isSceneID(id);
    if (!scene) {
        // Without an `isFavorite` service the item counts as not a favourite and the entry reads
        // "Favorite".
        const bool favorite = services.isFavorite && services.isFavorite(id);
        menu.push_back(dv::menuButton(libraryLocalized(favorite ? "Undo Favorite" : "Favorite"),
                                      [self] { self->toggleFavorite(); }));
    }
    // Everything below works on the local wallpaper. An item that isn't local ends here, with the
    // favourite entry alone or, for a scene, with no entries.
    if (!item.isLocal())
        return menu;
    if (services.hasPlayChoices && services.hasPlayChoices() && services.playOnMenuItems) {
        menu.push_back(dv::menuDivider());
        // Each callback fills in one kind of target and leaves the other empty: a surface or a
        // display.
        auto entries =
            services.playOnMenuItems([self](const SurfaceID& surface) { self->play(surface, std::nullopt); },
                                     [self](const std::optional<platform::foundation::UUID>& display) {
                                         self->play(std::nullopt, display);
                                     });
        menu.insert(menu.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
    // For a local scene without play choices this divider is the first entry. The list then runs
    // divider, "Add to Playlist", divider, "Delete", and the check at the end drops the first,
    // leaving three.
    menu.push_back(dv::menuDivider());
    if (!scene) {
        menu.push_back(dv::menuButton(libraryLocalized("Publish to Community"), [self] { self->publish(); }));
        menu.push_back(dv::menuDivider());
    }
    menu.push_back(dv::submenu(libraryLocalized("Add to Playlist"),
                               LibraryPlaylistMenu::elementsOf(std::make_shared<const LibraryPlaylistMenu>(
                                   LibraryPlaylistMenu{{item.marivolt()}, services}))));
    menu.push_back(dv::menuDivider());
    menu.push_back(dv::menuButton(libraryLocalized("Delete"), [self] { self->deleteItem(); }));
    // A menu that opens with a divider would show an empty line first.
    if (!menu.empty() && menu.front().kind == MenuElement::Kind::divider)
        menu.erase(menu.begin());
    return menu;
}

void LibraryItemMenu::toggleFavorite() const {
    if (!services.toggleFavorite)
        return;
    // The task gets its own copies of the closure and the id, so it doesn't depend on this menu
    // while it is suspended.
    auto toggle = services.toggleFavorite;
    core::spawnOnMain([toggle, id = item.id()]() -> core::Task<void> {
        try {
            co_await toggle(id);
        } catch (...) {
            // A favourite that could not be changed stays as it was; nothing is said.
        }
    });
}

void LibraryItemMenu::play(const std::optional<SurfaceID>& surface,
                           const std::optional<platform::foundation::UUID>& display) const {
    // `item.marivolt()` is dereferenced below, which is done for local items only.
    if (!item.isLocal() || !services.play)
        return;
    try {
        services.play(*item.marivolt(), surface, display);
    } catch (const std::exception& error) {
        if (services.presentPlaybackError)
            services.presentPlaybackError(error);
    }
}

void LibraryItemMenu::publish() const {
    auto s = services;
    auto marivolt = item.marivolt();
    core::spawnOnMain([s, marivolt]() -> core::Task<void> {
        // A missing `canWriteUserProfile` counts as not being allowed, so the sign-in alert is the
        // way taken.
        if (s.canWriteUserProfile && s.canWriteUserProfile()) {
            if (s.router)
                s.router->publishMarivolt = marivolt;
            co_return;
        }
        if (s.showSignInAlert)
            co_await s.showSignInAlert();
    });
}

void LibraryItemMenu::deleteItem() const {
    // The account is the one current now, even if it changes while the deletion runs.
    std::optional<UserProfileAccountSession> session;
    if (services.accountSession)
        session = services.accountSession();
    auto s = services;
    core::spawnOnMain([s, id = item.id(), session]() -> core::Task<void> {
        // The error is kept beyond the handler, so that success and failure are told apart after
        // the awaited deletion has ended.
        std::exception_ptr failure;
        try {
            if (s.deleteFromLibrary)
                co_await s.deleteFromLibrary(id, session);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (s.removeFromPlayers)
                s.removeFromPlayers(id);
            co_return;
        }
        const std::string description = describe(failure);
        pelwarn::AppLogger::error("Failed to delete library item " + id + ": " + description,
                                  "LibraryItemViewWrapper", "liveContextMenu()", __LINE__);
        if (s.showAlert) {
            auto alert = std::make_shared<platform::ui::Alert>();
            alert->alertStyle = platform::ui::Alert::Style::warning;
            alert->messageText = description;
            s.showAlert(std::move(alert), {});
        }
    });
}

std::vector<MenuElement> LibraryPlaylistMenu::elements() const {
    return elementsOf(std::make_shared<const LibraryPlaylistMenu>(*this));
}

std::vector<MenuElement> LibraryPlaylistMenu::elementsOf(const std::shared_ptr<const LibraryPlaylistMenu>& self) {
    const auto& services = self->services;
    std::vector<MenuElement> menu;
    if (services.playlistManager) {
        // The action captures the playlist's id, not the list element, so it doesn't depend on the
        // list staying as it is. The entry's own identity is the UUID too, which keeps two
        // playlists of the same name apart.
        for (const auto& playlist : services.playlistManager->playlists.get())
            menu.push_back(dv::menuButton(playlist.name, [self, id = playlist.id] {
                               self->add(id);
                           }).id(playlist.id.uuidString()));
        if (!menu.empty())
            menu.push_back(dv::menuDivider());
    }
    menu.push_back(dv::menuButton(libraryLocalized("New Playlist…"), [self] { self->createPlaylist(); }));
    return menu;
}

void LibraryPlaylistMenu::add(const platform::foundation::UUID& playlist) const {
    if (!services.playlistManager || !services.library)
        return;
    for (const auto& entity : entities) {
        // A null entity is skipped and the rest are still added, in their order.
        if (!entity)
            continue;
        services.playlistManager->addItem(
            libraryPlaylistItem(*entity, *services.library, services.applicationVersion), playlist);
    }
}

void LibraryPlaylistMenu::createPlaylist() const {
    auto& manager = services.playlistManager;
    if (!manager)
        return;
    // The names in use now, from which `newLibraryPlaylistName` picks the new one.
    std::set<std::string> names;
    for (const auto& playlist : manager->playlists.get())
        names.insert(playlist.name);
    if (!manager->create(newLibraryPlaylistName(names), std::nullopt))
        return;
    // The list is read again after the creation, and its last element is taken as the new
    // playlist. This relies on `create` appending; a manager that sorted its list would send the
    // entities to another playlist.
    const auto playlists = manager->playlists.get();
    if (playlists.empty())
        return;
    const auto created = playlists.back();
    // `add` does nothing without a library, yet the new playlist's screen is still opened, showing
    // it without these entities.
    add(created.id);
    if (!services.router)
        return;
    const auto route = BrowserRoute::playlistDetail(created.id);
    // On top of the library, which stays below it on the path.
    auto path = services.router->browserRoute.get();
    // The path is changed in a local copy and assigned back once, so the router's value changes in
    // one step.
    path.push_back(route);
    services.router->browserRoute = path;
    if (services.router->recordsAnalytics() && services.trackPageView)
        if (auto name = route.analyticsName())
            services.trackPageView(*name);
}

} // namespace marivolt
