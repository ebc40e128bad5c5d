#include "Platform/ui/Window.hpp"

#include "Platform/ui/WindowSupport.hpp"
#include "Platform/ui/WindowSurface.hpp"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

// What the window system is told of a window: Qt's window flags from the style, level and key
// rules, and on X11 the window type, states and workspace, and whether a compositor runs.

namespace platform::ui {

using windowsupport::atom;

void Window::applyFlags() {
    bool visible = surface_->isVisible();
    const bool panel = (styleMask_ & (StyleMask::utilityWindow | StyleMask::nonactivatingPanel)) != 0 ||
                       dynamic_cast<const Panel*>(this) != nullptr;
    Qt::WindowFlags flags = panel ? Qt::Tool : Qt::Window;
    if (isSheet()) {
        // A sheet hangs from its parent's title bar: a dialog of the parent without a frame.
        flags = Qt::Dialog | Qt::FramelessWindowHint;
    } else if (!(styleMask_ & StyleMask::titled) || (styleMask_ & StyleMask::fullSizeContentView)) {
        // Decorations here cannot hold content: a window whose content reaches under the title
        // bar has no frame from the window system and draws its own title bar.
        flags |= Qt::FramelessWindowHint;
    }
    if (level_ > WindowLevel::normal) {
        flags |= Qt::WindowStaysOnTopHint;
    } else if (level_ <= WindowLevel::desktopIcon) {
        flags |= Qt::WindowStaysOnBottomHint;
    }
    if (ignoresMouse_) {
        flags |= Qt::WindowTransparentForInput;
    }
    if (!canBecomeKey()) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    appliedNativeHints_.clear(); // Qt writes the window's hints anew with its flags
    surface_->setWindowFlags(flags);
    surface_->setAttribute(Qt::WA_ShowWithoutActivating,
                           !canBecomeKey() || (styleMask_ & StyleMask::nonactivatingPanel));
    surface_->setAttribute(Qt::WA_TranslucentBackground, !opaque_);
    // An opaque window paints every pixel itself: no system background is filled first.
    surface_->setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
    surface_->setAcceptDrops(true);
    updateTitlebar();
    if (visible) {
        applyNativeHints();
        surface_->show();
    }
}

void Window::applyNativeHints() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) {
        return;
    }
    auto* c = x11->connection();
    auto id = xcb_window_t(surface_->winId());
    bool desktopLevel = level_ <= WindowLevel::desktopIcon;
    const char* type = desktopLevel                              ? "_NET_WM_WINDOW_TYPE_DESKTOP"
                       : (styleMask_ & StyleMask::utilityWindow) ? "_NET_WM_WINDOW_TYPE_UTILITY"
                                                                 : "_NET_WM_WINDOW_TYPE_NORMAL";
    xcb_atom_t typeAtom = atom(c, type);
    std::vector<xcb_atom_t> states;
    if (desktopLevel)
        states.push_back(atom(c, "_NET_WM_STATE_BELOW"));
    if (level_ > WindowLevel::normal)
        states.push_back(atom(c, "_NET_WM_STATE_ABOVE"));
    if (collectionBehavior_ & CollectionBehavior::canJoinAllSpaces || desktopLevel) {
        states.push_back(atom(c, "_NET_WM_STATE_STICKY"));
    }
    if (collectionBehavior_ & CollectionBehavior::ignoresCycle || desktopLevel) {
        states.push_back(atom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
        states.push_back(atom(c, "_NET_WM_STATE_SKIP_PAGER"));
    }
    const bool allDesktops = collectionBehavior_ & CollectionBehavior::canJoinAllSpaces || desktopLevel;
    std::vector<std::uint32_t> hints{id, typeAtom, allDesktops ? 1u : 0u};
    hints.insert(hints.end(), states.begin(), states.end());
    // Qt sets its own idea of the states as it maps a window or changes its flags: only a window
    // shown since the last call still says what it was told.
    if (surface_->isVisible() && hints == appliedNativeHints_) {
        return;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &typeAtom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.data());
    if (allDesktops) {
        std::uint32_t all = 0xFFFFFFFF;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
                            1, &all);
    }
    xcb_flush(c);
    appliedNativeHints_ = std::move(hints);
}

void Window::flushNativeRequests() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (auto* c = x11 ? x11->connection() : nullptr) {
        xcb_flush(c);
    }
}

bool Window::compositorAppliesOpacity() {
    // Asked of the server once: a compositing manager that starts later is not noticed.
    static const bool applies = [] {
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) {
            return false;
        }
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        auto* c = x11 ? x11->connection() : nullptr;
        if (!c) {
            return false;
        }
        // A compositing manager owns the selection _NET_WM_CM_S<screen> of the screen it composites.
        auto selection = atom(c, "_NET_WM_CM_S0");
        auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }();
    return applies;
}

} // namespace platform::ui
