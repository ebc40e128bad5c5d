// The operations the panel view calls on its model: paging, playing an entry of the queue list,
// favourites, speed, playlists, the Lock Screen, links into the main application and the
// run-at-login switch.

#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <algorithm>

namespace marivolt::wallpaper {

using platform::foundation::UUID;

namespace {

// An index of 0 is a valid result, so callers test the optional and not the number. An id that is
// no longer among the pages gives none, just like a missing id.
std::optional<std::size_t> position(const std::vector<MenuBarPanelModel::Surface>& pages,
                                    const std::optional<SurfaceID>& id) {
    if (!id)
        return std::nullopt;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].id == *id)
            return i;
    return std::nullopt;
}

} // namespace

// Selecting the current page, or one that is not listed, changes nothing and skips the refresh.
// The surface is set before refresh() so that anything read from it there is already the new page.
void MenuBarPanelModel::select(const SurfaceID& target) {
    if (surface.get() == target)
        return;
    if (!position(surfaces.get(), target))
        return;
    surface.set(target);
    refresh(playerManager_->current.get(), playerManager_->configuration.get());
}

// Call this before select(): it compares the page still selected with the target, and after the
// selection both positions would be equal and the edge would keep its old value. Going from page 0
// to page 2 sets trailing, from page 2 to page 1 leading.
void MenuBarPanelModel::preparePageTransition(const SurfaceID& target) {
    const auto pages = surfaces.get();
    auto from = position(pages, surface.get());
    auto to = position(pages, target);
    if (!from || !to || *from == *to)
        return;
    pageEdge.set(*from < *to ? Edge::trailing : Edge::leading);
}

std::optional<SurfaceID> MenuBarPanelModel::adjacentSurface(bool forward) const {
    const auto pages = surfaces.get();
    auto at = position(pages, surface.get());
    if (!at)
        return std::nullopt;
    // Paging stops at the ends and does not wrap. With three pages, forward from index 2 gives
    // none; backward from index 0 must be caught here, since the unsigned subtraction would wrap.
    if (forward ? *at + 1 >= pages.size() : *at == 0)
        return std::nullopt;
    return pages[forward ? *at + 1 : *at - 1].id;
}

void MenuBarPanelModel::play(const QueueEntry& entry) {
    const auto selected = surface.get();
    if (!selected)
        return;
    // An entry without a queue index is not in the queue to be selected, so its item is played on
    // the surface directly.
    if (!entry.queueIndex) {
        playerManager_->playOnSurface(entry.item, *selected);
        return;
    }
    // When the selection is refused, the playback state is left untouched.
    if (!playerManager_->selectItem(*entry.queueIndex, entry.item.marivoltId, *selected))
        return;
    const auto state = playbackState.get();
    // A paused Lock Screen page stays paused; any other page plays.
    if (state == PlaybackState::stopped || (state == PlaybackState::paused && !isLockScreenSelected()))
        playerManager_->setPlaybackState(PlaybackState::playing);
}

// Besides a current item, this needs a favourites object that has its mirror; ids starting with
// "scene-" are excluded.
bool MenuBarPanelModel::canFavorite() const {
    auto item = nowPlaying.get();
    return item && favoriteWallpapers_ && favoriteWallpapers_->hasMirror() &&
           !item->marivoltId.starts_with("scene-");
}

void MenuBarPanelModel::toggleFavorite() {
    auto item = nowPlaying.get();
    if (!item || !canFavorite())
        return;
    favoriteWallpapers_->requestFavorite(*item, !isFavorite.get());
    updateFavorite();
}

void MenuBarPanelModel::setSpeed(double value) {
    auto item = nowPlaying.get();
    if (!item)
        return;
    if (auto speeds = playerManager_->speedPreferences())
        speeds->setSpeed(value, item->marivoltId);
}

// Entries are matched by id alone, so differences in their other fields do not matter.
bool MenuBarPanelModel::isInPlaylist(const Playlist& playlist) const {
    auto item = nowPlaying.get();
    return item && std::any_of(playlist.items.begin(), playlist.items.end(), [&](const PlaylistItem& entry) {
               return entry.marivoltId == item->marivoltId;
           });
}

// Works on a copy of all playlists and writes the whole list back. An unknown playlist, or one
// that already holds the item, is left as it is. The iterator points into that copy, so it must
// not be used after the move.
void MenuBarPanelModel::addNowPlaying(const UUID& playlistID) {
    auto item = nowPlaying.get();
    if (!item)
        return;
    auto all = store_.playlists();
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const Playlist& playlist) { return playlist.id == playlistID; });
    if (found == all.end() || isInPlaylist(*found))
        return;
    found->items.push_back(*item);
    store_.setPlaylists(std::move(all));
}

bool MenuBarPanelModel::isLockScreenSelected() const {
    auto selected = surface.get();
    return selected && selected->isLockScreen();
}

bool MenuBarPanelModel::canUseOnLockScreen() const {
    return surfacesAvailable.get() && !isLockScreenSelected() && nowPlaying.get().has_value();
}

std::string MenuBarPanelModel::lockScreenActionTitle() const {
    return lockScreenIsShared.get() ? "Use on Lock Screens" : "Use on Lock Screen";
}

void MenuBarPanelModel::useOnLockScreen() {
    if (auto item = nowPlaying.get())
        playerManager_->play(*item, targetDisplay(), SurfaceTarget::lockScreen);
}

