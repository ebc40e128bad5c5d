#pragma once

#include "Platform/foundation/Notification.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::ui {

class Panel;
class View;
class Window;

/// A transient window with an arrow pointing at a rectangle of a view, drawn on the popover
/// material. It closes on a click outside it (in any window of the application), on Escape, when
/// the application stops being active, and by close(). Closed by Escape or close() while it holds
/// the keys, it gives them back to the window it was shown from. Main thread only.
class Popover {
public:
    /// The edge of the anchor the popover shows at (its arrow on its opposite side).
    enum class Edge { top, leading, bottom, trailing };
    static constexpr double arrowLength = 10; // from the body to the tip
    static constexpr double arrowWidth = 20;  // at the body
    static constexpr double cornerRadius = 10;

    Popover();
    ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    /// What the popover shows, at `contentSize`.
    std::shared_ptr<View> contentView;
    graphics::Size contentSize{0, 0};
    /// After the popover closed, whatever closed it.
    std::function<void()> onClose;

    /// Shows the popover at `edge` of `anchor` (in `view`'s coordinates; `view` must be in a
    /// window). Showing again moves it.
    void show(const graphics::Rect& anchor, View& view, Edge edge);
    void close();
    bool isShown() const;
    std::shared_ptr<Panel> window() const { return window_; }
    /// Where the arrow's tip is, in screen coordinates.
    graphics::Point arrowTip() const { return tip_; }
    Edge edge() const { return edge_; }

private:
    // `giveKeysBack`: the window it was shown from takes the keys again if the popover held them.
    void finishClosing(bool giveKeysBack);

    std::shared_ptr<Panel> window_;
    std::weak_ptr<Window> owner_;
    std::uint64_t monitor_ = 0;
    foundation::NotificationObserverToken resign_;
    graphics::Point tip_{0, 0};
    Edge edge_ = Edge::bottom;
};

} // namespace platform::ui
