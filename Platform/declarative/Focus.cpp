/*
 * Keeps at most one focused node per view graph and routes clicks, Tab and other keys by it. The
 * modifier functions wrap content in a FocusView, setting just the fields their feature needs, and
 * FocusNode acts on those fields. Clicks, bindings and Tab all move focus through focus::setFocus,
 * which tells the old node and then the new one through focusChanged. Key events enter at
 * focus::handleKey, which keeps Tab presses for itself and offers other keys to the focused node,
 * then to its ancestors until one handles them.
 */
#include "Platform/declarative/Focus.hpp"

#include "Platform/ui/View.hpp"

#include <map>

namespace platform::declarative {

namespace {

struct FocusState {
    FocusNode* node = nullptr;
};
// Keyed by the graph's address; an entry stays until focus::forget erases it. Map references
// survive insertions of other graphs, so setFocus can hold one while it works.
std::map<const ViewGraph*, FocusState>& states() {
    static std::map<const ViewGraph*, FocusState> all;
    return all;
}

// The view a FocusNode draws into. Its back pointer is not owning: the node sets it on
// construction and nulls it on destruction, since shared ownership may keep the view alive longer.
class FocusGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    FocusNode* node = nullptr;
    void mouseDown(const ui::Event& e) override {
        if (node && node->canFocus()) {
            focus::setFocus(node->graph(), node, FocusReason::click);
        }
        ui::View::mouseDown(e);
    }
};

// Visits a node before its children, so an outer focusable view comes before those inside it. A
// node that can't take focus is left out, but its children are still searched.
void collect(Node& node, std::vector<FocusNode*>& out) {
    if (auto* f = dynamic_cast<FocusNode*>(&node); f && f->canFocus() && f->isMounted()) {
        out.push_back(f);
    }
    node.forEachChild([&](Node& child) { collect(child, out); });
}

AnyView make(FocusView v) {
    return v;
}

} // namespace

AnyView focusable(AnyView content, bool isFocusable, std::function<void(bool, FocusReason)> change) {
    FocusView v;
    v.content = std::move(content);
    v.focusable = isFocusable;
    v.change = std::move(change);
    return make(std::move(v));
}

AnyView focused(AnyView content, Binding<bool> binding, std::function<void(bool, FocusReason)> change) {
    FocusView v;
    v.content = std::move(content);
    v.focusable = true;
    v.binding = std::move(binding);
    v.change = std::move(change);
    return make(std::move(v));
}

// `focusable` stays false, so this wrapper never takes focus itself; it hears presses that bubble
// up from a focused node inside it.
AnyView onKeyPress(AnyView content, unsigned phases, std::function<KeyPressResult(const KeyPress&)> action) {
    FocusView v;
    v.content = std::move(content);
    v.phases = phases;
    v.keyPress = std::move(action);
    return make(std::move(v));
}

// Asks for the down phase alone, so holding Escape runs the action once; the repeats pass on
// outwards.
AnyView onExitCommand(AnyView content, std::function<void()> action) {
    return onKeyPress(std::move(content), KeyPressPhases::down, [action](const KeyPress& p) {
        if (p.keyCode != ui::KeyCode::escape) {
            return KeyPressResult::ignored;
        }
        action();
        return KeyPressResult::handled;
    });
}

AnyView onMoveCommand(AnyView content, std::function<void(MoveCommandDirection)> action) {
    // Repeats are included so that a held arrow key keeps moving.
    return onKeyPress(std::move(content), KeyPressPhases::down | KeyPressPhases::repeat,
                      [action](const KeyPress& p) {
                          using D = MoveCommandDirection;
                          switch (p.keyCode) {
                          case ui::KeyCode::upArrow:
                              action(D::up);
                              return KeyPressResult::handled;
                          case ui::KeyCode::downArrow:
                              action(D::down);
                              return KeyPressResult::handled;
                          case ui::KeyCode::leftArrow:
                              action(D::left);
                              return KeyPressResult::handled;
                          case ui::KeyCode::rightArrow:
                              action(D::right);
                              return KeyPressResult::handled;
                          default:
                              return KeyPressResult::ignored;
                          }
                      });
}

AnyView keyboardShortcut(AnyView content, std::uint16_t keyCode, std::uint64_t modifiers,
                         std::function<void()> action) {
    // Other flag bits are masked off on both sides, while these four must match exactly: a command
    // shortcut does not fire for command with shift.
    constexpr std::uint64_t relevant = ui::ModifierFlags::shift | ui::ModifierFlags::control |
                                       ui::ModifierFlags::option | ui::ModifierFlags::command;
    return onKeyPress(std::move(content), KeyPressPhases::down, [=](const KeyPress& p) {
        if (p.keyCode != keyCode || (p.modifiers & relevant) != (modifiers & relevant)) {
            return KeyPressResult::ignored;
        }
        action();
        return KeyPressResult::handled;
    });
}

