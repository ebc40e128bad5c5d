#pragma once

// Drags of a text payload inside one window of this process (a list row dragged onto another,
// carrying the row's identifier). The view that starts the drag feeds the pointer's moves and the
// release to the session; the session gives the drag to the innermost TextDropTargetView under
// the pointer: entered, exited when it leaves, and at the release perform followed by exited.
// One drag at a time; main thread only.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/View.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class Window;

/// A view that takes dropped text.
class TextDropTargetView : public View {
public:
    virtual void textDragEntered(const std::string& payload) { (void)payload; }
    virtual void textDragExited() {}
    /// True when the drop was taken.
    virtual bool performTextDrop(const std::string& payload) {
        (void)payload;
        return false;
    }
};

class TextDragSession {
public:
    /// Starts a drag of `payload` in `window` (ending one in progress without a drop).
    static void begin(Window& window, std::string payload);
    static bool isActive();
    /// The payload of the drag in progress.
    static std::optional<std::string> payload();
    /// The pointer moved to a point of the drag's window.
    static void moved(graphics::Point locationInWindow);
    /// The pointer was released there: the target under it gets the drop. True when taken.
    static bool dropped(graphics::Point locationInWindow);
    /// Ends the drag without a drop.
    static void cancel();
};

/// The innermost text drop target under a point of the window, or null.
TextDropTargetView* textDropTargetAt(const Window& window, graphics::Point locationInWindow);

} // namespace platform::ui
