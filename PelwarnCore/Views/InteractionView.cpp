/*
 * Turns raw pointer events into delegate calls, filtered by the options the delegate asks for.
 * Each handler gets the delegate through reporting, which yields null when the view is disabled,
 * the delegate is gone or the option is not set, and then passes on positions in the view's own
 * coordinates. Handlers share the last pointer position, the last reported event and the drag
 * totals, so a drag depends on the press and moves before it. InteractiveView builds on this with
 * a delegate that forwards hover, press and tap to plain functions.
 */
#include "PelwarnCore/Views/InteractionView.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;
using platform::graphics::Point;
using platform::ui::Event;
using platform::ui::TrackingArea;

AppKitInteractionView::AppKitInteractionView(platform::graphics::Rect frame) : View(frame) {
    // No delegate is set yet, so this installs no area; setDelegate does that later.
    updateTrackingAreas();
}

void AppKitInteractionView::setDelegate(const std::shared_ptr<InteractionViewDelegate>& delegate) {
    // Only a weak reference is kept, so the caller must hold the delegate for as long as events
    // should reach it.
    delegate_ = delegate;
    updateTrackingAreas();
}

// Replaces the installed area with one matching the delegate's current options and the current
// bounds. Options are read only here for tracking, so a delegate that changes them needs another
// call. InteractiveView's delegate asks for hover, press and release, which gives the bits 0x1
// and, with the key window bit, 0x21.
void AppKitInteractionView::updateTrackingAreas() {
    View::updateTrackingAreas();
    if (trackingArea) {
        // The old area goes first, even when no new one follows; otherwise areas would pile up and
        // report the same move more than once.
        removeTrackingArea(trackingArea->id);
    }
    auto d = delegate();
    if (!d) {
        return;
    }
    const auto options = d->options();
    std::uint32_t bits = 0;
    std::uint32_t areaOptions = 0;
    if (options.contains(InteractionViewOptions::hover)) {
        bits |= InteractionTrackingOptions::mouseEnteredAndExited;
        areaOptions |= TrackingArea::mouseEnteredAndExited;
    }
    if (options.contains(InteractionViewOptions::mouseMoved)) {
        bits |= InteractionTrackingOptions::mouseMoved;
        areaOptions |= TrackingArea::mouseMoved;
    }
    if (options.contains(InteractionViewOptions::drag)) {
        // Platform/ui keeps reporting to a held view during a drag anyway.
        bits |= InteractionTrackingOptions::enabledDuringMouseDrag;
    }
    // Presses, releases, magnification and scrolling set no bits here, so a delegate wanting only
    // those gets no area.
    if (bits == 0) {
        return;
    }
    // Active in the key window: Platform/ui's tracking follows the window the pointer is over.
    trackingAreaOptions = bits | InteractionTrackingOptions::activeInKeyWindow;
    TrackingArea area;
    area.rect = bounds();
    area.options = areaOptions;
    // The returned id is kept in the stored copy, since the next call needs it to remove this
    // area.
    area.id = addTrackingArea(area);
    trackingArea = area;
}

void AppKitInteractionView::frameDidChange(const platform::graphics::Rect& oldFrame) {
    View::frameDidChange(oldFrame);
    // The area covers the bounds, so a move without a new size leaves it valid.
    if (!(oldFrame.size == frame().size)) {
        updateTrackingAreas();
    }
}

// Returns a strong reference, which keeps the delegate alive through the callback even if its
// owner drops it meanwhile.
std::shared_ptr<InteractionViewDelegate> AppKitInteractionView::reporting(std::int64_t member) const {
    if (!isEnabled) {
        return nullptr;
    }
    auto d = delegate();
    if (!d || !d->options().contains(member)) {
        return nullptr;
    }
    return d;
}

Point AppKitInteractionView::location(const Event& event) const {
    return convertPoint(event.locationInWindow, nullptr);
}

Point AppKitInteractionView::delta(const Event& event) const {
    // A zero delta may mean that none was supplied, so the last position fills in: from (10, 10)
    // to (13, 14) gives (3, 4). With no earlier position the zero delta stands.
    if (event.deltaX != 0 || event.deltaY != 0 || !lastPointer_) {
        return {event.deltaX, event.deltaY};
    }
    return {event.locationInWindow.x - lastPointer_->x, event.locationInWindow.y - lastPointer_->y};
}

void AppKitInteractionView::mouseEntered(const Event& event) {
    View::mouseEntered(event);
    if (auto d = reporting(InteractionViewOptions::hover)) {
        d->hoverChanged(true);
    }
}