std::optional<std::string> MenuBarPanelModel::libraryLink(const std::string& host,
                                                          const std::string& marivoltId) {
    // The id becomes the link's path: one holding "/", "?", "#" or "%" would name another link.
    if (!platform::foundation::isSafeIdentifier(marivoltId))
        return std::nullopt;
    return "marivolt://" + host + "/" + marivoltId;
}

void MenuBarPanelModel::showInMainApplication() {
    auto item = nowPlaying.get();
    if (!item) {
        openApp();
        return;
    }
    if (auto link = libraryLink("library-show", item->marivoltId))
        openInMainApplication(*link);
    else
        pelwarn::AppLogger::error("Not showing a wallpaper with the unsafe id " + item->marivoltId);
}

// Nothing is removed here: the request travels as a link to the main application.
void MenuBarPanelModel::removeFromLibrary() {
    auto item = nowPlaying.get();
    if (!item)
        return;
    if (auto link = libraryLink("library-remove", item->marivoltId))
        openInMainApplication(*link);
    else
        pelwarn::AppLogger::error("Not removing a wallpaper with the unsafe id " + item->marivoltId);
}

// The selected page's own display comes first, then the display the panel was opened on. With
// neither, the link has no query. A UUID string holds only hex digits and hyphens, so it needs no
// escaping.
std::string MenuBarPanelModel::displaySettingsLink() const {
    std::optional<UUID> display;
    if (auto selected = surface.get(); selected && selected->display())
        display = selected->display();
    else
        display = openedOnDisplay_;
    std::string link = "marivolt://settings/displays";
    if (display)
        link += "?display=" + display->uuidString();
    return link;
}

void MenuBarPanelModel::openDisplaySettings() {
    openInMainApplication(displaySettingsLink());
}

std::filesystem::path MenuBarPanelModel::hostApplication() const {
    auto bundle = env_.agentBundle ? *env_.agentBundle : pelwarn::Bundle::main().bundlePath();
    auto host = bundle.lexically_normal();
    // A path ending in "/" has an empty last component, and removing it would use up one of the
    // three steps below. "/Applications/Host.app/Contents/Library/Agent.app" then leads to
    // "/Applications/Host.app".
    if (!host.has_filename())
        host = host.parent_path();
    for (int i = 0; i < 3; ++i)
        host = host.parent_path();
    return host;
}

void MenuBarPanelModel::openInMainApplication(const std::string& url) const {
    const auto host = hostApplication();
    if (host.extension() == ".app") {
        // The running application takes the link over from the instance this starts.
        auto info = pelwarn::Bundle::open(host);
        // Without a readable bundle or executable name, the bundle's stem is used: "Host.app"
        // gives "Contents/MacOS/Host".
        auto executableName = info ? info->infoString("CFBundleExecutable") : std::nullopt;
        auto executable = host / "Contents" / "MacOS" / executableName.value_or(host.stem().string());
        env_.launch({executable.string(), url});
        return;
    }
    // Reached when the agent does not sit inside an application bundle, so there is no executable
    // to start with the link.
    env_.openURL(url);
}

void MenuBarPanelModel::toggleRunsAtLogin() {
    try {
        if (env_.loginItem->isEnabled())
            env_.loginItem->unregister();
        else
            env_.loginItem->registerService();
    } catch (const std::exception& error) {
        env_.showAlert(error.what());
    }
    // Read back after success and failure alike, so the switch shows the login item's real state
    // and not the one asked for.
    runsAtLogin.set(readsLoginItem());
}

// The search runs once. An empty path means that no icon was found, and it is cached too, so
// callers have to check for it.
const std::filesystem::path& MenuBarPanelModel::appIcon() {
    if (appIcon_)
        return *appIcon_;
    auto iconOf = [](const std::optional<pelwarn::Bundle>& bundle) -> std::optional<std::filesystem::path> {
        if (!bundle)
            return std::nullopt;
        auto name = bundle->infoString("CFBundleIconFile");
        if (!name || name->empty())
            return std::nullopt;
        auto file = bundle->resourcePath() / *name;
        std::error_code error;
        // CFBundleIconFile may leave out the extension. The suffixes are appended to the full
        // name, so a name with a dot in it, such as "Icon.v2", is kept whole.
        for (const auto& candidate : {file, std::filesystem::path(file.string() + ".icns"),
                                      std::filesystem::path(file.string() + ".png")})
            if (std::filesystem::is_regular_file(candidate, error))
                return candidate;
        return std::nullopt;
    };
    const auto host = hostApplication();
    std::optional<std::filesystem::path> icon;
    if (host.extension() == ".app")
        icon = iconOf(pelwarn::Bundle::open(host));
    // The agent's own icon is the fallback, both outside an application bundle and when the host
    // yields no icon file.
    if (!icon) {
        auto agent = env_.agentBundle ? pelwarn::Bundle::open(*env_.agentBundle)
                                      : std::optional<pelwarn::Bundle>(pelwarn::Bundle::main());
        icon = iconOf(agent);
    }
    appIcon_ = icon.value_or(std::filesystem::path());
    return *appIcon_;
}

void MenuBarPanelModel::openApp() const {
    if (openApp_)
        openApp_();
}

} // namespace marivolt::wallpaper
