/*
 * Runs one text drag at a time for the whole process, in a single session object that all calls
 * share. A drag begins with a window and a payload, each move finds the target under the pointer
 * and sends exit and enter calls when it changes, and a drop or a cancel ends it. Window and
 * target are held weakly, so a drag keeps neither alive.
 */
#include "Platform/ui/TextDragging.hpp"

#include "Platform/ui/Window.hpp"

namespace platform::ui {

namespace {

struct Session {
    std::weak_ptr<Window> window;
    std::string payload;
    std::weak_ptr<View> target; // the TextDropTargetView the drag is over
    bool active = false;
};

Session& session() {
    static Session current;
    return current;
}

// The unchecked cast holds because moved stores only TextDropTargetView objects in target.
TextDropTargetView* targetOf(const Session& s) {
    auto held = s.target.lock();
    return held ? static_cast<TextDropTargetView*>(held.get()) : nullptr;
}

void leave(Session& s) {
    auto* target = targetOf(s);
    // Forgotten before the call, so a handler that cancels the drag does not get a second exit.
    s.target.reset();
    if (target) {
        target->textDragExited();
    }
}

} // namespace

TextDropTargetView* textDropTargetAt(const Window& window, graphics::Point locationInWindow) {
    const auto content = window.contentView();
    if (!content) {
        return nullptr;
    }
    // The top of the window's tree (the frame view around the content when there is one), whose
    // coordinates are the window's.
    View* root = content.get();
    while (root->superview()) {
        root = root->superview();
    }
    // The deepest view hit is often a child of the target, so the search climbs through its
    // ancestors.
    for (View* v = root->hitTest(locationInWindow); v; v = v->superview()) {
        if (auto* target = dynamic_cast<TextDropTargetView*>(v)) {
            return target;
        }
    }
    return nullptr;
}

void TextDragSession::begin(Window& window, std::string payload) {
    // Ends a running drag first, so its target still gets its exit.
    cancel();
    auto& s = session();
    s.window = window.shared_from_this();
    s.payload = std::move(payload);
    s.active = true;
}

bool TextDragSession::isActive() {
    return session().active;
}

std::optional<std::string> TextDragSession::payload() {
    const auto& s = session();
    return s.active ? std::optional(s.payload) : std::nullopt;
}

void TextDragSession::moved(graphics::Point locationInWindow) {
    auto& s = session();
    auto window = s.window.lock();
    if (!s.active || !window) {
        return;
    }
    auto* target = textDropTargetAt(*window, locationInWindow);
    if (target == targetOf(s)) {
        return;
    }
    leave(s);
    if (target) {
        s.target = target->shared_from_this();
        target->textDragEntered(s.payload);
    }
}

bool TextDragSession::dropped(graphics::Point locationInWindow) {
    auto& s = session();
    if (!s.active) {
        return false;
    }
    // The drop point may differ from the last move, so the target there is entered first.
    moved(locationInWindow);
    auto held = s.target.lock();
    // A copy, as a cancel from within the drop handler clears the stored payload.
    const std::string payload = s.payload;
    bool taken = false;
    if (held) {
        taken = static_cast<TextDropTargetView*>(held.get())->performTextDrop(payload);
    }
    leave(s);
    s.active = false;
    s.payload.clear();
    s.window.reset();
    return taken;
}

void TextDragSession::cancel() {
    auto& s = session();
    if (!s.active) {
        return;
    }
    leave(s);
    s.active = false;
    s.payload.clear();
    s.window.reset();
}

} // namespace platform::ui
