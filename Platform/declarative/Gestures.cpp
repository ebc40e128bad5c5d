/*
 * Builds gesture and hover views and decides which gesture acts on pointer input. A press, move,
 * release or pinch reaches a node through its group view; the node works out what its leaves want
 * and queues that as a candidate, and nothing runs yet. resolveGestures must follow once the event
 * has passed the nodes: it sorts the candidates, picks a winner for the press and runs the
 * actions, which also mark drags and pinches as running. Hover takes another path, with setPointer
 * storing the position and resolveHover testing each registered node against it. Both keep their
 * state in static maps keyed by the graph's address, so entries have to be dropped when a graph
 * goes.
 */
#include "Platform/declarative/Gestures.hpp"

#include "Platform/declarative/Scroll.hpp"
#include "Platform/ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace platform::declarative {

// Works on a copy, so the gesture it is called on keeps its own action. There is one slot for each
// event: a second onChanged in a chain replaces the first.
DragGesture DragGesture::onChanged(std::function<void(const DragValue&)> action) const {
    auto g = *this;
    g.changed = std::move(action);
    return g;
}
DragGesture DragGesture::onEnded(std::function<void(const DragValue&)> action) const {
    auto g = *this;
    g.ended = std::move(action);
    return g;
}

TapGesture TapGesture::onEnded(std::function<void()> action) const {
    auto g = *this;
    g.ended = std::move(action);
    return g;
}
MagnifyGesture MagnifyGesture::onChanged(std::function<void(const MagnifyValue&)> action) const {
    auto g = *this;
    g.changed = std::move(action);
    return g;
}
MagnifyGesture MagnifyGesture::onEnded(std::function<void(const MagnifyValue&)> action) const {
    auto g = *this;
    g.ended = std::move(action);
    return g;
}

AnyGesture::AnyGesture(TapGesture tap) : kind_(Kind::tap), tap_(std::move(tap)) {}
AnyGesture::AnyGesture(DragGesture drag) : kind_(Kind::drag), drag_(std::move(drag)) {}
AnyGesture::AnyGesture(MagnifyGesture magnify) : kind_(Kind::magnify), magnify_(std::move(magnify)) {}

// Composing nests whole gestures as exactly two parts. The tree walks below depend on this: empty
// parts mean a leaf, and allowed reads parts 0 and 1 without checking the size.
AnyGesture AnyGesture::simultaneously(AnyGesture other) const {
    AnyGesture g;
    g.kind_ = Kind::simultaneous;
    g.parts_ = {*this, std::move(other)};
    return g;
}
AnyGesture AnyGesture::exclusively(AnyGesture other) const {
    AnyGesture g;
    g.kind_ = Kind::exclusive;
    g.parts_ = {*this, std::move(other)};
    return g;
}
AnyGesture SimultaneousGesture(AnyGesture first, AnyGesture second) {
    return first.simultaneously(std::move(second));
}
AnyGesture ExclusiveGesture(AnyGesture first, AnyGesture second) {
    return first.exclusively(std::move(second));
}

namespace {
AnyView attach(AnyView content, AnyGesture g, GesturePriority priority) {
    GestureView v;
    v.content = std::move(content);
    v.gesture = std::move(g);
    v.priority = priority;
    return v;
}
} // namespace

// A count below 1 is raised to 1, so 0 or -3 gives a plain single tap.
AnyView onTapGesture(AnyView content, std::function<void()> action, int count) {
    return attach(std::move(content), TapGesture{std::max(1, count), std::move(action)},
                  GesturePriority::normal);
}
AnyView gesture(AnyView content, AnyGesture g) {
    return attach(std::move(content), std::move(g), GesturePriority::normal);
}
AnyView highPriorityGesture(AnyView content, AnyGesture g) {
    return attach(std::move(content), std::move(g), GesturePriority::high);
}
AnyView simultaneousGesture(AnyView content, AnyGesture g) {
    return attach(std::move(content), std::move(g), GesturePriority::simultaneous);
}
AnyView onHover(AnyView content, std::function<void(bool)> action) {
    // The first braces initialise the View base. The continuous function stays empty, and
    // HoverNode::pointerAt tests each function before calling it.
    return HoverView{{}, std::move(content), std::move(action), {}};
}
AnyView onContinuousHover(AnyView content, std::function<void(const HoverPhase&)> action) {
    return HoverView{{}, std::move(content), {}, std::move(action)};
}

