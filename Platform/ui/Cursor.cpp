/*
 * Maps names to cursor shapes and shapes to Qt's cursors. A Cursor holds just its Shape, and a
 * QCursor is built anew on each qcursor() call.
 */
#include "Platform/ui/Cursor.hpp"

#include <QCursor>

namespace platform::ui {

// Names are compared exactly, case and leading underscore included; one that does not match gives
// nullopt, not an arrow.
std::optional<Cursor> Cursor::privateCursor(std::string_view name) {
    if (name == "_windowResizeNorthSouthCursor") {
        return Cursor(Shape::resizeNorthSouth);
    }
    if (name == "_windowResizeEastWestCursor") {
        return Cursor(Shape::resizeEastWest);
    }
    if (name == "_windowResizeNorthEastSouthWestCursor") {
        return Cursor(Shape::resizeNorthEastSouthWest);
    }
    if (name == "_windowResizeNorthWestSouthEastCursor") {
        return Cursor(Shape::resizeNorthWestSouthEast);
    }
    return std::nullopt;
}

QCursor Cursor::qcursor() const {
    switch (shape_) {
    case Shape::arrow:
        return QCursor(Qt::ArrowCursor);
    case Shape::closedHand:
        return QCursor(Qt::ClosedHandCursor);
    case Shape::openHand:
        return QCursor(Qt::OpenHandCursor);
    case Shape::pointingHand:
        return QCursor(Qt::PointingHandCursor);
    case Shape::resizeNorthSouth:
        return QCursor(Qt::SizeVerCursor);
    case Shape::resizeEastWest:
        return QCursor(Qt::SizeHorCursor);
    case Shape::resizeNorthEastSouthWest:
        // Qt names the diagonals by their slashes: BDiag is the rising one (/), FDiag the falling
        // one (\).
        return QCursor(Qt::SizeBDiagCursor);
    case Shape::resizeNorthWestSouthEast:
        return QCursor(Qt::SizeFDiagCursor);
    }
    // Reached just for a shape_ value outside the enumerators.
    return QCursor(Qt::ArrowCursor);
}

} // namespace platform::ui