FocusNode::FocusNode(ViewGraph& graph) : SingleChildNode(graph), view_(std::make_shared<FocusGroupView>()) {
    static_cast<FocusGroupView&>(*view_).node = this;
}

FocusNode::~FocusNode() {
    static_cast<FocusGroupView&>(*view_).node = nullptr;
    auto it = states().find(&graph());
    // Cleared directly instead of through setFocus, so no handler or binding is called on a node
    // being destroyed.
    if (it != states().end() && it->second.node == this) {
        it->second.node = nullptr; // focus goes with the view
    }
}

ui::View* FocusNode::drawnView() {
    return view_.get();
}

bool FocusNode::isFocused() const {
    auto it = states().find(&graph());
    return it != states().end() && it->second.node == this;
}

void FocusNode::updated(bool first) {
    if (first) {
        mountDrawnView();
    }
    SingleChildNode::updated(first);
    // Brings focus in line with the binding on each update. A false binding releases focus only if
    // this node holds it, so it can't take focus away from another node.
    if (value().binding && value().focusable) {
        bool wanted = value().binding->get();
        if (wanted && !isFocused()) {
            focus::setFocus(graph(), this, FocusReason::programmatic);
        } else if (!wanted && isFocused()) {
            focus::setFocus(graph(), nullptr, FocusReason::programmatic);
        }
    }
}

void FocusNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    if (child_) {
        // The child's frame is relative to this node's view, hence the zero origin, while the host
        // origin accumulates: host origin (10, 20) and a frame at (5, 5) give the child (15, 25).
        child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                      PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                      placementProposal());
    }
}

void FocusNode::focusChanged(bool now, FocusReason reason) {
    // Writes only on a difference, so a focus change that came from the binding is not written
    // back to it.
    if (value().binding && value().binding->get() != now) {
        value().binding->set(now);
    }
    if (value().change) {
        value().change(now, reason);
    }
}

KeyPressResult FocusNode::deliver(const KeyPress& press) {
    // The press carries one phase bit and `phases` is a mask: down | repeat is 3, and 3 & 4 is 0,
    // so an up press is ignored.
    if (value().keyPress && (value().phases & press.phase)) {
        return value().keyPress(press);
    }
    return KeyPressResult::ignored;
}

namespace focus {

FocusNode* focusedNode(ViewGraph& graph) {
    auto it = states().find(&graph);
    return it == states().end() ? nullptr : it->second.node;
}

void setFocus(ViewGraph& graph, FocusNode* node, FocusReason reason) {
    auto& state = states()[&graph];
    if (state.node == node) {
        return;
    }
    // The new node is stored before either callback, so isFocused already gives the new answer
    // inside the old node's handler.
    auto* old = std::exchange(state.node, node);
    if (old) {
        old->focusChanged(false, reason);
    }
    if (node) {
        node->focusChanged(true, reason);
    }
}

void advance(ViewGraph& graph, bool backwards) {
    std::vector<FocusNode*> order;
    if (graph.root()) {
        collect(*graph.root(), order);
    }
    if (order.empty()) {
        return;
    }
    auto* current = focusedNode(graph);
    auto it = std::find(order.begin(), order.end(), current);
    std::size_t next;
    // Nothing focused, or the focused node no longer takes focus: start from the end the direction
    // comes from.
    if (it == order.end()) {
        next = backwards ? order.size() - 1 : 0;
    } else {
        auto i = std::size_t(it - order.begin());
        // Adding the size first keeps the unsigned subtraction from wrapping below zero. With
        // three nodes, backwards from 0 gives (0 + 3 - 1) % 3 = 2, and forwards from 2 gives 0.
        next = backwards ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
    }
    setFocus(graph, order[next], FocusReason::keyboard);
}

bool handleKey(ViewGraph& graph, const ui::Event& event) {
    bool down = event.type == ui::Event::Type::keyDown;
    // A Tab press counts as handled even when there is nothing to focus, and never reaches key
    // handlers.
    if (down && event.keyCode == ui::KeyCode::tab) {
        advance(graph, (event.modifierFlags & ui::ModifierFlags::shift) != 0);
        return true;
    }
    // Whatever is not a key-down becomes an up press, so callers should pass key events only.
    KeyPress press{event.keyCode, event.characters, event.modifierFlags,
                   !down             ? KeyPressPhases::up
                   : event.isARepeat ? KeyPressPhases::repeat
                                     : KeyPressPhases::down};
    for (Node* n = focusedNode(graph); n; n = n->parent()) {
        if (auto* f = dynamic_cast<FocusNode*>(n); f && f->deliver(press) == KeyPressResult::handled) {
            return true;
        }
    }
    return false;
}

bool hasFocusable(ViewGraph& graph) {
    std::vector<FocusNode*> order;
    if (graph.root()) {
        collect(*graph.root(), order);
    }
    return !order.empty();
}

// Drops the entry without calling focusChanged; a later setFocus starts a fresh one.
void forget(ViewGraph& graph) {
    states().erase(&graph);
}

} // namespace focus

} // namespace platform::declarative
