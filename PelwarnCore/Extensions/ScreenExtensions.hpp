#pragma once

// Display identity and the menu bar's and Dock's geometry, over Platform/ui's screens. Nothing
// is cached: every call reads the current screens.
//
// Frames here are in Platform/ui's space (origin at the primary display's top-left corner, y
// growing downwards). The Dock is the bottom inset of the primary display's visible frame, the
// menu bar its top inset (on Linux: the desktop's top panel, which the work area leaves out).

#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/Screen.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelwarn {

using ScreenPtr = std::shared_ptr<platform::ui::Screen>;

// The menu bar's height, a constant (the menu-bar tests use their own 25-point threshold).
inline constexpr double menuBarHeight = 24;
// A top inset below this many points means the menu bar is hidden (auto-hiding), and a frame
// below the menu bar is this much shorter.
inline constexpr double menuBarGapThreshold = 25;

// The display's persistent identifier (the same in every process and on every start).
std::optional<platform::foundation::UUID> uuid(const platform::ui::Screen& screen);
std::uint32_t displayID(const platform::ui::Screen& screen);
// The refresh rate the display reports; none when it reports none (0) or is gone.
std::optional<double> refreshRate(const platform::ui::Screen& screen);
// Built in: a laptop's or device's own panel, by its connector (eDP, LVDS or DSI).
bool isBuiltIn(const platform::ui::Screen& screen);
bool isBuiltInConnector(std::string_view connectorName);
// Among the screens connected now.
bool isConnected(const platform::ui::Screen& screen);
// The screen when it is connected, else the main screen (which may be none).
ScreenPtr connectedOrMain(const ScreenPtr& screen);
bool hasMenuBar(const platform::ui::Screen& screen);
// The part of the frame below the menu bar: 25 points less at the top when the screen has a
// menu bar, else the whole frame.
platform::graphics::Rect frameBelowMenuBar(const platform::ui::Screen& screen);

// The first screen (the primary one, holding the menu bar); none without screens.
ScreenPtr primaryScreen();
ScreenPtr screenWithDisplayID(std::uint32_t displayID);
std::optional<double> dockHeight();
bool isDockHidden();
bool isMenuBarHidden();

// "Displays have separate Spaces": the standard defaults' "ScreensHaveSeparateSpaces", true when
// it is not set.
bool screensHaveSeparateSpaces();

// The same rules over given frames, the primary screen first.
struct ScreenFrames {
    platform::graphics::Rect frame;
    platform::graphics::Rect visibleFrame;
};
namespace menubar {
std::optional<double> dockHeight(std::span<const ScreenFrames> screens);
bool isMenuBarHidden(std::span<const ScreenFrames> screens);
bool hasMenuBar(std::span<const ScreenFrames> screens, std::size_t index, bool separateSpaces);
platform::graphics::Rect frameBelowMenuBar(std::span<const ScreenFrames> screens, std::size_t index,
                                           bool separateSpaces);
} // namespace menubar

} // namespace pelwarn
