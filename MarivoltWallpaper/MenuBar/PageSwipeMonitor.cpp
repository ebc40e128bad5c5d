/*
 * Watches the application's scroll-wheel events and turns a horizontal finger swipe over one
 * window into a single page turn. The window reader reports which window that is, and install()
 * registers a handler that passes each event to handle(). The axis is settled early in a gesture;
 * vertical scrolling goes on to the views, while horizontal movement is consumed and added up
 * until it passes the turn distance.
 */
#include "MarivoltWallpaper/MenuBar/PageSwipeMonitor.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <cmath>

namespace marivolt::wallpaper {

using platform::ui::Application;
using platform::ui::Event;
using Phase = Event::Phase;

PageSwipeMonitor::~PageSwipeMonitor() {
    remove();
}

void PageSwipeMonitor::setWindow(platform::ui::Window* window) {
    window_ = window ? window->weak_from_this() : std::weak_ptr<platform::ui::Window>();
}

platform::ui::Window* PageSwipeMonitor::window() const {
    return window_.lock().get();
}

void PageSwipeMonitor::install(IsEnabled isEnabled, Turn turn) {
    // Installing again replaces the earlier registration, so one event is never counted twice.
    remove();
    if (!Application::exists())
        return;
    // Held weakly, so the registered handler doesn't keep the monitor alive and the destructor can
    // remove it.
    std::weak_ptr<PageSwipeMonitor> weak = weak_from_this();
    token_ = Application::shared().addLocalMonitorForEvents(
        Application::eventMask(Event::Type::scrollWheel),
        [weak, isEnabled = std::move(isEnabled),
         turn = std::move(turn)](const Event& event) -> std::optional<Event> {
            auto self = weak.lock();
            if (!self)
                return event;
            return self->handle(event, isEnabled, turn);
        });
}

void PageSwipeMonitor::remove() {
    if (token_ && Application::exists())
        Application::shared().removeMonitor(*token_);
    token_.reset();
}

bool PageSwipeMonitor::isMonitoredWindow(const Event&) const {
    auto* dispatching = platform::ui::Window::currentEventWindow();
    auto* mine = window();
    return dispatching && mine && dispatching == mine;
}

std::optional<Event> PageSwipeMonitor::handle(const Event& event, const IsEnabled& isEnabled,
                                              const Turn& turn) {
    if (isEnabled && !isEnabled())
        return event;
    if (!isMonitoredWindow(event))
        return event;
    // Wheel events without a phase and the momentum after the fingers lift pass through; momentum
    // could otherwise turn a second page.
    if (event.phase == Phase::none || event.momentumPhase != Phase::none)
        return event;

    const bool begins = event.phase == Phase::began || event.phase == Phase::mayBegin;
    if (begins) {
        axis_.reset();
        travel_ = 0;
        turned_ = false;
    }
    // A start without movement leaves the axis open for the next event that moves. A tie such as 5
    // and 5 counts as vertical.
    if ((begins || !axis_) && (event.scrollingDeltaX != 0 || event.scrollingDeltaY != 0))
        axis_ = std::abs(event.scrollingDeltaX) > std::abs(event.scrollingDeltaY) ? Axis::horizontal
                                                                                  : Axis::vertical;

    bool last = false;
    if (event.phase == Phase::ended) {
        if (axis_ != Axis::horizontal) {
            axis_.reset();
            return event;
        }
        last = true;
    } else {
        const bool cancelled = event.phase == Phase::cancelled;
        if (axis_ != Axis::horizontal) {
            if (cancelled)
                axis_.reset();
            return event;
        }
        last = cancelled;
    }

    // The same finger movement gives the same sign under either scrolling direction.
    travel_ += event.isDirectionInvertedFromDevice ? event.scrollingDeltaX : -event.scrollingDeltaX;
    // With inverted scrolling a delta of -30 adds -30, and without it +30 adds -30 too; negative
    // travel means forward. The flag limits a gesture to one turn.
    if (!turned_ && std::abs(travel_) > turnDistance) {
        turned_ = true;
        if (turn)
            turn(travel_ < 0);
    }
    if (last)
        axis_.reset();
    // Consumed even after the turn, so the rest of the swipe doesn't scroll anything beneath.
    return std::nullopt;
}

std::shared_ptr<WindowReaderView> WindowReaderView::make(Found found) {
    auto view = std::shared_ptr<WindowReaderView>(new WindowReaderView(std::move(found)));
    // The observer belongs to the view, so a strong pointer here would keep the view alive through
    // itself.
    std::weak_ptr<WindowReaderView> weak = view;
    view->observer_ = view->addWindowObserver([weak](platform::ui::Window* window) {
        if (auto self = weak.lock(); self && self->found_)
            self->found_(window);
    });
    return view;
}

WindowReaderView::WindowReaderView(Found found)
    : View(platform::graphics::Rect{}), found_(std::move(found)) {}

WindowReaderView::~WindowReaderView() {
    removeWindowObserver(observer_);
}

} // namespace marivolt::wallpaper
