/*
 * Builds desktop players for the coordinator and translates its screens into the toolkit's. The
 * factory resolves the screen, makes the player and wraps it in an adapter that shares its
 * ownership. A connected display is matched by UUID; otherwise the frame is computed from the
 * stored values.
 */
#include "MarivoltWallpaper/Coordinator/DesktopPlayerAdapter.hpp"

#include "Platform/ui/Screen.hpp"

namespace marivolt::wallpaper {

PlayerFactory DesktopPlayerAdapter::factory(bool presentsWindow) {
    return factory(presentsWindow, MarivoltPlayer::Environment{});
}

PlayerFactory DesktopPlayerAdapter::factory(bool presentsWindow, MarivoltPlayer::Environment environment) {
    // Captures by value, since the returned factory outlives this call.
    return [presentsWindow, environment](const ScreenRef& screen, const std::shared_ptr<PlayerModel>& model,
                                         bool isPrimary) -> std::shared_ptr<CoordinatedPlayer> {
        auto player =
            MarivoltPlayer::make(displayScreen(screen), model, isPrimary, presentsWindow, environment);
        return std::make_shared<DesktopPlayerAdapter>(std::move(player));
    };
}

DisplayScreen DesktopPlayerAdapter::displayScreen(const ScreenRef& screen) {
    if (screen && screen->uuid) {
        for (const auto& system : platform::ui::Screen::screens()) {
            if (system->uuid() == *screen->uuid) {
                return DisplayScreen::from(system);
            }
        }
    }
    // Not connected (any more): the values alone, flipped from the player manager's bottom-left
    // origin to the toolkit's top-left one.
    DisplayScreen result;
    // A null screen yields a default DisplayScreen.
    if (screen) {
        auto screens = platform::ui::Screen::screens();
        const double primaryHeight = screens.empty() ? 0 : screens.front()->frame().height();
        result.localizedName = screen->localizedName;
        result.uuid = screen->uuid;
        // With a primary height of 1080, a display at y 1080 and 900 high has maxY 1980, so its
        // top lands at -900, above the primary.
        result.frame = platform::graphics::Rect(screen->x, primaryHeight - screen->maxY(), screen->width,
                                                screen->height);
    }
    return result;
}

void DesktopPlayerAdapter::setPrimary(bool primary) {
    // Stored even without a view; an existing view is told as well.
    player_->isPrimary = primary;
    if (player_->playerView()) {
        player_->playerView()->setPrimary(primary);
    }
}

} // namespace marivolt::wallpaper