// ---------------------------------------------------------------------------------------------
// The gestures of one press, across the views that saw it

namespace {

// What one node wants to do for one event. A node can queue several before they are resolved: a
// release queues its last drag change and then the end.
struct Candidate {
    GestureNode* node = nullptr;
    // Expires with the node, so a candidate whose node was destroyed by an earlier action is
    // skipped without touching the raw pointer.
    std::weak_ptr<bool> alive;
    int rank = 0;  // 0 high priority, 1 normal
    int order = 0; // within a rank: high ones outermost first, normal ones innermost first
    bool simultaneous = false;
    std::vector<std::function<void()>> actions;
};

// The contest of one press in one graph. It is created by the first offer, outlives the single
// events, and is erased when the press ends or the graph is forgotten.
struct Arena {
    // The node that won the press; null until a candidate that is not simultaneous has acted.
    GestureNode* owner = nullptr;
    // Nodes that lost to the owner. They stay out until the arena is erased, even if the owner is
    // destroyed in the meantime.
    std::set<GestureNode*> failed;
    std::vector<Candidate> pending;
};

std::map<const ViewGraph*, Arena>& arenas() {
    static std::map<const ViewGraph*, Arena> all;
    return all;
}

std::size_t leafCount(const AnyGesture& g) {
    if (g.parts().empty()) {
        return 1;
    }
    std::size_t n = 0;
    for (auto& part : g.parts()) {
        n += leafCount(part);
    }
    return n;
}

} // namespace

void resolveGestures(ViewGraph& graph, bool endOfPress) {
    auto it = arenas().find(&graph);
    if (it == arenas().end()) {
        return;
    }
    // The list is taken out before any action runs, so a candidate queued by an action does not
    // disturb this loop and is not part of this pass.
    auto pending = std::move(it->second.pending);
    it->second.pending.clear();
    // High priority sorts before normal, then by order. For normal gestures at depths 3 and 5 the
    // orders are -3 and -5, so the inner one comes first; for high ones they are 3 and 5, so the
    // outer one does. The sort must be stable: the change and the end queued by one release have
    // equal keys, and the change has to run first.
    std::stable_sort(pending.begin(), pending.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
    });
    for (auto& c : pending) {
        // Looked up again for each candidate, because the iterator from the top is invalid once an
        // action has led to forgetGestures.
        auto found = arenas().find(&graph); // an action may end the graph
        if (found == arenas().end() || c.alive.expired()) {
            continue;
        }
        auto& arena = found->second;
        // Simultaneous candidates skip the contest altogether: they neither take the press nor
        // lose it.
        if (!c.simultaneous) {
            if (arena.failed.count(c.node) > 0) {
                continue;
            }
            if (!arena.owner) {
                arena.owner = c.node; // the first with precedence wins the press
            } else if (arena.owner != c.node) {
                // Losing lasts for the whole press. If an outer drag has claimed it during the
                // moves, an inner tap offered at the release ends up here and does not run.
                arena.failed.insert(c.node);
                continue;
            }
        }
        for (auto& action : c.actions) {
            action();
        }
    }
    // Erased by key, since the actions may already have removed the entry. The next press then
    // starts with no owner and no failed nodes.
    if (endOfPress) {
        arenas().erase(&graph);
    }
}

void forgetGestures(const ViewGraph* graph) {
    arenas().erase(graph);
}

// ---------------------------------------------------------------------------------------------
// Taps, drags and pinches

namespace {
/// The group view of a gesture: sees the presses and pinches of its content, then passes them
/// on so gestures further out see them too (which of them acts is decided once they all have).
class GestureGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    bool mouseDownCanMoveWindow() const override { return false; }
    // Not owned. The node clears it in its destructor, because the view is shared and may outlive
    // the node.
    GestureNode* node = nullptr;
    void mouseDown(const ui::Event& e) override {
        if (node) {
            node->pressed(e);
        }
        ui::View::mouseDown(e);
    }
    void mouseDragged(const ui::Event& e) override {
        if (node) {
            node->moved(e);
        }
        ui::View::mouseDragged(e);
    }
    void mouseUp(const ui::Event& e) override {
        if (node) {
            node->released(e);
        }
        ui::View::mouseUp(e);
    }
    void magnify(const ui::Event& e) override {
        if (node) {
            node->magnified(e);
        }
        ui::View::magnify(e);
    }
};
} // namespace

