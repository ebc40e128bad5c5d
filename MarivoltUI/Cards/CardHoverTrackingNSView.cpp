#include "MarivoltUI/Cards/CardHoverTrackingNSView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

using platform::graphics::Point;
using platform::ui::Application;
using platform::ui::Event;

std::shared_ptr<CardHoverTrackingNSView> CardHoverTrackingNSView::make(platform::graphics::Rect frame) {
    return std::make_shared<CardHoverTrackingNSView>(frame);
}

CardHoverTrackingNSView::~CardHoverTrackingNSView() {
    removeHoverEventMonitor();
}

std::uint64_t CardHoverTrackingNSView::monitoredEvents() {
    return Application::eventMask(Event::Type::mouseMoved) |
           Application::eventMask(Event::Type::leftMouseDragged) |
           Application::eventMask(Event::Type::rightMouseDragged) |
           Application::eventMask(Event::Type::otherMouseDragged);
}

void CardHoverTrackingNSView::updateTrackingAreas() {
    View::updateTrackingAreas();
    if (trackingArea)
        removeTrackingArea(*trackingArea);
    platform::ui::TrackingArea area;
    area.options = platform::ui::TrackingArea::mouseEnteredAndExited |
                   platform::ui::TrackingArea::mouseMoved | platform::ui::TrackingArea::inVisibleRect;
    trackingArea = addTrackingArea(area);
}

void CardHoverTrackingNSView::mouseEntered(const Event& event) {
    handlePointerEvent(event);
}

void CardHoverTrackingNSView::mouseMoved(const Event& event) {
    handlePointerEvent(event);
}

void CardHoverTrackingNSView::mouseExited(const Event&) {
    if (isHovering)
        endHover();
}

void CardHoverTrackingNSView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    if (window())
        scheduleHoverRefresh();
    else if (isHovering)
        endHover();
}

void CardHoverTrackingNSView::handlePointerEvent(const Event& event) {
    if (!isTrackingEnabled)
        return;
    if (!isHovering)
        beginHover();
    const Point at = convertPoint(event.locationInWindow, nullptr);
    if (bounds().contains(at))
        onLocationChanged(at);
}

void CardHoverTrackingNSView::handleMonitoredEvent(const Event& event) {
    // The monitor sees every window's events: only those of the card's own window place the
    // pointer over it.
    if (isTrackingEnabled && window() && platform::ui::Window::currentEventWindow() == window()) {
        followPointer(event.locationInWindow);
        return;
    }
    if (isHovering)
        endHover();
}

void CardHoverTrackingNSView::refreshHoverFromPointer() {
    if (!isTrackingEnabled || !window())
        return;
    followPointer(window()->mouseLocationOutsideOfEventStream());
}

void CardHoverTrackingNSView::followPointer(Point inWindow) {
    const Point at = convertPoint(inWindow, nullptr);
    if (!bounds().contains(at)) {
        if (isHovering)
            endHover();
        return;
    }
    if (!isHovering)
        beginHover();
    onLocationChanged(at);
}

void CardHoverTrackingNSView::scheduleHoverRefresh() {
    std::weak_ptr<View> weak = weak_from_this();
    platform::core::MainExecutor::shared().post([weak] {
        if (auto view = std::static_pointer_cast<CardHoverTrackingNSView>(weak.lock()))
            view->refreshHoverFromPointer();
    });
}

void CardHoverTrackingNSView::removeHoverEventMonitor() {
    if (!hoverEventMonitor)
        return;
    if (Application::exists())
        Application::shared().removeMonitor(*hoverEventMonitor);
    hoverEventMonitor.reset();
}

void CardHoverTrackingNSView::beginHover() {
    isHovering = true;
    if (!hoverEventMonitor && Application::exists()) {
        std::weak_ptr<View> weak = weak_from_this();
        // Watched, never consumed: every event goes on unchanged.
        hoverEventMonitor = Application::shared().addLocalMonitorForEvents(
            monitoredEvents(), [weak](const Event& event) -> std::optional<Event> {
                if (auto view = std::static_pointer_cast<CardHoverTrackingNSView>(weak.lock()))
                    view->handleMonitoredEvent(event);
                return event;
            });
    }
    onHoverChanged(true);
}

void CardHoverTrackingNSView::endHover() {
    isHovering = false;
    removeHoverEventMonitor();
    onHoverChanged(false);
}

void CardHoverTrackingNSView::update(bool enabled, std::function<void(bool)> hoverChanged,
                                     std::function<void(Point)> locationChanged) {
    onHoverChanged = hoverChanged ? std::move(hoverChanged) : [](bool) {};
    onLocationChanged = locationChanged ? std::move(locationChanged) : [](Point) {};
    const bool wasEnabled = isTrackingEnabled;
    isTrackingEnabled = enabled;
    if (!enabled) {
        isHovering = false;
        removeHoverEventMonitor();
    } else if (!wasEnabled) {
        scheduleHoverRefresh();
    }
}

} // namespace marivolt
