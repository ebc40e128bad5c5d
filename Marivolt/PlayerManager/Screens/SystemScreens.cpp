/*
 * Converts the toolkit's screens into shared DisplayScreen values and connects them to the player
 * manager. Each call rebuilds the list but reuses the object from the previous call when nothing
 * about a screen changed. The manager receives the listing function itself, and the main-screen
 * callback goes through the same function, so both hand out the same objects.
 */
#include "Marivolt/PlayerManager/Screens/SystemScreens.hpp"

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <map>

namespace marivolt {

std::vector<ScreenRef> windowSystemScreens() {
    static std::map<const platform::ui::Screen*, ScreenRef> known;
    auto screens = platform::ui::Screen::screens();
    double primaryHeight = screens.empty() ? 0 : screens.front()->frame().size.height;
    std::vector<ScreenRef> result;
    std::map<const platform::ui::Screen*, ScreenRef> next;
    for (const auto& screen : screens) {
        auto frame = screen->frame();
        DisplayScreen value;
        value.uuid = screen->uuid();
        value.localizedName = screen->localizedName();
        value.x = frame.minX();
        // The toolkit measures y downwards from the top: with a 600-high primary, a 480-high
        // screen at the top has maxY 480 and gets y 120.
        value.y = primaryHeight - frame.maxY();
        value.width = frame.width();
        value.height = frame.height();
        auto found = known.find(screen.get());
        ScreenRef ref;
        // The map's key is only an address, which another screen could come to occupy, so every
        // field must match before the old object is reused.
        if (found != known.end() && found->second->uuid == value.uuid && found->second->x == value.x &&
            found->second->y == value.y && found->second->width == value.width &&
            found->second->height == value.height && found->second->localizedName == value.localizedName)
            ref = found->second;
        else
            ref = std::make_shared<const DisplayScreen>(value);
        next[screen.get()] = ref;
        result.push_back(ref);
    }
    // Replacing the map forgets screens that are gone.
    known = std::move(next);
    return result;
}

void installWindowSystemScreens() {
    PlayerManagerScreenEvents events;
    events.mainScreen = [] {
        auto main = platform::ui::Screen::main();
        auto screens = windowSystemScreens();
        for (const auto& screen : screens)
            if (main && screen->uuid == main->uuid())
                return screen;
        return ScreenRef();
    };
    if (platform::ui::Application::exists()) {
        events.parametersChanged = platform::ui::Application::shared().screenChanges().map(
            [](const platform::ui::ScreenChange&) { return platform::reactive::Void{}; });
    }
    PlayerManager::setSystemScreens(windowSystemScreens, std::move(events));
}

} // namespace marivolt