GestureNode::GestureNode(ViewGraph& graph)
    : SingleChildNode(graph), view_(std::make_shared<GestureGroupView>()) {
    static_cast<GestureGroupView&>(*view_).node = this;
}

// Frees the press if this node owned it, so another node can still win. The address also leaves
// the failed set, where a new node allocated at the same place would be taken for the loser.
GestureNode::~GestureNode() {
    static_cast<GestureGroupView&>(*view_).node = nullptr;
    auto it = arenas().find(&graph());
    if (it != arenas().end()) {
        if (it->second.owner == this) {
            it->second.owner = nullptr;
        }
        it->second.failed.erase(this);
    }
}

ui::View* GestureNode::drawnView() {
    return view_.get();
}

// Flattens the gesture tree depth first, left to right. anyActive and allowed count leaves in the
// same order, which is what makes an index mean the same leaf in all three. Each leaf keeps the
// address of its gesture, so the argument must be the node's stored value and not a temporary.
void GestureNode::collect(const AnyGesture& g) {
    if (g.parts().empty()) {
        leaves_.push_back({&g, false, false});
        return;
    }
    for (auto& part : g.parts()) {
        collect(part);
    }
}

void GestureNode::updated(bool first) {
    if (first) {
        mountDrawnView();
    }
    // The leaves point into the value just taken; a press in progress keeps its state when the
    // gesture keeps its shape.
    auto old = std::move(leaves_);
    leaves_.clear();
    collect(value().gesture);
    if (old.size() == leaves_.size()) {
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (old[i].gesture && old[i].gesture->kind() == leaves_[i].gesture->kind()) {
                leaves_[i].active = old[i].active;
                leaves_[i].failed = old[i].failed;
            }
        }
    }
    SingleChildNode::updated(first);
}

void GestureNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    if (child_) {
        // The child lives inside this node's own view, so its frame starts at zero and the host
        // origin moves instead: a host origin of (10, 20) and a frame at (5, 5) give the child
        // (15, 25).
        child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                      PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                      placementProposal());
    }
}

// Yields root coordinates, the same space as globalFrame, so the two can be compared directly.
Point GestureNode::locate(const ui::Event& e) const {
    return graph().host().convertPoint(e.locationInWindow, nullptr);
}

// Needs start_ to be set. With a start at (100, 50), the pointer at (130, 40) and an origin of
// (20, 10), the result is start (80, 40), location (110, 30) and translation (30, -10). The origin
// cancels out of the translation.
DragValue GestureNode::dragValue(Point at, const DragGesture& drag) const {
    // Stays zero, meaning root coordinates, for the global space and for a name that no ancestor
    // carries.
    Point origin{};
    if (drag.coordinateSpace == CoordinateSpaceKind::local) {
        origin = globalFrame().origin;
    } else if (drag.coordinateSpace == CoordinateSpaceKind::named) {
        for (const Node* n = parent(); n; n = n->parent()) {
            if (auto* named = dynamic_cast<const CoordinateSpaceNode*>(n);
                named && named->spaceName() == drag.coordinateSpaceName) {
                origin = named->globalFrame().origin;
                break;
            }
        }
    }
    Point start{start_->x - origin.x, start_->y - origin.y};
    Point now{at.x - origin.x, at.y - origin.y};
    return {start, now, {now.x - start.x, now.y - start.y}};
}

bool GestureNode::anyActive(const AnyGesture& g, std::size_t& next) const {
    if (g.parts().empty()) {
        return leaves_[next++].active;
    }
    bool active = false;
    for (auto& part : g.parts()) {
        // The recursive call stands first on purpose: with the operands swapped, an active earlier
        // part would short-circuit it and next would not move past this part's leaves.
        active = anyActive(part, next) || active;
    }
    return active;
}

