/*
 * Draws the transport row and turns its clicks into calls on the shared player manager. A click on
 * a playback control does not touch the view state: the manager publishes the outcome, and the
 * subscriptions made in body's onAppear copy it into the state from which the buttons and the menu
 * are rebuilt. The configuration decides canSkip, which governs the two skip buttons, while the
 * number of play targets decides their wording and the shape of the menu.
 */
#include "Marivolt/PlaybackControls/PlayerControls.hpp"

#include "Marivolt/PlaybackControls/HUDBarItem.hpp"
#include "Marivolt/PlaybackControls/HUDBarStyleModifier.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <tuple>

namespace marivolt {

using namespace platform::declarative;

namespace {

// Looks the key up at the time of the call, for the menu rows and labels here that are built from
// plain strings.
std::string tr(const char* text) {
    return LocalizedStringKey(text).resolve();
}

AnyView skipIcon(const char* name) {
    return AnyView(Image::systemName(name))
        .environment<SymbolRenderingModeKey>(SymbolRenderingMode::hierarchical)
        .font(Font::system(14))
        .frame(30, std::nullopt)
        .frame(FlexibleFrame{.maxHeight = infinity});
}

// A queue of two or more items plays on the surface.
std::optional<PlayerQueue> skippableQueue(const PlayerConfiguration& configuration,
                                          const SurfaceID& surface) {
    // A queue of one item counts as no queue, since a skip would have no other item to go to and
    // shuffling would change nothing.
    auto queue = configuration.queue(surface);
    if (!queue || queue->items.size() < 2)
        return std::nullopt;
    return queue;
}

// The getter returns the value captured when the menu was built, and the setter sends the new one
// to the manager. The check mark therefore follows once the manager's configuration comes back and
// the menu is rebuilt.
MenuElement shuffleToggle(const SurfaceID& surface, const PlayerQueue& queue) {
    const bool shuffled = queue.isShuffled;
    return menuToggle(
        tr("Shuffle"),
        Binding<bool>::make([shuffled] { return shuffled; },
                            [surface](bool on) { PlaybackServices::manager()->setShuffled(on, surface); }));
}

// A submenu of checkable rows, one per offered mode, the queue's own checked.
MenuElement playEachPicker(const SurfaceID& surface, const PlayerQueue& queue) {
    std::vector<MenuElement> rows;
    // Copied out so the rows' closures own what they compare and don't refer to the queue, which
    // may be gone when the menu opens. A mode that is not among the presets leaves every row
    // unchecked.
    const auto current = queue.playbackMode;
    for (const auto& mode : PlaybackMode::presets()) {
        auto row = menuButton(
            mode.label(), [mode, surface] { PlaybackServices::manager()->setPlaybackMode(mode, surface); });
        row.checked = [mode, current] { return mode == current; };
        rows.push_back(std::move(row));
    }
    return submenu(tr("Play Each Item"), std::move(rows));
}

} // namespace

// Both values are read at once so that the first drawing already has play targets. playbackState
// and canSkip stay at stopped and false until the subscriptions deliver, so until then the row
// offers "Play all wallpapers" with dimmed skip buttons.
PlayerControls::PlayerControls()
    : configuration(PlaybackServices::manager()->configuration.get(), "configuration"),
      activeWallpaperPath(PlaybackServices::activeWallpaperPath(), "activeWallpaperPath") {}

// Configuration and path come from the view state, but the display list is asked of the manager on
// each call and is not mirrored.
std::vector<SurfaceID> PlayerControls::playTargets() const {
    return PlaybackServices::playTargets(
        configuration.get(), PlaybackServices::manager()->connectedDisplayIDs(), activeWallpaperPath.get());
}

std::string PlayerControls::playbackLabel(PlaybackState state) {
    switch (state) {
    case PlaybackState::playing:
        return tr("Pause all wallpapers");
    case PlaybackState::paused:
        return tr("Resume all wallpapers");
    // Leaves the switch for the shared return below, which also gives any value outside the listed
    // cases a label.
    case PlaybackState::stopped:
        break;
    }
    return tr("Play all wallpapers");
}

// Static because the subscription in body calls it with a configuration that may not have reached
// the row's state yet. The targets are taken from the manager and the stored path; just the queues
// are looked up in the configuration passed in. One match is enough, and no targets gives false.
bool PlayerControls::canSkipIn(const PlayerConfiguration& configuration) {
    const auto targets =
        PlayOnMenuItems::playTargets(*PlaybackServices::manager(), PlaybackServices::activeWallpaperPath());
    for (const auto& target : targets) {
        if (skippableQueue(configuration, target))
            return true;
    }
    return false;
}

std::vector<MenuElement> PlayerControls::actionsMenu() const {
    const auto manager = PlaybackServices::manager();
    std::vector<MenuElement> out;
    out.push_back(menuButton(tr("Stop playback"), [] {
                      PlaybackServices::manager()->setPlaybackState(PlaybackState::stopped);
                  }).disabled(playbackState.get() == PlaybackState::stopped));
    const auto& c = configuration.get();
    const auto targets = playTargets();
    // With several targets, those with a skippable queue get a submenu. For example, three targets
    // with queues of 5 items, 1 item and none give a single submenu, for the first. The surface's
    // string is the submenu's identity, so it stays the same entry when its neighbours come and
    // go.
    if (targets.size() >= 2) {
        out.push_back(menuDivider());
        for (const auto& target : targets) {
            const auto queue = skippableQueue(c, target);
            if (!queue)
                continue;
            out.push_back(
                submenu(manager->surfaceName(target).shortTitle,
                        {menuButton(tr("Previous"),
                                    [target] { PlaybackServices::manager()->skipItem(target, false); }),
                         menuButton(tr("Next"),
                                    [target] { PlaybackServices::manager()->skipItem(target, true); }),
                         shuffleToggle(target, *queue), playEachPicker(target, *queue)})
                    .id(target.stringValue()));
        }
    } else if (targets.size() == 1) {
        // With one target the row's own buttons already skip it, so shuffle and the play-each
        // choice stand directly in the menu without Previous and Next. With no target the menu
        // ends after "Stop playback".
        if (const auto surface = manager->activeSurface(c, std::nullopt)) {
            if (const auto queue = skippableQueue(c, *surface)) {
                out.push_back(menuDivider());
                out.push_back(shuffleToggle(*surface, *queue).id(surface->stringValue()));
                out.push_back(playEachPicker(*surface, *queue).id(surface->stringValue()));
            }
        }
    }
    return out;
}

AnyView PlayerControls::body() const {
    // These two are independent: canSkip dims and disables the skip buttons, whereas the target
    // count just picks the plural or the single help text.
    const bool skippable = canSkip.get();
    const bool several = playTargets().size() >= 2;
    const auto label = playbackLabel(playbackState.get());

    // The skip runs over the targets of the moment it is clicked.
    auto config = configuration;
    auto path = activeWallpaperPath;
    // The outer call fixes the direction while the row is being built; the closure it returns runs
    // on the click and reads configuration, displays and path then.
    auto skipAll = [config, path](bool forward) {
        return [config, path, forward] {
            const auto manager = PlaybackServices::manager();
            manager->skipItemOnEach(
                PlaybackServices::playTargets(config.get(), manager->connectedDisplayIDs(), path.get()),
                forward);
        };
    };
    // Capturing by reference is fine here because the helper is called before body returns; the
    // action it hands to the button holds its own copies. An unavailable skip keeps its place at
    // 0.4 opacity and takes no clicks, so the row doesn't shift.
    auto skipItem = [&](const char* icon, bool forward, const char* several_, const char* single) {
        return help(AnyView(HUDBarButtonItem(skipIcon(icon), false, skipAll(forward))),
                    LocalizedStringKey(several ? several_ : single))
            .opacity(skippable ? 1.0 : 0.4)
            .allowsHitTesting(skippable);
    };

    // The symbol's name is its element's identifier, so tests and tools can tell the two apart.
    const std::string symbol = playbackState.get() == PlaybackState::playing ? "pause.fill" : "play.fill";
    const auto playIcon = contentTransition(
        accessibilityIdentifier(AnyView(Image::systemName(symbol)).font(Font::system(24, 500)), symbol),
        ContentTransition::symbolReplace(1.5));
    // The label is verbatim because playbackLabel has already localized it; a second lookup would
    // treat the translated text as a key.
    auto play = accessibilityLabel(
        help(AnyView(HUDBarItem(
                 playIcon.frame(36, std::nullopt).frame(FlexibleFrame{.maxHeight = infinity}), false,
                 [] { PlaybackServices::manager()->togglePlayback(); }, false)),
             LocalizedStringKey::verbatim(label)),
        LocalizedStringKey::verbatim(label));

    auto actionsLabel = AnyView(Image::systemName("ellipsis"))
                            .font(Font::system(14, 600))
                            .frame(28, std::nullopt)
                            .frame(FlexibleFrame{.maxHeight = infinity});
    Menu menu(actionsLabel, actionsMenu());
    menu.borderless = true;
    auto hovered = isActionsHovered;
    auto actions = accessibilityLabel(
        help(onHover(AnyView(menu)
                         .fixedSize(true, false)
                         .modifier(HUDBarStyleModifier(isActionsHovered.get(), false, false, false)),
                     [hovered](bool inside) {
                         // Writes on a real change alone, so repeated hover reports of the same
                         // value cause no redraw.
                         if (hovered.get() != inside)
                             hovered.set(inside);
                     }),
             LocalizedStringKey("More playback actions")),
        LocalizedStringKey("More playback actions"));

    // The appear and disappear closures run after body has returned, so they hold copies of the
    // state handles and of the shared subscription list, not this.
    auto subs = subscriptions.object();
    auto state = playbackState;
    auto skip = canSkip;
    auto surface = selectedSurface;
    auto display = selectedDisplay;
    return HStack(VerticalAlignment::center, 0,
                  {skipItem("backward.fill", false, "Previous on every surface", "Previous playlist item"),
                   play,
                   skipItem("forward.fill", true, "Next on every surface", "Skip to next playlist item"),
                   actions})
        .padding(EdgeInsets{0, 0, 0, 5})
        .onAppear([subs, state, skip, config, surface, path, display] {
            // Starts from an empty list, so that appearing again doesn't add a second set of
            // subscriptions to the first.
            subs->list.clear();
            const auto manager = PlaybackServices::manager();
            auto& main = platform::core::MainExecutor::shared();
            mirrorInto(manager->configuration.publisher().map(
                           [](const PlayerConfiguration& c) { return c.playbackState; }),
                       state, subs->list);
            // canSkipIn uses the configuration alone; the two selections are combined in so that a
            // change of either works the answer out again. The hop to the main executor comes
            // before map, so the rule, which reads the manager and the settings, runs there too.
            mirrorInto(platform::reactive::combineLatest(manager->configuration.publisher(),
                                                         manager->selectedSurface.publisher(),
                                                         manager->selectedPlayerID.publisher())
                           .receiveOn(main)
                           .map([](const std::tuple<PlayerConfiguration, std::optional<SurfaceID>,
                                                    std::optional<UUID>>& latest) {
                               return canSkipIn(std::get<0>(latest));
                           }),
                       skip, subs->list);
            mirrorInto(manager->selectedPlayerID.publisher(), display, subs->list);
            mirrorInto(manager->configuration.publisher(), config, subs->list);
            mirrorInto(manager->selectedSurface.publisher(), surface, subs->list);
            // Stored settings are delivered through the main executor as well, before they reach
            // the view state.
            mirrorInto(PlaybackServices::settings().activeWallpaperPath().publisher(true).receiveOn(main),
                       path, subs->list);
        })
        .onDisappear([subs] { subs->list.clear(); });
}

} // namespace marivolt
