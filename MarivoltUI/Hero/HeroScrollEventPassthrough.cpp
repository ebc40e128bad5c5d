/*
 * Splits scrolling over the overlay between the carousel's scroll view and the views outside it. A
 * marker writes weak references to its enclosing scroll view and itself into a shared target; the
 * passthrough view reads that target when hit-tested and again when an event arrives. Two flags
 * carry a gesture's receivers from one event to the next.
 */
#include "MarivoltUI/Hero/HeroScrollEventPassthrough.hpp"

#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

namespace ui = platform::ui;
namespace declarative = platform::declarative;

namespace {

// Neither view is an element of the accessibility tree.
void hideFromAccessibility(const ui::View& view) {
    ui::AccessibilityElement element;
    element.hidden = true;
    ui::setAccessibilityElement(view, element);
}

// An expired owner locks to null and so matches no view.
bool ownedBy(const HeroScrollEventTarget& target, const ui::View& view) {
    return target.owner.lock().get() == &view;
}

} // namespace

// Registration waits for the move callbacks, since shared_from_this cannot be used during
// construction.
HeroScrollTargetMarker::MarkerView::MarkerView(std::shared_ptr<HeroScrollEventTarget> target_)
    : target(std::move(target_)) {
    hideFromAccessibility(*this);
}

void HeroScrollTargetMarker::MarkerView::viewDidMoveToSuperview() {
    ui::View::viewDidMoveToSuperview();
    registerScrollView();
}

void HeroScrollTargetMarker::MarkerView::viewDidMoveToWindow() {
    ui::View::viewDidMoveToWindow();
    registerScrollView();
}

// The ownership check matters when markers overlap: an old one going away must not erase the
// registration a newer one has made.
void HeroScrollTargetMarker::MarkerView::unregister() {
    if (target && ownedBy(*target, *this)) {
        target->scrollView.reset();
        target->owner.reset();
    }
}

void HeroScrollTargetMarker::MarkerView::registerScrollView() {
    if (!target)
        return;
    // Clearing first means that a marker which has left its window, or finds no scroll view,
    // leaves no stale registration of its own.
    unregister();
    if (!window())
        return;
    ui::View* scroll = declarative::enclosingScrollView(*this);
    if (scroll && scroll->window() == window()) {
        target->scrollView = scroll->shared_from_this();
        target->owner = shared_from_this();
    }
}

HeroScrollEventPassthrough::PassthroughView::PassthroughView(std::shared_ptr<HeroScrollEventTarget> target_)
    : target(std::move(target_)) {
    hideFromAccessibility(*this);
}

std::shared_ptr<ui::View> HeroScrollEventPassthrough::PassthroughView::usableScrollView() const {
    if (!target || !window())
        return nullptr;
    auto scroll = target->scrollView.lock();
    if (!scroll || scroll->window() != window() || scroll->isHiddenOrHasHiddenAncestor())
        return nullptr;
    return scroll;
}

ui::View* HeroScrollEventPassthrough::PassthroughView::hitTest(platform::graphics::Point pointInSuperview) {
    const ui::Event* event = ui::Window::currentEvent();
    if (!event || event->type != ui::Event::Type::scrollWheel)
        return nullptr;
    // Without a usable receiver the event is not claimed, so it can reach the views underneath.
    if (!usableScrollView())
        return nullptr;
    return ui::View::hitTest(pointInSuperview);
}

void HeroScrollEventPassthrough::PassthroughView::scrollWheel(const ui::Event& event) {
    // Looked up again because the scroll view may have gone or been hidden since the hit test; the
    // whole event then goes outwards.
    auto scroll = usableScrollView();
    if (!scroll) {
        ui::View::scrollWheel(event);
        return;
    }
    using P = ui::Event::Phase;
    // A new touchpad gesture starts with its receivers unknown; its momentum's end closes it
    // (the gesture's own end keeps them, for the momentum that may follow).
    const bool ends = event.momentumPhase == P::ended || event.momentumPhase == P::cancelled;
    const bool begins =
        event.momentumPhase == P::none && (event.phase == P::began || event.phase == P::mayBegin);
    if (begins) {
        horizontalOpen_ = false;
        verticalOpen_ = false;
    }
    const bool phased = event.phase != P::none || event.momentumPhase != P::none;
    if (event.scrollingDeltaX != 0)
        horizontalOpen_ = true;
    if (event.scrollingDeltaY != 0)
        verticalOpen_ = true;
    // Unphased wheel events go by their deltas alone. In a gesture moving (5, 0), then (0, 3),
    // then ending at (0, 0), the carousel gets all three, the second with zero deltas, and the
    // outer views get the last two, so both see the end.
    const bool toCarousel = event.scrollingDeltaX != 0 || (phased && horizontalOpen_);
    const bool outwards = event.scrollingDeltaY != 0 || (phased && verticalOpen_);
    // Keeps this view alive if a receiver's handler removes it, as the flags are still written
    // afterwards.
    auto keep = shared_from_this();
    if (toCarousel) {
        ui::Event horizontal = event;
        horizontal.scrollingDeltaY = 0;
        scroll->scrollWheel(horizontal);
    }
    if (outwards) {
        // What the carousel cannot scroll goes on, as a scroll view passes on an axis it does
        // not scroll: to the page's scroll view around the carousel.
        ui::Event vertical = event;
        vertical.scrollingDeltaX = 0;
        ui::View::scrollWheel(vertical);
    }
    // Reset after forwarding, so that the closing event still reaches the open receivers.
    if (ends) {
        horizontalOpen_ = false;
        verticalOpen_ = false;
    }
}

} // namespace marivolt