// Filters the wants by the rules of the tree, with next as the running leaf index. For an
// exclusive pair whose first part holds two leaves, the first call takes indices 0 and 1 and the
// second takes 2. Both parts are walked before either is chosen, so next ends up right for the
// caller.
GestureNode::Wants GestureNode::allowed(const AnyGesture& g, const Wants& wants, std::size_t& next) const {
    if (g.parts().empty()) {
        std::size_t index = next++;
        Wants out;
        for (auto& want : wants) {
            if (want.first == index) {
                out.push_back(want);
            }
        }
        return out;
    }
    std::size_t firstStart = next;
    Wants first = allowed(g.parts()[0], wants, next);
    std::size_t secondStart = next;
    Wants second = allowed(g.parts()[1], wants, next);
    if (g.kind() == AnyGesture::Kind::simultaneous) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }
    // Exclusive: the first wins when it acts or runs; the second only while the first is idle.
    std::size_t probe = firstStart;
    // A running first part blocks the second even when it wants nothing for this event. The probe
    // starts again at the first part's own leaves, as next is already past them.
    if (!first.empty() || anyActive(g.parts()[0], probe)) {
        return first;
    }
    (void)secondStart;
    return second;
}

// Queues at most one candidate for each call, holding the actions of all chosen leaves, so the
// leaves of one node win or lose the press together. With nothing chosen, no arena is created.
void GestureNode::offer(Wants wants, bool) {
    std::size_t next = 0;
    auto chosen = allowed(value().gesture, wants, next);
    if (chosen.empty()) {
        return;
    }
    Candidate c;
    c.node = this;
    c.alive = alive_;
    c.simultaneous = value().priority == GesturePriority::simultaneous;
    c.rank = value().priority == GesturePriority::high ? 0 : 1;
    // Depth is negated for normal priority because the sort is ascending and the deepest node has
    // to come first.
    c.order = value().priority == GesturePriority::high ? depth() : -depth();
    for (auto& [index, action] : chosen) {
        c.actions.push_back(std::move(action));
    }
    arenas()[&graph()].pending.push_back(std::move(c));
}

void GestureNode::pressed(const ui::Event& e) {
    start_ = locate(e);
    tapFailed_ = false;
    for (auto& leaf : leaves_) {
        // Pinches are left alone, so a press that arrives during a pinch does not stop it.
        if (leaf.gesture->kind() != AnyGesture::Kind::magnify) {
            leaf.active = leaf.failed = false;
        }
    }
}

void GestureNode::moved(const ui::Event& e) {
    if (!start_) {
        return;
    }
    Point at = locate(e);
    double distance = std::hypot(at.x - start_->x, at.y - start_->y);
    // Sticks until the next press: moving out by 10 and back to the start still rules out the tap.
    if (distance >= tapSlop) {
        tapFailed_ = true;
    }
    Wants wants;
    starting_.clear();
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        auto& leaf = leaves_[i];
        if (leaf.gesture->kind() != AnyGesture::Kind::drag || leaf.failed) {
            continue;
        }
        auto& drag = *leaf.gesture->drag();
        // The minimum distance only guards the start. With the default of 10, a move by (6, 8)
        // measures exactly 10 and starts the drag; once it runs, moving back to a distance of 4 is
        // still reported.
        if (!leaf.active && distance < drag.minimumDistance) {
            continue;
        }
        if (!leaf.active) {
            // Remembered for released, which runs before the queued action has had a chance to set
            // active.
            starting_.push_back(i);
        }
        auto v = dragValue(at, drag);
        // The value is computed now, but the action runs later from resolveGestures, after other
        // actions may have destroyed this node or changed its leaves; hence the checks. Active is
        // set only here, so a drag that loses the press does not count as running.
        wants.push_back({i, [this, i, v, alive = std::weak_ptr<bool>(alive_)] {
                             if (alive.expired() || i >= leaves_.size()) {
                                 return;
                             }
                             leaves_[i].active = true;
                             if (auto& changed = leaves_[i].gesture->drag()->changed) {
                                 changed(v);
                             }
                         }});
    }
    offer(std::move(wants), true);
}

