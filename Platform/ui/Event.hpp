#pragma once

#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <string>

namespace platform::ui {

/// Modifier-flag bits, as the original platform numbers them.
namespace ModifierFlags {
constexpr std::uint64_t capsLock = 1u << 16;
constexpr std::uint64_t shift = 1u << 17;
constexpr std::uint64_t control = 1u << 18;
constexpr std::uint64_t option = 1u << 19;
constexpr std::uint64_t command = 1u << 20;
constexpr std::uint64_t function = 1u << 23;
} // namespace ModifierFlags

/// Virtual key codes of the original platform's keyboard, which the screens compare against.
namespace KeyCode {
constexpr std::uint16_t a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9, b = 11, q = 12,
                        w = 13, e = 14, r = 15, y = 16, t = 17, o = 31, u = 32, i = 34, p = 35, l = 37,
                        j = 38, k = 40, n = 45, m = 46;
constexpr std::uint16_t returnKey = 36, tab = 48, space = 49, deleteKey = 51, escape = 53,
                        forwardDelete = 117, home = 115, end = 119, pageUp = 116, pageDown = 121,
                        leftArrow = 123, rightArrow = 124, downArrow = 125, upArrow = 126;
constexpr std::uint16_t unknown = 0xFFFF;
} // namespace KeyCode

/// One input event, in the coordinates of its window (origin top-left, y downwards).
struct Event {
    enum class Type {
        leftMouseDown,
        leftMouseUp,
        leftMouseDragged,
        rightMouseDown,
        rightMouseUp,
        mouseMoved,
        mouseEntered,
        mouseExited,
        scrollWheel,
        keyDown,
        keyUp,
        /// A swipe of the touchpad: deltaX is -1 for a swipe to the right, 1 to the left (deltaY
        /// likewise, -1 downwards), as the original platform reports it.
        swipe,
        /// A pinch of the touchpad (the window system's zoom gesture): `magnification` is the
        /// change of scale since the last event, `phase` began, changed or ended.
        magnify,
        /// The pointer moving with the right button held, or with another button (not the left).
        rightMouseDragged,
        otherMouseDragged,
        /// A press or release of a button other than the left and the right (the middle one, the
        /// side ones); `buttonNumber` says which. Only global monitors report them so far.
        otherMouseDown,
        otherMouseUp,
    };

    Type type = Type::mouseMoved;
    graphics::Point locationInWindow;
    std::uint64_t modifierFlags = 0;
    std::uint16_t keyCode = KeyCode::unknown;
    std::string characters;
    bool isARepeat = false;
    int clickCount = 0;
    int buttonNumber = 0; // of a press or release: 0 the left button, 1 the right, 2 the middle, ...
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    double deltaX = 0; // a swipe's direction
    double deltaY = 0;
    double magnification = 0; // a pinch's change of scale (0.1: 10 % larger)
    bool hasPreciseScrollingDeltas = false;
    /// Where a scroll gesture stands, as the window system reports it (none: it reports no
    /// phases, as X11 and plain mouse wheels do), and the phase of its momentum scrolling.
    enum class Phase : std::uint8_t { none, mayBegin, began, changed, stationary, ended, cancelled };
    Phase phase = Phase::none;
    Phase momentumPhase = Phase::none;
    /// The device reports deltas inverted ("natural" scrolling).
    bool isDirectionInvertedFromDevice = false;
    double timestamp = 0; // seconds of the monotonic clock
};

/// The virtual key code for a Qt key (Qt::Key), or KeyCode::unknown.
std::uint16_t keyCodeForQtKey(int qtKey);
/// The modifier-flag bits for Qt keyboard modifiers (Qt::KeyboardModifiers as an int).
std::uint64_t modifierFlagsForQt(int qtModifiers);

} // namespace platform::ui
