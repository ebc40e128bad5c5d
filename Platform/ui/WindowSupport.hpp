#pragma once

// What the source files of Window share and nobody outside them uses: the damage a window
// collects between redraws and small helpers. Not installed for other modules.

#include "Platform/ui/Window.hpp"

#include <QRegion>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform::ui {

/// What changed since the window last redrew.
struct Window::Damage {
    QRegion region;
    bool full = true;
    std::uint64_t round = 1; // layers note the round their old rectangle was taken in
    std::vector<std::weak_ptr<Layer>> changed;
    /// Layers running layer animations, with the rectangle they covered at the last redraw.
    std::vector<std::pair<std::weak_ptr<Layer>, graphics::Rect>> animating;
};

namespace windowsupport {

/// The offscreen platform has no stacking order and says so on every raise() and lower().
bool platformStacks();
/// The offscreen platform shows nothing: its backing store is read only by screenshots.
bool platformIsOffscreen();
/// The default clock's time in seconds, for event timestamps.
double nowSeconds();
/// `visit` for `view` and every view beneath it, parents first.
void forEachView(View& view, const std::function<void(View&)>& visit);
/// Every live window, for the notification objects and native windows that name them.
std::vector<Window*>& liveWindows();
/// The X11 atom of `name` (XCB_ATOM_NONE when the server does not answer).
xcb_atom_t atom(xcb_connection_t* c, const char* name);

} // namespace windowsupport

} // namespace platform::ui