void AppKitInteractionView::mouseExited(const Event& event) {
    View::mouseExited(event);
    if (auto d = reporting(InteractionViewOptions::hover)) {
        d->hoverChanged(false);
    }
}

void AppKitInteractionView::mouseDown(const Event& event) {
    // Recorded even when the press is not reported, so the next move is measured from here.
    lastPointer_ = event.locationInWindow;
    if (auto d = reporting(InteractionViewOptions::mouseDown)) {
        lastEvent = event;
        d->mouseDown(location(event));
        isDragging = false;
        // A new press starts the travel towards the drag threshold again.
        activeDragDistance = 0;
    }
}

void AppKitInteractionView::mouseUp(const Event& event) {
    lastPointer_ = event.locationInWindow;
    if (auto d = reporting(InteractionViewOptions::mouseUp)) {
        lastEvent = event;
        d->mouseUp(location(event));
    }
}

void AppKitInteractionView::mouseMoved(const Event& event) {
    // Must come before lastPointer_ is overwritten, or the fallback difference would be zero.
    const Point moved = delta(event);
    lastPointer_ = event.locationInWindow;
    if (auto d = reporting(InteractionViewOptions::mouseMoved)) {
        lastEvent = event;
        d->mouseMoved(location(event), moved);
    }
}

void AppKitInteractionView::mouseDragged(const Event& event) {
    const Point moved = delta(event);
    lastPointer_ = event.locationInWindow;
    auto d = reporting(InteractionViewOptions::drag);
    if (!d) {
        return;
    }
    // Travel is the sum of both axes' absolute moves, not the straight distance, so going back and
    // forth also counts towards the threshold.
    activeDragDistance += std::abs(moved.x) + std::abs(moved.y);
    if (!isDragging) {
        // A last reported event other than a drag means a new drag is starting, so the previous
        // drag's total is dropped.
        if (!lastEvent || lastEvent->type != Event::Type::leftMouseDragged) {
            activeDragDelta = {0, 0};
        }
        // With a threshold of 5, a move of 3 is held back and a further 4 makes 7 and starts the
        // drag. The reported total then begins at 4, as held-back moves are not added.
        if (d->dragThreshold() > activeDragDistance) {
            return;
        }
        isDragging = true;
    }
    lastEvent = event;
    activeDragDelta = {activeDragDelta.x + moved.x, activeDragDelta.y + moved.y};
    d->mouseDragged(location(event), moved, activeDragDelta);
}

void AppKitInteractionView::magnify(const Event& event) {
    if (auto d = reporting(InteractionViewOptions::magnify)) {
        const Point at = location(event);
        const auto b = bounds();
        // Maps 0 to the width onto -1 to 1, and the height likewise: x = 150 in a view 200 wide
        // gives 0.5.
        const Point unit{2 * at.x / b.width() - 1, 2 * at.y / b.height() - 1};
        d->magnify(event.magnification, at, unit, event.phase);
    }
}

void AppKitInteractionView::scrollWheel(const Event& event) {
    if (auto d = reporting(InteractionViewOptions::scroll)) {
        const auto b = bounds();
        // Dividing by the size makes the delta a share of the view: 20 points over a width of 200
        // is 0.1.
        d->scrolled({event.scrollingDeltaX / b.width(), event.scrollingDeltaY / b.height()}, event.phase);
    }
}

void InteractiveView::Delegate::hoverChanged(bool inside) {
    if (isHovered) {
        isHovered(inside);
    }
}

void InteractiveView::Delegate::mouseDown(Point) {
    if (isPressed) {
        isPressed(true);
    }
}

void InteractiveView::Delegate::mouseUp(Point) {
    if (isPressed) {
        isPressed(false);
    }
    // Runs after the press has been reported as ended, so the tap function sees the pressed state
    // already cleared.
    if (onTap) {
        onTap();
    }
}

InteractiveView::InteractiveView(std::function<void(bool)> isHovered, std::function<void(bool)> isPressed,
                                 std::function<void()> onTap, declarative::AnyView c)
    : delegate([isHovered, isPressed, onTap] {
          auto d = std::make_shared<Delegate>();
          d->isHovered = isHovered;
          d->isPressed = isPressed;
          d->onTap = onTap;
          return d;
      }),
      content(std::move(c)) {}

declarative::AnyView InteractiveView::body() const {
    return InteractionView(delegate.object()).overlay(content);
}

} // namespace pelwarn
