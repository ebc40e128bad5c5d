#include "MarivoltWallpaper/Coordinator/DesktopPlayerAdapter.hpp"

#include "Platform/ui/Screen.hpp"

namespace marivolt::wallpaper {

PlayerFactory DesktopPlayerAdapter::factory(bool presentsWindow) {
    return factory(presentsWindow, MarivoltPlayer::Environment{});
}

PlayerFactory DesktopPlayerAdapter::factory(bool presentsWindow, MarivoltPlayer::Environment environment) {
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
    DisplayScreen result;
    if (screen) {
        result.localizedName = screen->localizedName;
        result.uuid = screen->uuid;
        result.frame = platform::graphics::Rect(screen->x, screen->y, screen->width, screen->height);
    }
    return result;
}

void DesktopPlayerAdapter::setPrimary(bool primary) {
    player_->isPrimary = primary;
    if (player_->playerView()) {
        player_->playerView()->setPrimary(primary);
    }
}

} // namespace marivolt::wallpaper
