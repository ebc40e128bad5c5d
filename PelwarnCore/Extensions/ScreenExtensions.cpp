/*
 * Answers questions about the connected screens, the menu bar and the dock. Functions that take a
 * screen or nothing read the live screen list on each call. The menu bar and dock ones reduce it
 * to frames and leave the decision to the menubar functions, which work on the given frames alone.
 * There the first entry is the primary screen, so list order matters throughout.
 */
#include "PelwarnCore/Extensions/ScreenExtensions.hpp"

#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/ScreenRefreshRate.hpp"

namespace pelwarn {

using platform::graphics::Rect;
using platform::ui::Screen;

namespace {

// Keeps the order of the list, so an index found by indexOf also selects the matching frames.
std::vector<ScreenFrames> currentFrames(const std::vector<ScreenPtr>& screens) {
    std::vector<ScreenFrames> frames;
    frames.reserve(screens.size());
    for (const auto& screen : screens) {
        frames.push_back({screen->frame(), screen->visibleFrame()});
    }
    return frames;
}

// Compares addresses, not display IDs. An absent screen gives the list's size, which
// menubar::hasMenuBar takes as not connected.
std::size_t indexOf(const std::vector<ScreenPtr>& screens, const Screen& screen) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].get() == &screen) {
            return i;
        }
    }
    return screens.size();
}

} // namespace

std::optional<platform::foundation::UUID> uuid(const Screen& screen) {
    return screen.uuid();
}

std::uint32_t displayID(const Screen& screen) {
    return screen.displayID();
}

std::optional<double> refreshRate(const Screen& screen) {
    return platform::ui::reportedRefreshRate(screen);
}

bool isBuiltInConnector(std::string_view name) {
    // Matches the start of the name with case respected: "eDP-1" is built in, "DP-1" is not. A
    // name shorter than the prefix simply compares unequal.
    for (std::string_view prefix : {"eDP", "LVDS", "DSI"}) {
        if (name.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

bool isBuiltIn(const Screen& screen) {
    return isBuiltInConnector(screen.localizedName());
}

bool isConnected(const Screen& screen) {
    for (const auto& connected : Screen::screens()) {
        if (connected.get() == &screen) {
            return true;
        }
    }
    return false;
}

ScreenPtr connectedOrMain(const ScreenPtr& screen) {
    if (screen && isConnected(*screen)) {
        return screen;
    }
    return Screen::main();
}

bool screensHaveSeparateSpaces() {
    auto& defaults = platform::foundation::UserDefaults::standard();
    // An unset preference counts as true, so its presence is checked before its value is read.
    if (!defaults.object("ScreensHaveSeparateSpaces")) {
        return true;
    }
    return defaults.boolean("ScreensHaveSeparateSpaces");
}

bool hasMenuBar(const Screen& screen) {
    // The frames and the index must come from the same list, or the index could point at another
    // screen's frames.
    auto screens = Screen::screens();
    auto frames = currentFrames(screens);
    return menubar::hasMenuBar(frames, indexOf(screens, screen), screensHaveSeparateSpaces());
}

Rect frameBelowMenuBar(const Screen& screen) {
    if (!hasMenuBar(screen)) {
        return screen.frame();
    }
    Rect frame = screen.frame();
    // With y growing downwards, the top edge moves down and the height shrinks by the same amount,
    // so the bottom edge stays put.
    return Rect(frame.origin.x, frame.origin.y + menuBarGapThreshold, frame.size.width,
                frame.size.height - menuBarGapThreshold);
}

ScreenPtr primaryScreen() {
    auto screens = Screen::screens();
    return screens.empty() ? nullptr : screens.front();
}

ScreenPtr screenWithDisplayID(std::uint32_t id) {
    for (const auto& screen : Screen::screens()) {
        if (screen->displayID() == id) {
            return screen;
        }
    }
    return nullptr;
}

std::optional<double> dockHeight() {
    auto frames = currentFrames(Screen::screens());
    return menubar::dockHeight(frames);
}

// Also true when no screen is connected, whereas isMenuBarHidden is false then.
bool isDockHidden() {
    return !dockHeight().has_value();
}

bool isMenuBarHidden() {
    auto frames = currentFrames(Screen::screens());
    return menubar::isMenuBarHidden(frames);
}

namespace menubar {

std::optional<double> dockHeight(std::span<const ScreenFrames> screens) {
    if (screens.empty()) {
        return std::nullopt;
    }
    // The bottom inset: in a space whose y grows downwards, how far the visible frame's bottom
    // edge stands above the frame's.
    const auto& primary = screens.front();
    // For a frame at y = 0 of height 1080 and a visible frame at y = 25 of height 985, the inset
    // is 1080 - 1010 = 70.
    const double inset = (primary.frame.origin.y + primary.frame.size.height) -
                         (primary.visibleFrame.origin.y + primary.visibleFrame.size.height);
    if (inset == 0) {
        return std::nullopt;
    }
    return inset;
}

bool isMenuBarHidden(std::span<const ScreenFrames> screens) {
    if (screens.empty()) {
        return false;
    }
    const auto& primary = screens.front();
    const double dock = dockHeight(screens).value_or(0);
    // What remains of the height difference after the dock's share: in the same example 1080 - 985
    // - 70 = 25.
    const double topInset = primary.frame.size.height - primary.visibleFrame.size.height - dock;
    return topInset < menuBarGapThreshold;
}

bool hasMenuBar(std::span<const ScreenFrames> screens, std::size_t index, bool separateSpaces) {
    // The primary screen decides for all: when its bar is hidden, no other screen has one.
    if (isMenuBarHidden(screens)) {
        return false;
    }
    // Must come before the test for index 0, which would otherwise report a menu bar for an empty
    // list.
    if (index >= screens.size()) {
        return false; // a screen that is not connected shows no menu bar
    }
    if (index == 0) {
        return true;
    }
    return separateSpaces;
}

Rect frameBelowMenuBar(std::span<const ScreenFrames> screens, std::size_t index, bool separateSpaces) {
    // An index past the end gives the zero rectangle, returned as it is because hasMenuBar is
    // false for it.
    const Rect frame = index < screens.size() ? screens[index].frame : Rect::zero();
    if (!hasMenuBar(screens, index, separateSpaces)) {
        return frame;
    }
    return Rect(frame.origin.x, frame.origin.y + menuBarGapThreshold, frame.size.width,
                frame.size.height - menuBarGapThreshold);
}

} // namespace menubar

} // namespace pelwarn
