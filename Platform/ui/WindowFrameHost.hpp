#pragma once

// What the frame a window draws itself (Titlebar.hpp) asks of its window. The window hands the
// frame view an object of this kind, so the title bar knows nothing of the window's own type.

#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <memory>

class QWidget;

namespace platform::ui {

class View;

/// The buttons of a title bar the window draws itself, at its leading edge in this order.
enum class WindowButton { close, miniaturize, zoom };

class WindowFrameHost {
public:
    virtual ~WindowFrameHost() = default;

    /// The window's frame in screen points, and a move that keeps its size.
    virtual graphics::Rect frame() const = 0;
    virtual void moveTo(graphics::Rect frame) = 0;
    /// A resize the user makes from the frame's edges (asked of the window's delegate).
    virtual void setFrameByUser(graphics::Rect frame) = 0;
    /// The smallest size the window takes (its frame and content minimums together).
    virtual graphics::Size minimumSize() const = 0;

    virtual void close() = 0;
    virtual void miniaturize() = 0;
    virtual void zoom() = 0;
    virtual bool isZoomed() const = 0;

    /// Moving and resizing through the window manager; false where it does not answer.
    virtual bool startSystemMove() = 0;
    virtual bool startSystemResize(std::uint32_t edges) = 0;

    /// The window buttons moved (their layout or the bar's height changed).
    virtual void windowButtonsMoved() = 0;

    /// The view that gets the drags and the release of the press in progress.
    virtual void holdMouse(const std::shared_ptr<View>& view) = 0;
    /// Whether the press in progress started on a view that lets it move the window (neither it
    /// nor a view around it acts on the press itself).
    virtual bool pressMayMoveWindow() const = 0;
    /// The Qt widget the window draws into (for the pointer's shape).
    virtual QWidget* surface() const = 0;
};

} // namespace platform::ui