void GestureNode::released(const ui::Event& e) {
    if (!start_) {
        return;
    }
    // Handles the release position as a last move first. This refreshes starting_ and queues the
    // final change ahead of the end, and it needs start_, which is reset only at the bottom.
    moved(e);
    Point at = locate(e);
    Wants wants;
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        auto& leaf = leaves_[i];
        if (leaf.failed) {
            continue;
        }
        if (leaf.gesture->kind() == AnyGesture::Kind::drag) {
            // Ends the drag that runs (or that the movement of this release starts); a drag
            // that never started wants nothing.
            if (!leaf.active && std::find(starting_.begin(), starting_.end(), i) == starting_.end()) {
                continue;
            }
            auto v = dragValue(at, *leaf.gesture->drag());
            wants.push_back({i, [this, i, v, alive = std::weak_ptr<bool>(alive_)] {
                                 // Active is tested again because the change queued by the same
                                 // release may have lost the press; the drag then did not start
                                 // and must not report an end.
                                 if (alive.expired() || i >= leaves_.size() || !leaves_[i].active) {
                                     return;
                                 }
                                 leaves_[i].active = false;
                                 if (auto& ended = leaves_[i].gesture->drag()->ended) {
                                     ended(v);
                                 }
                             }});
        } else if (leaf.gesture->kind() == AnyGesture::Kind::tap) {
            auto& tap = *leaf.gesture->tap();
            bool anyDrag = std::any_of(leaves_.begin(), leaves_.end(), [](auto& l) { return l.active; });
            // A tap needs a pointer that stayed within the slop, no running drag or pinch in this
            // node, and a release inside the view. The click count is a minimum: a count of 2
            // ignores the release with clickCount 1 and accepts the one with 2, while a count of 1
            // accepts both.
            if (!tapFailed_ && !anyDrag && e.clickCount >= tap.count && globalFrame().contains(at)) {
                wants.push_back({i, [this, i, alive = std::weak_ptr<bool>(alive_)] {
                                     if (alive.expired() || i >= leaves_.size()) {
                                         return;
                                     }
                                     if (auto& ended = leaves_[i].gesture->tap()->ended) {
                                         ended();
                                     }
                                 }});
            }
        }
    }
    offer(std::move(wants), true);
    // Moves and releases without a new press are ignored from here on. The queued actions hold
    // their own copy of the value.
    start_.reset();
}

void GestureNode::magnified(const ui::Event& e) {
    using P = ui::Event::Phase;
    Point at = locate(e);
    // A pinch also starts when an event arrives with none in progress, so a missing began phase
    // does not leave pinchStart_ empty where it is read below.
    if (e.phase == P::began || !pinchStart_) {
        scale_ = 1;
        pinchStart_ = Point{at.x - globalFrame().origin.x, at.y - globalFrame().origin.y};
        for (auto& leaf : leaves_) {
            if (leaf.gesture->kind() == AnyGesture::Kind::magnify) {
                leaf.active = leaf.failed = false;
            }
        }
    }
    bool ending = e.phase == P::ended || e.phase == P::cancelled;
    if (!ending) {
        // Each event carries a relative change, so they multiply: two events of 0.1 give 1.1 and
        // then 1.21. The ending event leaves the scale as it was.
        scale_ *= 1 + e.magnification;
    }
    MagnifyValue v{scale_, *pinchStart_};
    Wants wants;
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        auto& leaf = leaves_[i];
        if (leaf.gesture->kind() != AnyGesture::Kind::magnify || leaf.failed) {
            continue;
        }
        auto& pinch = *leaf.gesture->magnify();
        if (ending) {
            // Cancelled counts as ended, so the ended action is offered in both cases, but only
            // for a pinch that was recognised.
            if (leaf.active) {
                wants.push_back({i, [this, i, v, alive = std::weak_ptr<bool>(alive_)] {
                                     if (alive.expired() || i >= leaves_.size()) {
                                         return;
                                     }
                                     leaves_[i].active = false;
                                     if (auto& ended = leaves_[i].gesture->magnify()->ended) {
                                         ended(v);
                                     }
                                 }});
            }
            continue;
        }
        // With the default delta of 0.01, a scale of 1.005 is still ignored and 1.02 starts the
        // pinch. Once it runs, a return to 1 is reported too.
        if (!leaf.active && std::abs(scale_ - 1) < pinch.minimumScaleDelta) {
            continue;
        }
        wants.push_back({i, [this, i, v, alive = std::weak_ptr<bool>(alive_)] {
                             if (alive.expired() || i >= leaves_.size()) {
                                 return;
                             }
                             leaves_[i].active = true;
                             if (auto& changed = leaves_[i].gesture->magnify()->changed) {
                                 changed(v);
                             }
                         }});
    }
    if (ending) {
        pinchStart_.reset();
    }
    offer(std::move(wants), true);
}

