/*
 * Builds the menu as plain values from a configuration, the wallpaper path and the screens
 * connected now. The "Play On" rows come first, then the Lock Screen entry, whose form depends on
 * how many displays are not excluded. `hasChoices()` consults the same sources without building
 * any rows.
 */
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"

#include "Marivolt/PlaybackControls/PlaybackServices.hpp"

#include <algorithm>

namespace marivolt {

using platform::declarative::MenuElement;
namespace ui = platform::declarative;

namespace {

std::string tr(const char* text) {
    return platform::declarative::LocalizedStringKey(text).resolve();
}

} // namespace

std::vector<SurfaceID> PlayOnMenuItems::playTargets(const PlayerManager& manager, ActiveWallpaperPath path) {
    return PlaybackServices::playTargets(manager.configuration.get(), manager.connectedDisplayIDs(), path);
}

// Two play targets settle the answer; otherwise it depends on what the configuration offers for
// lock screens, and only while those are allowed.
bool PlayOnMenuItems::hasChoices() {
    const auto path = PlaybackServices::activeWallpaperPath();
    const auto manager = PlaybackServices::manager();
    if (playTargets(*manager, path).size() > 1)
        return true;
    if (!PlaybackServices::lockScreensAllowed(path))
        return false;
    const auto [offersAllDisplays, candidates] =
        manager->configuration.get().surfaceSummary(manager->connectedDisplayIDs(), std::nullopt);
    return offersAllDisplays || !candidates.empty();
}

std::vector<MenuElement> PlayOnMenuItems::elements() const {
    return elements(PlaybackServices::manager()->configuration.get(),
                    PlaybackServices::activeWallpaperPath());
}

std::vector<MenuElement> PlayOnMenuItems::elements(const PlayerConfiguration& configuration,
                                                   ActiveWallpaperPath path) const {
    const auto manager = PlaybackServices::manager();
    const auto screens = manager->connectedScreens();
    std::vector<UUID> displays;
    displays.reserve(screens.size());
    for (const auto& screen : screens)
        displays.push_back(*screen->uuid);

    std::vector<MenuElement> out;
    const auto targets = PlaybackServices::playTargets(configuration, displays, path);
    // A single target leaves nothing to choose, so the section is left out.
    if (targets.size() >= 2) {
        std::vector<MenuElement> rows;
        for (const auto& target : targets) {
            // Copied into the row, because the menu elements can outlive this value.
            auto action = play;
            rows.push_back(ui::menuButton(manager->surfaceName(target).title, [action, target] {
                               if (action)
                                   action(target);
                           }).id(target.stringValue()));
        }
        out.push_back(ui::menuSection(tr("Play On"), std::move(rows)));
    }

    if (!PlaybackServices::lockScreensAllowed(path))
        return out;
    // Excluded displays don't count when choosing between a plain button and a submenu, though the
    // summary below still receives every connected display.
    std::vector<UUID> enabled;
    std::copy_if(displays.begin(), displays.end(), std::back_inserter(enabled),
                 [&](const UUID& display) { return !configuration.isExcluded(display); });
    if (enabled.empty())
        return out;
    const auto [offersAllDisplays, candidates] = configuration.surfaceSummary(displays, std::nullopt);
    auto useOn = useOnLockScreen;
    // Makes the callback for one row; `std::nullopt` stands for all displays. An empty
    // `useOnLockScreen` makes the row do nothing.
    auto lockScreenAction = [useOn](std::optional<UUID> display) {
        return [useOn, display] {
            if (useOn)
                useOn(display);
        };
    };
    // With one display in use, "All Displays" would add nothing, so a plain button takes the
    // submenu's place, and it appears only if there is a candidate.
    if (enabled.size() == 1) {
        if (!candidates.empty())
            out.push_back(ui::menuButton(tr("Use on Lock Screen"), lockScreenAction(candidates.front()))
                              .id(candidates.front().uuidString()));
        return out;
    }
    if (!offersAllDisplays && candidates.empty())
        return out;
    std::vector<MenuElement> rows;
    // With all displays on offer and two candidates, the submenu holds four elements: "All
    // Displays", a divider and two display rows. The divider is skipped when no row would follow
    // it.
    if (offersAllDisplays) {
        rows.push_back(ui::menuButton(tr("All Displays"), lockScreenAction(std::nullopt)));
        if (!candidates.empty())
            rows.push_back(ui::menuDivider());
    }
    const auto names = displayNames(screens);
    for (const auto& display : candidates) {
        auto name = names.find(display);
        // A display without a known name still gets a row, under the generic title.
        rows.push_back(
            ui::menuButton(name != names.end() ? name->second : tr("Display"), lockScreenAction(display))
                .id(display.uuidString()));
    }
    out.push_back(ui::submenu(tr("Use on Lock Screen"), std::move(rows)));
    return out;
}

} // namespace marivolt
