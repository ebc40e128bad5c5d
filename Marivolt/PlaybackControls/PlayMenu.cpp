/*
 * Counts the play targets from three pieces of view state and gives the menu a primary action when
 * there is at most one. The state is seeded from `PlaybackServices` in the constructor and kept
 * current by subscriptions made on appearance and dropped on disappearance.
 */
#include "Marivolt/PlaybackControls/PlayMenu.hpp"

#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Platform/core/MainExecutor.hpp"

namespace marivolt {

using namespace platform::declarative;

PlayMenu::PlayMenu(std::function<void()> p, std::function<std::vector<MenuElement>()> i,
                   std::function<AnyView()> l)
    : play(std::move(p)), items(std::move(i)), label(std::move(l)),
      activeWallpaperPath(PlaybackServices::activeWallpaperPath(), "activeWallpaperPath"),
      configuration(PlaybackServices::manager()->configuration.get(), "configuration"),
      displays(PlaybackServices::manager()->connectedDisplayIDs(), "displays") {}

AnyView PlayMenu::body() const {
    const auto targets =
        PlaybackServices::playTargets(configuration.get(), displays.get(), activeWallpaperPath.get());
    Menu menu(label ? label() : AnyView(EmptyView()), items ? items() : std::vector<MenuElement>{});
    // No target at all also counts as playing at once. An empty `play` is replaced by a function
    // that does nothing, so the menu still gets a callable action.
    if (targets.size() <= 1)
        menu.primaryAction = play ? play : [] {};
    menu.borderless = borderless;

    auto subs = subscriptions.object();
    auto path = activeWallpaperPath;
    auto config = configuration;
    auto shownDisplays = displays;
    return AnyView(menu)
        .onAppear([subs, path, config, shownDisplays] {
            subs->list.clear();
            const auto manager = PlaybackServices::manager();
            mirrorInto(manager->configuration.publisher(), config, subs->list);
            // Weak, so the subscription, which this view's storage owns, doesn't keep the manager
            // alive.
            std::weak_ptr<PlayerManager> weak = manager;
            // The arrangement serves only as a signal; the displays are read again from the
            // manager.
            subs->list.push_back(
                manager->current.publisher().sink([weak, shownDisplays](const PlayerArrangement&) {
                    if (auto m = weak.lock()) {
                        auto ids = m->connectedDisplayIDs();
                        if (ids != shownDisplays.get())
                            shownDisplays.set(std::move(ids));
                    }
                }));
            // Moved to the main executor first, so the view state is written there.
            mirrorInto(PlaybackServices::settings().activeWallpaperPath().publisher(true).receiveOn(
                           platform::core::MainExecutor::shared()),
                       path, subs->list);
        })
        .onDisappear([subs] { subs->list.clear(); });
}

} // namespace marivolt
