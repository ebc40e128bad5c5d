#include "Platform/declarative/Gestures.hpp"

#include "Platform/declarative/Scroll.hpp"
#include "Platform/ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace platform::declarative {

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

AnyView onTapGesture(AnyView content, std::function<void()> action, int count) {
    GestureView v;
    v.content = std::move(content);
    v.tapCount = std::max(1, count);
    v.tap = std::move(action);
    return v;
}
AnyView gesture(AnyView content, DragGesture drag) {
    GestureView v;
    v.content = std::move(content);
    v.drag = std::move(drag);
    return v;
}
AnyView onHover(AnyView content, std::function<void(bool)> action) {
    return HoverView{{}, std::move(content), std::move(action), {}};
}
AnyView onContinuousHover(AnyView content, std::function<void(const HoverPhase&)> action) {
    return HoverView{{}, std::move(content), {}, std::move(action)};
}

// ---------------------------------------------------------------------------------------------
// Taps and drags

namespace {
/// The group view of a gesture: sees the presses of its content, then passes them on so
/// gestures further out see them too.
class GestureGroupView final : public ui::View {
public:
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
};
} // namespace

GestureNode::GestureNode(ViewGraph& graph)
    : SingleChildNode(graph), view_(std::make_shared<GestureGroupView>()) {
    static_cast<GestureGroupView&>(*view_).node = this;
}

GestureNode::~GestureNode() {
    static_cast<GestureGroupView&>(*view_).node = nullptr;
}

ui::View* GestureNode::drawnView() {
    return view_.get();
}

void GestureNode::updated(bool first) {
    if (first) {
        mountDrawnView();
    }
    SingleChildNode::updated(first);
}

void GestureNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    if (child_) {
        child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                      PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                      placementProposal());
    }
}

Point GestureNode::locate(const ui::Event& e) const {
    return graph().host().convertPoint(e.locationInWindow, nullptr);
}

DragValue GestureNode::dragValue(Point at) const {
    Point origin{};
    if (value().drag && value().drag->coordinateSpace != CoordinateSpaceKind::global) {
        origin = globalFrame().origin;
    }
    Point start{start_->x - origin.x, start_->y - origin.y};
    Point now{at.x - origin.x, at.y - origin.y};
    return {start, now, {now.x - start.x, now.y - start.y}};
}

void GestureNode::pressed(const ui::Event& e) {
    start_ = locate(e);
    dragging_ = false;
    tapFailed_ = false;
}

void GestureNode::moved(const ui::Event& e) {
    if (!start_) {
        return;
    }
    Point at = locate(e);
    double distance = std::hypot(at.x - start_->x, at.y - start_->y);
    if (distance >= tapSlop) {
        tapFailed_ = true;
    }
    auto& drag = value().drag;
    if (drag && (dragging_ || distance >= drag->minimumDistance)) {
        dragging_ = true;
        if (drag->changed) {
            drag->changed(dragValue(at));
        }
    }
}

void GestureNode::released(const ui::Event& e) {
    if (!start_) {
        return;
    }
    moved(e);
    Point at = locate(e);
    if (dragging_) {
        if (value().drag->ended) {
            value().drag->ended(dragValue(at));
        }
    } else if (value().tapCount > 0 && !tapFailed_ && e.clickCount >= value().tapCount && value().tap &&
               globalFrame().contains(at)) {
        value().tap();
    }
    start_.reset();
    dragging_ = false;
}

// ---------------------------------------------------------------------------------------------
// Hover

namespace {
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

void HoverNode::pointerAt(std::optional<Point> point) {
    bool inside = false;
    Point local;
    if (point && isMounted()) {
        inside = globalFrame().contains(*point);
        // Content scrolled out of sight under the pointer does not hover.
        for (Node* n = parent(); inside && n; n = n->parent()) {
            if (auto* scroll = dynamic_cast<ScrollNode*>(n)) {
                inside = scroll->visibleRectInRoot().contains(*point);
            }
        }
        local = {point->x - globalFrame().origin.x, point->y - globalFrame().origin.y};
    }
    if (inside != hovered_) {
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
        registries()[&graph].pointer = point;
    }
    resolveHover(graph);
}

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