// ---------------------------------------------------------------------------------------------
// Hover

namespace {
// The last known pointer position of a graph, in root coordinates, and the hover nodes to test
// against it. The nodes are not owned: they add themselves on construction and remove themselves
// on destruction.
struct HoverRegistry {
    std::optional<Point> pointer;
    std::vector<HoverNode*> nodes;
};
std::map<const ViewGraph*, HoverRegistry>& registries() {
    static std::map<const ViewGraph*, HoverRegistry> all;
    return all;
}
} // namespace

HoverNode::HoverNode(ViewGraph& graph) : SingleChildNode(graph) {
    registries()[&graph].nodes.push_back(this);
}

HoverNode::~HoverNode() {
    auto it = registries().find(&graph());
    if (it != registries().end()) {
        std::erase(it->second.nodes, this);
        if (it->second.nodes.empty()) {
            registries().erase(it);
        }
    }
}

// Compares the new state with the old one and calls the actions only on a change: both on entering
// or leaving, and only the continuous one for a move inside. No point, or a node that is not
// mounted, counts as outside.
void HoverNode::pointerAt(std::optional<Point> point) {
    bool inside = false;
    Point local;
    if (point && isMounted()) {
        inside = globalFrame().contains(*point);
        // Content scrolled out of sight under the pointer does not hover.
        for (Node* n = parent(); inside && n; n = n->parent()) {
            if (auto* scroll = n->asScrollNode()) {
                inside = scroll->visibleRectInRoot().contains(*point);
            }
        }
        // May lie outside the view's bounds when the pointer has just left; without a point it
        // keeps its default value.
        local = {point->x - globalFrame().origin.x, point->y - globalFrame().origin.y};
    }
    if (inside != hovered_) {
        // Set before the actions run, so resolving hover again from inside one does not report the
        // same change twice.
        hovered_ = inside;
        if (value().hover) {
            value().hover(inside);
        }
        if (value().continuous) {
            value().continuous(HoverPhase{inside, local});
        }
        lastLocation_ = inside ? std::optional<Point>(local) : std::nullopt;
        return;
    }
    // Compares positions within the view, so content moving under a resting pointer is reported:
    // with the pointer at (110, 45), a view origin going from (100, 40) to (100, 30) changes the
    // location from (10, 5) to (10, 15). The same location twice stays silent.
    if (inside && value().continuous && !(lastLocation_ && *lastLocation_ == local)) {
        lastLocation_ = local;
        value().continuous(HoverPhase{true, local});
    }
}

void setPointer(ViewGraph& graph, std::optional<Point> point) {
    auto it = registries().find(&graph);
    if (it != registries().end()) {
        it->second.pointer = point;
    } else if (point) {
        // Kept even when no hover node exists yet, so one that registers later can be resolved
        // against it. A pointer that left needs no new entry.
        registries()[&graph].pointer = point;
    }
    resolveHover(graph);
}

// Runs no hover actions itself. The entry has to stay while nodes are registered, as it is their
// only list; then just the position is cleared.
void forgetPointer(ViewGraph& graph) {
    auto it = registries().find(&graph);
    if (it != registries().end()) {
        if (it->second.nodes.empty()) {
            registries().erase(it);
        } else {
            it->second.pointer.reset();
        }
    }
}

void resolveHover(ViewGraph& graph) {
    auto it = registries().find(&graph);
    if (it == registries().end()) {
        return;
    }
    // A hover action may change state (not the tree): copy the list first.
    auto nodes = it->second.nodes;
    auto pointer = it->second.pointer;
    for (auto* node : nodes) {
        node->pointerAt(pointer);
    }
}

} // namespace platform::declarative
