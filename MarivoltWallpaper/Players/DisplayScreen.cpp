/*
 * Copies a toolkit screen's properties into a plain value that also keeps the screen; a null
 * screen gives a default value.
 */
#include "MarivoltWallpaper/Players/DisplayScreen.hpp"

#include "Platform/ui/Screen.hpp"

namespace marivolt::wallpaper {

DisplayScreen DisplayScreen::from(const std::shared_ptr<platform::ui::Screen>& screen) {
    DisplayScreen result;
    if (!screen) {
        return result;
    }
    result.localizedName = screen->localizedName();
    result.uuid = screen->uuid();
    result.frame = screen->frame();
    // Zero means no number.
    if (screen->displayID() != 0) {
        result.displayID = screen->displayID();
    }
    result.screen = screen;
    return result;
}

} // namespace marivolt::wallpaper
