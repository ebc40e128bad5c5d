/*
 * Takes each event handed to a window through the sheet check, the application's local monitors
 * and the tooltips, then routes it by type: keys to menus and then the first responder, motion to
 * tracking areas, presses to the view hit. A left press is remembered in mouseDownHold_ so that
 * its drags and release reach the same view. Tracking keeps the areas under the pointer in inside_
 * and turns changes to that set into enter and exit calls. Drags between programs or views follow
 * a separate path, with dragTarget_ holding the view that last agreed to receive one.
 */
#include "Platform/ui/Window.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Dragging.hpp"
#include "Platform/ui/LocalMonitorDispatch.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/ToolTip.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/WindowSupport.hpp"

#include <algorithm>
#include <utility>
#include <vector>

// Events in a window: the first responder, dispatch along the responder chain, mouse presses
// held by the view they began on, context menus and key equivalents, tracking areas and drops.

namespace platform::ui {

using windowsupport::forEachView;

// Passing null clears the first responder. False does not always mean nothing changed: if the new
// view declines in becomeFirstResponder, the old one has already resigned and the window is left
// without any.
bool Window::makeFirstResponder(View* view) {
    if (view == firstResponder_) {
        return true;
    }
    if (view && (!view->acceptsFirstResponder() || view->window() != this)) {
        return false;
    }
    if (firstResponder_ && !firstResponder_->resignFirstResponder()) {
        return false;
    }
    // Cleared before the new view is asked, so code run from becomeFirstResponder does not see the
    // resigned view as current.
    firstResponder_ = nullptr;
    if (view && !view->becomeFirstResponder()) {
        return false;
    }
    firstResponder_ = view;
    return true;
}

void Window::noResponderFor(const Event& event) {
    if (event.type == Event::Type::keyDown && event.keyCode == KeyCode::escape) {
        cancelOperation();
    }
}

void Window::cancelOperation() {}

void Window::swipe(const Event& event) {
    if (delegate_) {
        delegate_->swipe(event);
    }
}

bool Window::blockedBySheet(const Event& event) const {
    // While a sheet is attached the parent takes no input; the pointer merely leaving is kept.
    return !sheets_.empty() && event.type != Event::Type::mouseExited;
}

namespace {
// Both are null when nothing is being dispatched. They are saved and restored around each
// dispatch, so a nested one hands the outer values back.
Window* dispatchingWindow = nullptr;
const Event* dispatchingEvent = nullptr;
} // namespace

Window* Window::currentEventWindow() {
    return dispatchingWindow;
}

// Points at the caller's event, so it must not be kept after sendEvent returns. It stays the event
// as sent, even when a monitor passes on a different one.
const Event* Window::currentEvent() {
    return dispatchingEvent;
}

// Runs the monitors without dispatching. An empty result means a monitor consumed the event; with
// no application the event comes back unchanged. Only the current window is set here, not the
// current event.
std::optional<Event> runLocalMonitorsFor(Window* window, const Event& event) {
    if (!Application::exists()) {
        return event;
    }
    Window* saved = std::exchange(dispatchingWindow, window);
    auto passed = Application::shared().runLocalMonitors(event);
    dispatchingWindow = saved;
    return passed;
}

void Window::sendEvent(const Event& event) {
    if (blockedBySheet(event)) {
        return;
    }
    // Restoring in a destructor covers every return below, including the one taken when a monitor
    // consumes the event.
    struct Current {
        Window* saved;
        const Event* savedEvent;
        Current(Window* w, const Event* e)
            : saved(std::exchange(dispatchingWindow, w)), savedEvent(std::exchange(dispatchingEvent, e)) {}
        ~Current() {
            dispatchingWindow = saved;
            dispatchingEvent = savedEvent;
        }
    } current(this, &event);
    notePointer(event);
    if (Application::exists()) {
        auto passed = Application::shared().runLocalMonitors(event);
        if (passed) {
            ToolTips::shared().observe(*this, *passed);
            dispatchEvent(*passed);
        }
        return;
    }
    ToolTips::shared().observe(*this, event);
    dispatchEvent(event);
}

void Window::dispatchEvent(const Event& event) {
    using T = Event::Type;
    switch (event.type) {
    case T::keyDown:
    case T::keyUp:
        // Key equivalents come first, so a menu shortcut wins over the first responder. A key
        // without command, control or option falls straight through to the responder.
        if (event.type == T::keyDown && performKeyEquivalent(event)) {
            return;
        }
        if (firstResponder_) {
            event.type == T::keyDown ? firstResponder_->keyDown(event) : firstResponder_->keyUp(event);
        } else {
            noResponderFor(event);
        }
        return;
    case T::mouseMoved:
        updateTracking(event);
        return;
    // Nothing to do yet: views get their own entered calls from updateTracking, which works from
    // the pointer's position.
    case T::mouseEntered:
        return;
    case T::mouseExited:
        // The pointer left the window: it leaves every tracking area it was in, wherever the
        // last motion inside the window put it.
        for (auto& [weak, id] : std::exchange(inside_, {})) {
            if (auto v = weak.lock()) {
                auto e = event;
                v->mouseExited(e);
            }
        }
        return;
    case T::magnify:
        if (auto* hit = rootView() ? rootView()->hitTest(event.locationInWindow) : nullptr) {
            // The strong reference keeps the view alive if its handler removes it from the window.
            auto keep = hit->shared_from_this();
            hit->magnify(event);
        }
        return;
    case T::swipe:
        if (auto* hit = rootView() ? rootView()->hitTest(event.locationInWindow) : nullptr) {
            auto keep = hit->shared_from_this();
            hit->swipe(event);
        } else {
            swipe(event);
        }
        return;
    default:
        deliverMouse(event);
    }
}

void Window::deliverMouse(const Event& event) {
    using T = Event::Type;
    if (!rootView()) {
        return;
    }
    if (event.type == T::leftMouseDragged || event.type == T::leftMouseUp) {
        // Locked before updateTracking, whose handlers may drop the view. The window check below
        // then skips a view that has since moved elsewhere.
        auto held = mouseDownHold_.lock();
        updateTracking(event);
        if (held && held->window() == this) {
            event.type == T::leftMouseUp ? held->mouseUp(event) : held->mouseDragged(event);
        }
        if (event.type == T::leftMouseUp) {
            mouseDownHold_.reset();
        }
        return;
    }
    auto* hit = rootView()->hitTest(event.locationInWindow);
    if (!hit) {
        noResponderFor(event);
        return;
    }
    auto keep = hit->shared_from_this();
    // When no view up the chain has a menu, the click goes on as an ordinary press: a
    // control-click reaches mouseDown, a right click rightMouseDown.
    const bool contextClick =
        event.type == T::rightMouseDown ||
        (event.type == T::leftMouseDown && (event.modifierFlags & ModifierFlags::control));
    if (contextClick) {
        // The menu of the view clicked, or of the nearest view around it that has one.
        for (View* v = hit; v; v = v->superview()) {
            if (auto menu = v->menu()) {
                menu->popUp(v->convertPoint(event.locationInWindow, nullptr), v);
                return;
            }
        }
    }
    switch (event.type) {
    case T::leftMouseDown:
        // Recorded before any handler runs, so a drag or release dispatched from inside mouseDown
        // already finds its view.
        mouseDownHold_ = keep;
        if (hit->acceptsFirstResponder()) {
            makeFirstResponder(hit);
        }
        hit->mouseDown(event);
        break;
    case T::rightMouseDown:
        hit->rightMouseDown(event);
        break;
    case T::rightMouseUp:
        hit->rightMouseUp(event);
        break;
    case T::scrollWheel:
        hit->scrollWheel(event);
        break;
    default:
        break;
    }
}

// ---- Drags ----

bool DropTargetView::accepts(const DraggingInfo& info) const {
    return std::any_of(draggedTypes.begin(), draggedTypes.end(), [&](DragType t) { return info.has(t); });
}

// Finds the innermost view under the pointer that accepts one of the dragged types, so a plain
// label inside a drop target leads up to that target.
DropTargetView* Window::dropTargetAt(const DraggingInfo& info) const {
    if (!rootView() || blockedBySheet(Event{})) {
        return nullptr;
    }
    for (View* v = rootView()->hitTest(info.locationInWindow); v; v = v->superview()) {
        if (auto* target = dynamic_cast<DropTargetView*>(v); target && target->accepts(info)) {
            return target;
        }
    }
    return nullptr;
}

bool Window::dragMoved(const DraggingInfo& info) {
    auto* target = dropTargetAt(info);
    auto current = dragTarget_.lock();
    if (current.get() != target) {
        dragTarget_.reset();
        if (current) {
            current->draggingExited();
        }
        // A target that refuses is not stored, so it is asked again on the next move over it.
        if (target && target->draggingEntered(info)) {
            dragTarget_ = std::static_pointer_cast<DropTargetView>(target->shared_from_this());
        }
        return !dragTarget_.expired();
    }
    if (current) {
        current->draggingUpdated(info);
    }
    return current != nullptr;
}

void Window::dragLeft() {
    if (auto current = dragTarget_.lock()) {
        dragTarget_.reset();
        current->draggingExited();
    }
}

bool Window::dropped(const DraggingInfo& info) {
    // Settles the target at the drop point first, since the pointer may have moved since the last
    // update.
    dragMoved(info);
    auto target = dragTarget_.lock();
    dragTarget_.reset();
    if (!target) {
        return false;
    }
    const bool taken = target->performDragOperation(info);
    // Sent whether or not the drop was taken, so a target sees an exit at the end of either
    // outcome.
    target->draggingExited();
    return taken;
}

bool Window::performKeyEquivalent(const Event& event) {
    // Shift alone does not qualify, so typing capitals never searches the menus.
    if (!(event.modifierFlags & (ModifierFlags::command | ModifierFlags::control | ModifierFlags::option))) {
        return false;
    }
    // Menus are collected before any is tried, because an action may change the view tree during
    // the walk; the shared pointers keep them alive.
    std::vector<std::shared_ptr<Menu>> menus;
    if (rootView())
        forEachView(*rootView(), [&](View& v) {
            if (v.menu() && !v.isHiddenOrHasHiddenAncestor()) {
                menus.push_back(v.menu());
            }
        });
    for (auto& menu : menus) {
        if (menu->performKeyEquivalent(event)) {
            return true;
        }
    }
    // Then the application's main menu, which every window of the application answers to.
    if (Application::exists()) {
        if (auto mainMenu = Application::shared().mainMenu()) {
            return mainMenu->performKeyEquivalent(event);
        }
    }
    return false;
}

// Compares the areas now under the pointer with those from the last call. Going from {A} to {A, B}
// enters B and leaves A alone; going from {A} to {B} exits A, then enters B.
void Window::updateTracking(const Event& event) {
    if (!rootView()) {
        return;
    }
    // Holds strong references and copies of the areas, so handlers may remove views or areas while
    // the loops below run.
    std::vector<std::pair<std::shared_ptr<View>, TrackingArea>> now;
    forEachView(*rootView(), [&](View& v) {
        if (v.trackingAreas().empty() || v.isHiddenOrHasHiddenAncestor()) {
            return;
        }
        for (auto& area : v.trackingAreas()) {
            // With inVisibleRect the area's own rect is ignored and the view's current visible
            // part is used.
            auto rect = (area.options & TrackingArea::inVisibleRect) ? v.visibleRect() : area.rect;
            if (v.convertRectToWindow(rect).contains(event.locationInWindow)) {
                now.emplace_back(v.shared_from_this(), area);
            }
        }
    });
    auto previous = inside_;
    auto wasInside = [&](const View* v, std::uint64_t id) {
        return std::any_of(previous.begin(), previous.end(),
                           [&](auto& e) { return e.first.lock().get() == v && e.second == id; });
    };
    auto isInside = [&](const View* v, std::uint64_t id) {
        return std::any_of(now.begin(), now.end(),
                           [&](auto& e) { return e.first.get() == v && e.second.id == id; });
    };
    for (auto& [weak, id] : previous) {
        if (auto v = weak.lock(); v && !isInside(v.get(), id)) {
            auto e = event;
            e.type = Event::Type::mouseExited;
            v->mouseExited(e);
        }
    }
    inside_.clear();
    for (auto& [v, area] : now) {
        inside_.emplace_back(v, area.id);
        if ((area.options & TrackingArea::mouseEnteredAndExited) && !wasInside(v.get(), area.id)) {
            auto e = event;
            e.type = Event::Type::mouseEntered;
            v->mouseEntered(e);
        }
        // Drags and releases also come through here, giving enters and exits but no mouseMoved.
        if ((area.options & TrackingArea::mouseMoved) && event.type == Event::Type::mouseMoved) {
            v->mouseMoved(event);
        }
    }
}
} // namespace platform::ui
