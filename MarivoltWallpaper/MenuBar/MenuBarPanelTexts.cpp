// The panel view's texts, titles, option states and menus, read from the model.

#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelView.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

namespace declarative = platform::declarative;
using declarative::MenuElement;

// The English text doubles as the lookup key, so rewording a string in the code also means
// changing its key in the "Localizable" table.
std::string panelText(const std::string& key) {
    return declarative::lookUpLocalization({key, "Localizable", "", ""});
}

namespace {

// The pattern is translated first and the argument inserted afterwards, so a translation can put
// the %@ wherever its grammar needs it.
std::string formatted(const std::string& key, const std::string& argument) {
    return declarative::formatLocalized(panelText(key), {declarative::FormatArgument(argument)});
}

} // namespace

// Height kept free above the content for surfaceTilesGrid, plus 16 points. Two or three surfaces
// give 66; four to six give one row, 34 + 16 = 50; seven give two rows, 2 × 34 + 16 = 84. The
// limits have to match the grid's switch to six columns.
double MenuBarPanelView::topInset(std::size_t n) {
    if (n < 2)
        return 16;
    if (n <= 3)
        return 50 + 16;
    return std::ceil(double(n) / 6.0) * 34 + 16;
}

platform::graphics::Point MenuBarPanelView::detailsCardOrigin(platform::graphics::Rect tile,
                                                              double areaWidth) {
    // The card starts at the tile's left edge but no further left than 10, and is then pulled back
    // so that a card of detailsCardWidth ends 10 points before the right edge. With a width of
    // 220, an area of 340 and a tile at 250, x becomes min(250, 110) = 110.
    const double x = std::min(std::max(10.0, tile.minX()), areaWidth - detailsCardWidth - 10);
    return {x, tile.maxY() + 6};
}

// The order of the checks is a ranking: the first state that applies hides those after it. A still
// picture, for example, reads "Still" even when playback is paused.
std::string MenuBarPanelView::statusText() const {
    const auto& m = model.get();
    if (m.allDisplaysOff.get())
        return panelText("Turned off on every display");
    if (m.showsPicturesOnly.get())
        return panelText("Showing your picture");
    const auto playing = m.nowPlaying.get();
    if (!playing)
        return panelText("Choose a wallpaper in Marivolt.");
    if (m.isStill.get())
        return panelText("Still");
    const auto surface = m.surface.get();
    // The pause reason concerns the desktop, so it is shown when the current surface is the
    // desktop or when there is none. For another kind of surface the playback state below decides.
    if (auto reason = m.desktopPauseReason.get(); reason && (!surface || surface->isDesktop()))
        return formatted("Paused on the desktop: %@", *reason);
    switch (m.playbackState.get()) {
    case PlaybackState::paused:
        return panelText("Paused");
    case PlaybackState::stopped:
        return panelText("Stopped");
    case PlaybackState::playing:
        break;
    }
    return panelText(playing->type.isVideo() ? "Video" : "Interactive");
}

// Takes its inputs as arguments and reads no model, so the wording can be worked out for any state
// and count. For a single surface, paused and stopped both give "Play".
std::string MenuBarPanelView::playPauseTitle(PlaybackState state, std::size_t surfaceCount) {
    const bool several = surfaceCount >= 2;
    switch (state) {
    case PlaybackState::playing:
        return panelText(several ? "Pause all wallpapers" : "Pause");
    case PlaybackState::paused:
        return panelText(several ? "Resume all wallpapers" : "Play");
    case PlaybackState::stopped:
        break;
    }
    return panelText(several ? "Play all wallpapers" : "Play");
}

std::string MenuBarPanelView::playPauseTitle() const {
    return playPauseTitle(model->playbackState.get(), model->surfaces.get().size());
}

std::string MenuBarPanelView::stopTitle() const {
    return panelText(model->surfaces.get().size() < 2 ? "Stop Wallpaper" : "Stop All Wallpapers");
}

std::string MenuBarPanelView::repeatTitle() const {
    return panelText(model->surfaces.get().size() < 2 ? "Repeat" : "Repeat All Wallpapers");
}

