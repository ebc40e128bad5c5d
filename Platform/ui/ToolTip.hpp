#pragma once

// Tooltips: when the pointer rests on a view with a help text (its accessibility element's
// `help`, or an enclosing view's) for the platform's delay, the text shows in a small window
// just below the pointer. It goes when the pointer leaves that view or the window, on a press,
// a key or a scroll, and after a press it stays away until the pointer has left the view.

#include "Platform/core/WorkHandle.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/Event.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace platform::ui {

class View;
class Window;

/// The help text shown for `view`: its element's, else the nearest enclosing view's (empty:
/// none).
std::string toolTipText(const View& view);

class ToolTips {
public:
    /// The process's (main thread only).
    static ToolTips& shared();

    /// How long the pointer rests before a tip shows: the style's wake-up delay (700 ms by
    /// default), read when the first tip is asked for, unless set.
    std::chrono::milliseconds delay() const;
    void setDelay(std::chrono::milliseconds delay);

    /// The window showing the tip now, and its text (none and empty while none shows).
    std::shared_ptr<Window> tipWindow() const;
    std::string shownText() const;
    void hide();

    /// Every event a window dispatches passes here first (Window calls it).
    void observe(Window& window, const Event& event);
    /// The window is closing: its tip goes.
    void windowClosing(Window& window);

private:
    ToolTips() = default;
    void show();
    Window* window_ = nullptr;     // where the pointer is
    const View* source_ = nullptr; // the view whose text is pending or shown
    std::weak_ptr<View> sourceAlive_;
    std::string text_;
    graphics::Point location_;         // the pointer, in the window
    const View* suppressed_ = nullptr; // pressed: no tip until the pointer leaves it
    core::WorkHandle pending_;
    std::shared_ptr<Window> tip_;
    std::chrono::milliseconds delay_{-1};
};

} // namespace platform::ui
