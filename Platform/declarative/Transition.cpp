#include "Platform/declarative/Transition.hpp"

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/View.hpp"

namespace platform::declarative {

namespace {

TransitionState combine(TransitionState a, const TransitionState& b) {
    a.opacity *= b.opacity;
    a.scale *= b.scale;
    if (b.scale != 1) {
        a.anchor = b.anchor;
    }
    a.offset = {a.offset.width + b.offset.width, a.offset.height + b.offset.height};
    a.offsetFraction = {a.offsetFraction.width + b.offsetFraction.width,
                        a.offsetFraction.height + b.offsetFraction.height};
    return a;
}

TransitionState towards(Edge edge) {
    TransitionState s;
    s.offsetFraction = {edge == edgeLeading    ? -1.0
                        : edge == edgeTrailing ? 1.0
                                               : 0.0,
                        edge == edgeTop      ? -1.0
                        : edge == edgeBottom ? 1.0
                                             : 0.0};
    return s;
}

Edge opposite(Edge edge) {
    switch (edge) {
    case edgeTop:
        return edgeBottom;
    case edgeBottom:
        return edgeTop;
    case edgeLeading:
        return edgeTrailing;
    default:
        return edgeLeading;
    }
}

/// The group view of a transition: hit testing stops while its view is being removed.
class TransitionGroupView final : public ui::View {
public:
    bool removing = false;
    ui::View* hitTest(Point p) override { return removing ? nullptr : ui::View::hitTest(p); }
};

void writeState(ui::View& view, const std::vector<double>& e) {
    auto& layer = *view.layer();
    if (layer.opacity() != e[0]) {
        layer.setOpacity(e[0]);
    }
    auto transform = graphics::AffineTransform::scale(e[1], e[1])
                         .concatenating(graphics::AffineTransform::translation(e[2], e[3]));
    if (!(layer.transform() == transform)) {
        layer.setTransform(transform);
    }
}

} // namespace

AnyTransition AnyTransition::opacity() {
    AnyTransition t;
    t.insertion.opacity = t.removal.opacity = 0;
    return t;
}

AnyTransition AnyTransition::scale(double scale, UnitPoint anchor) {
    AnyTransition t;
    t.insertion.scale = t.removal.scale = scale;
    t.insertion.anchor = t.removal.anchor = anchor;
    return t;
}

AnyTransition AnyTransition::offset(double x, double y) {
    AnyTransition t;
    t.insertion.offset = t.removal.offset = {x, y};
    return t;
}

AnyTransition AnyTransition::move(Edge edge) {
    AnyTransition t;
    t.insertion = t.removal = towards(edge);
    return t;
}

AnyTransition AnyTransition::push(Edge from) {
    AnyTransition t;
    t.insertion = towards(from);
    t.removal = towards(opposite(from));
    return t.combined(opacity());
}

AnyTransition AnyTransition::slide() {
    AnyTransition t;
    t.insertion = towards(edgeLeading);
    t.removal = towards(edgeTrailing);
    return t;
}

AnyTransition AnyTransition::asymmetric(const AnyTransition& insertion, const AnyTransition& removal) {
    AnyTransition t;
    t.insertion = insertion.insertion;
    t.removal = removal.removal;
    return t;
}

AnyTransition AnyTransition::combined(const AnyTransition& other) const {
    AnyTransition t;
    t.insertion = combine(insertion, other.insertion);
    t.removal = combine(removal, other.removal);
    return t;
}

AnyView transition(AnyView content, AnyTransition t) {
    return TransitionView{{}, std::move(content), std::move(t)};
}

TransitionNode::TransitionNode(ViewGraph& graph)
    : SingleChildNode(graph), view_(std::make_shared<TransitionGroupView>()) {}

TransitionNode::~TransitionNode() = default;

ui::View* TransitionNode::drawnView() {
    return view_.get();
}

void TransitionNode::updated(bool first) {
    if (first) {
        mountDrawnView();
        // Views there from the start come in without a transition.
        inserted_ = graph().statistics().updates > 1;
    }
    SingleChildNode::updated(first);
}

std::vector<double> TransitionNode::stateValues(const TransitionState& s) const {
    auto size = frame().size;
    return {s.opacity, s.scale, s.offset.width + s.offsetFraction.width * size.width,
            s.offset.height + s.offsetFraction.height * size.height};
}

void TransitionNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    if (std::exchange(inserted_, false)) {
        auto t = effectiveTransaction();
        if (t.animation && !t.disablesAnimations) {
            auto& active = value().transition.insertion;
            view_->layer()->setAnchorPoint({active.anchor.x, active.anchor.y});
            auto from = stateValues(active);
            writeState(*view_, from);
            detail::animateProperty(*view_, detail::AnimatedProperty::effect, from, stateValues({}),
                                    writeState, true, t);
        }
    }
    if (child_) {
        child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                      PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                      placementProposal());
    }
}

void TransitionNode::startRemoval(const Transaction& transaction, std::function<void()> finished) {
    static_cast<TransitionGroupView&>(*view_).removing = true;
    auto& active = value().transition.removal;
    view_->layer()->setAnchorPoint({active.anchor.x, active.anchor.y});
    Transaction t = transaction;
    t.completion = std::make_shared<detail::AnimationCompletion>(std::move(finished));
    auto* shown = detail::animationTarget(*view_, detail::AnimatedProperty::effect);
    auto from = shown ? *shown : stateValues({});
    detail::animateProperty(*view_, detail::AnimatedProperty::effect, from, stateValues(active), writeState,
                            true, t);
}

} // namespace platform::declarative
