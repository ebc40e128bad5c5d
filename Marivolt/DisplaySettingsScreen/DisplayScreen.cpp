/*
 * Turns the player manager's screens into self-contained display values, classifies them for
 * drawing and sorts them for the row. The overload without arguments fetches the screens and pairs
 * them with a window system lookup; the other does the conversion from what it is given, so it can
 * run without either source. Kind and order are worked out later from the stored values.
 */
#include "Marivolt/DisplaySettingsScreen/DisplayScreen.hpp"

#include "Marivolt/DisplaySettingsScreen/DisplaySettingsServices.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Platform/foundation/LocalizedText.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/ScreenKind.hpp"

#include <algorithm>

namespace marivolt::displaysettings {

DisplayScreen::SystemFactsLookup DisplayScreen::windowSystemFacts() {
    // The lookup captures nothing and reads the window system's screen list at each call, so it
    // can be kept while displays come and go.
    return [](const platform::foundation::UUID& id) {
        for (const auto& screen : platform::ui::Screen::screens())
            if (screen->uuid() == id)
                return SystemFacts{screen->displayID(), platform::ui::isBuiltIn(*screen)};
        return SystemFacts{};
    };
}

std::vector<DisplayScreen> DisplayScreen::connected(const std::vector<ScreenRef>& systemScreens,
                                                    const SystemFactsLookup& facts) {
    const auto screens = uniqueScreens(systemScreens);
    std::vector<DisplayScreen> out;
    // The list must not be empty past this point, because the main display is read from its front.
    if (screens.empty())
        return out;
    const auto names = displayNames(screens);
    // Main is the first screen left after uniqueScreens has dropped those without a UUID, which is
    // also why the UUID can be read here unchecked.
    const auto mainID = *screens.front()->uuid;
    for (const auto& screen : screens) {
        if (!screen->uuid)
            continue;
        DisplayScreen value;
        value.id = *screen->uuid;
        const auto named = names.find(value.id);
        value.name = named != names.end() ? named->second : screen->localizedName;
        value.frame = platform::graphics::Rect(screen->x, screen->y, screen->width, screen->height);
        value.isMain = value.id == mainID;
        // Without a display number the system cannot say, so the display is not built in.
        if (facts) {
            const auto known = facts(value.id);
            value.isBuiltIn = known.displayNumber.has_value() && known.isBuiltIn;
        }
        out.push_back(std::move(value));
    }
    return out;
}

std::vector<DisplayScreen> DisplayScreen::connected() {
    const auto manager = DisplaySettingsServices::manager();
    // Without a player manager the result is an empty list.
    return manager ? connected(manager->connectedScreens(), windowSystemFacts()) : std::vector<DisplayScreen>{};
}

DisplayScreen::DeviceKind DisplayScreen::deviceKind() const {
    // The flag outranks the name, so a built-in panel is a laptop whatever it is called. The name
    // tests serve displays for which the flag is not set.
    if (isBuiltIn)
        return DeviceKind::laptop;
    auto contains = [this](const char* words) {
        platform::foundation::LocalizedContainment match(words);
        return match(name);
    };
    if (contains("MacBook") || contains("Built-in"))
        return DeviceKind::laptop;
    if (contains("Pro Display XDR"))
        return DeviceKind::proDisplayXDR;
    if (contains("Studio Display"))
        return DeviceKind::studioDisplay;
    return DeviceKind::other;
}

// Takes the list by value and sorts that copy, so the caller's order is untouched. Two displays
// with left edge 0 and top edges at 900 and 1980 come out with the 1980 one first.
std::vector<DisplayScreen> DisplayScreen::sortedByPosition(std::vector<DisplayScreen> screens) {
    // The player manager's screen order is the rule; its screens carry the same frames.
    auto asScreen = [](const DisplayScreen& d) {
        // The qualified name is needed: unqualified, it would mean this struct and not the player
        // manager's type. Just the frame is carried over, so names and flags have no influence on
        // the order.
        marivolt::DisplayScreen s;
        s.x = d.frame.minX();
        s.y = d.frame.minY();
        s.width = d.frame.width();
        s.height = d.frame.height();
        return s;
    };
    std::stable_sort(screens.begin(), screens.end(), [&](const DisplayScreen& a, const DisplayScreen& b) {
        return screenOrderBefore(asScreen(a), asScreen(b));
    });
    return screens;
}

const char* toString(DisplayScreen::DeviceKind kind) {
    switch (kind) {
    case DisplayScreen::DeviceKind::laptop:
        return "laptop";
    case DisplayScreen::DeviceKind::proDisplayXDR:
        return "proDisplayXDR";
    case DisplayScreen::DeviceKind::studioDisplay:
        return "studioDisplay";
    case DisplayScreen::DeviceKind::other:
        // Leaves the switch for the shared return below, which also gives a value outside the
        // enumeration a name.
        break;
    }
    return "other";
}

} // namespace marivolt::displaysettings
