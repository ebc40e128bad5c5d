#pragma once

// Pointer shapes: the standard ones and the window-resize shapes, as Qt's cursors.

#include <optional>
#include <string_view>

class QCursor;

namespace platform::ui {

class Cursor {
public:
    enum class Shape {
        arrow,
        closedHand,
        openHand,
        pointingHand,
        resizeNorthSouth,         // Qt's vertical resize cursor
        resizeEastWest,           // Qt's horizontal resize cursor
        resizeNorthEastSouthWest, // Qt's rising diagonal resize cursor
        resizeNorthWestSouthEast, // Qt's falling diagonal resize cursor
    };

    explicit Cursor(Shape shape = Shape::arrow) : shape_(shape) {}
    static Cursor arrow() { return Cursor(Shape::arrow); }
    static Cursor closedHand() { return Cursor(Shape::closedHand); }
    static Cursor openHand() { return Cursor(Shape::openHand); }
    static Cursor pointingHand() { return Cursor(Shape::pointingHand); }

    /// The cursors the other platform offers only under private names: the four window-resize
    /// cursors, "_windowResizeNorthSouthCursor", "_windowResizeEastWestCursor",
    /// "_windowResizeNorthEastSouthWestCursor" and "_windowResizeNorthWestSouthEastCursor".
    /// None for every other name.
    static std::optional<Cursor> privateCursor(std::string_view name);

    Shape shape() const { return shape_; }
    QCursor qcursor() const;
    bool operator==(const Cursor&) const = default;

private:
    Shape shape_;
};

} // namespace platform::ui