// Shuffle outranks the mode, and playing each wallpaper once counts as the ordinary case without a
// badge. Thus loops(2) and duration(30) show their symbol and loops(1) shows none. Durations are
// tested first, so count() is consulted for loops alone.
std::optional<std::string> MenuBarPanelView::queueBadgeSymbol() const {
    if (!model->isPlaylist.get())
        return std::nullopt;
    if (model->isShuffled.get())
        return "shuffle";
    const auto mode = model->playbackMode.get();
    if (mode.isDuration() || mode.count() != 1)
        return mode.symbolName();
    return std::nullopt;
}

// Follows the badge: where queueBadgeSymbol gives nothing, the text is empty. Both must check
// shuffle before the mode, or the spoken value would contradict the badge.
std::string MenuBarPanelView::queueModeText() const {
    if (!queueBadgeSymbol())
        return {};
    if (model->isShuffled.get())
        return panelText("Shuffle on");
    return formatted("Play each: %@", model->playbackMode.get().label());
}

std::string MenuBarPanelView::emptyQueueText() const {
    return panelText(model->isPlaylist.get() ? "Nothing plays after this wallpaper."
                                             : "Wallpapers you play appear here.");
}

// nullopt means that the card has no such line. The card and its width measurement both call this,
// so they agree on the text.
std::optional<std::string> MenuBarPanelView::detailsPlayingLine(const MenuBarPanelModel::Surface& surface) {
    if (!surface.playing)
        return std::nullopt;
    if (surface.isStill)
        return formatted("%@, Still", surface.playing->title);
    return surface.playing->title;
}

// Either flag is enough to leave the placeholder. With opened true and showsQueue false the list
// is still built, so hiding the page does not by itself drop the rows.
MenuBarPanelView::QueueListForm MenuBarPanelView::queueListForm(bool opened, bool showsQueue, bool empty) {
    if (!opened && !showsQueue)
        return QueueListForm::placeholder;
    return empty ? QueueListForm::emptyText : QueueListForm::rows;
}

// Built once and handed out by reference. The order is the order of the menu, and a current mode
// that is not listed leaves the menu without a check mark.
const std::vector<PlaybackMode>& MenuBarPanelView::playEachModes() {
    static const std::vector<PlaybackMode> modes = {
        PlaybackMode::loops(1),       PlaybackMode::loops(2),       PlaybackMode::duration(30),
        PlaybackMode::duration(60),   PlaybackMode::duration(300),  PlaybackMode::duration(900),
        PlaybackMode::duration(1800), PlaybackMode::duration(3600),
    };
    return modes;
}

// These values can be held exactly as binary fractions, which suits the exact comparison
// speedItems uses for its check mark.
const std::vector<double>& MenuBarPanelView::speeds() {
    static const std::vector<double> values = {0.5, 0.75, 1.0, 1.25, 1.5};
    return values;
}

// Shuffle, repeat and play-each need a playlist, while speed needs something playing. The values
// are given by position, so they depend on the order of the fields in OptionState.
MenuBarPanelView::OptionState MenuBarPanelView::optionState() const {
    const bool single = !model->isPlaylist.get();
    return {single, single, single, !model->nowPlaying.get().has_value()};
}

std::vector<MenuElement> MenuBarPanelView::playEachItems() const {
    auto m = model;
    std::vector<MenuElement> rows;
    for (const auto& mode : playEachModes()) {
        auto row = declarative::menuButton(mode.label(), [m, mode] {
            // The model republishes the mode once the player manager has committed it.
            if (auto surface = m->surface.get())
                m->playerManager()->setPlaybackMode(mode, *surface);
        });
        // The check is a function and not a stored value, so it compares with the model's mode at
        // the time it is called.
        row.checked = [m, mode] { return m->playbackMode.get() == mode; };
        rows.push_back(std::move(row));
    }
    return {declarative::menuSection(panelText("Play Each Wallpaper"), std::move(rows))};
}

std::vector<MenuElement> MenuBarPanelView::speedItems() const {
    auto m = model;
    std::vector<MenuElement> rows;
    for (double value : speeds()) {
        auto row = declarative::menuButton(PlaybackSpeed::label(value), [m, value] { m->setSpeed(value); });
        row.checked = [m, value] { return m->speed.get() == value; };
        rows.push_back(std::move(row));
    }
    return {declarative::menuSection(panelText("Speed"), std::move(rows))};
}

// Several titles and disabled states are read from the model while the items are built, so the
// list describes that moment; the actions reach the model when they run.
std::vector<MenuElement> MenuBarPanelView::wallpaperActionsItems() const {
    auto m = model;
    auto closePanel = close;
    std::vector<MenuElement> items;
    if (m->canFavorite())
        items.push_back(declarative::menuButton(
            panelText(m->isFavorite.get() ? "Remove from Favorites" : "Add to Favorites"),
            [m] { m->toggleFavorite(); }));
    std::vector<MenuElement> playlists;
    // Without this disabled row, the submenu would open empty when there are no playlists.
    if (m->playlists.get().empty())
        playlists.push_back(declarative::menuButton(panelText("No Playlists"), {}).disabled());
    for (const auto& playlist : m->playlists.get()) {
        const auto id = playlist.id;
        // A playlist that already holds the wallpaper stays visible but disabled. The UUID as
        // identity keeps two playlists of the same name apart.
        playlists.push_back(declarative::menuButton(playlist.name, [m, id] { m->addNowPlaying(id); })
                                .disabled(m->isInPlaylist(playlist))
                                .id(id.uuidString()));
    }
    items.push_back(declarative::submenu(panelText("Add to Playlist"), std::move(playlists)));
    if (m->canUseOnLockScreen())
        items.push_back(declarative::menuButton(m->lockScreenActionTitle(), [m] { m->useOnLockScreen(); }));
    items.push_back(declarative::menuDivider());
    // The panel goes first, so the application comes up in front of a closed panel.
    items.push_back(declarative::menuButton(panelText("Show in Marivolt"), [m, closePanel] {
        if (closePanel)
            closePanel();
        m->showInMainApplication();
    }));
    // No surface is passed, so this is not limited to the current display; stopTitle words it for
    // all wallpapers when there are several. It is disabled once playback is stopped.
    items.push_back(declarative::menuButton(stopTitle(), [m] {
                        m->playerManager()->setPlaybackState(PlaybackState::stopped);
                    }).disabled(m->playbackState.get() == PlaybackState::stopped));
    items.push_back(declarative::menuDivider());
    items.push_back(declarative::menuButton(panelText("Remove from Library…"), [m, closePanel] {
        if (closePanel)
            closePanel();
        m->removeFromLibrary();
    }));
    return items;
}

std::vector<MenuElement> MenuBarPanelView::settingsItems() const {
    auto m = model;
    auto closePanel = close;
    std::vector<MenuElement> items;
    items.push_back(declarative::menuButton(panelText("Display Settings…"), [m, closePanel] {
        if (closePanel)
            closePanel();
        m->openDisplaySettings();
    }));
    items.push_back(declarative::menuDivider());
    // A disabled button with an empty action serves as a plain line of text in the menu.
    items.push_back(declarative::menuButton(m->performance.get(), {}).disabled());
    items.push_back(declarative::menuDivider());
    items.push_back(
        declarative::menuToggle(panelText("Run at Login"),
                                declarative::Binding<bool>([m] { return m->runsAtLogin.get(); },
                                                           [m](const bool&, const declarative::Transaction&) {
                                                               m->toggleRunsAtLogin();
                                                           })));
    items.push_back(declarative::menuDivider());
    // The callback is copied, as the item may be chosen after this view is gone, and an empty one
    // makes the item do nothing.
    auto quitAgent = quit;
    items.push_back(declarative::menuButton(panelText("Quit Marivolt Wallpaper"), [quitAgent] {
                        if (quitAgent)
                            quitAgent("menu_bar_panel");
                    }).keyboardShortcut("q"));
    return items;
}

} // namespace marivolt::wallpaper
