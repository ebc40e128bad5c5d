/*
 * Animates a view in when it is inserted and out when it is removed, along two paths: the opacity,
 * scale and offset of a wrapping view's layer, and modifiers rebuilt around the content at a
 * progress from 0 (identity) to 1 (active). The factories only fill in the far states and the
 * modifier lists, and the node plays them. An insertion is prepared in the first update but starts
 * at the first placement, as offset fractions need a size. A removal can take over from an
 * insertion still running. Each modifier step stores the progress, rebuilds the content and then
 * has it laid out again.
 */
#include "Platform/declarative/Transition.hpp"

#include "Platform/declarative/Containers.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/View.hpp"

namespace platform::declarative {

namespace {

TransitionState combine(TransitionState a, const TransitionState& b) {
    a.opacity *= b.opacity;
    a.scale *= b.scale;
    // The second anchor counts only if the second state scales, so a scale combined with a fade
    // keeps its own anchor. When both scale, 0.5 and 0.5 give 0.25 about the second anchor.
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
    bool drawsOwnContent() const override { return false; }
    bool removing = false;
    ui::View* hitTest(Point p) override { return removing ? nullptr : ui::View::hitTest(p); }
};

// The values are opacity, scale, x and y, in the order stateValues gives them. A layer property
// that already has its value is not set again.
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
    // The fade multiplies the opacity at both ends by 0 and leaves the two offsets as they are.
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
    // The removal half of the first argument and the insertion half of the second are dropped.
    t.insertion = insertion.insertion;
    t.removal = removal.removal;
    t.insertionModifiers = insertion.insertionModifiers;
    t.removalModifiers = removal.removalModifiers;
    return t;
}

AnyTransition AnyTransition::combined(const AnyTransition& other) const {
    AnyTransition t;
    t.insertion = combine(insertion, other.insertion);
    t.removal = combine(removal, other.removal);
    t.insertionModifiers = insertionModifiers;
    // Order matters: modifiedContent wraps in list order, so the other transition's modifiers go
    // outside this one's.
    t.insertionModifiers.insert(t.insertionModifiers.end(), other.insertionModifiers.begin(),
                                other.insertionModifiers.end());
    t.removalModifiers = removalModifiers;
    t.removalModifiers.insert(t.removalModifiers.end(), other.removalModifiers.begin(),
                              other.removalModifiers.end());
    return t;
}

AnyView transition(AnyView content, AnyTransition t) {
    if (content.type() == typeid(IdView)) {
        // Outside, the transition would stay while the identity inside it swapped its content at
        // once: the identity is kept outermost, so the identified view is what comes and goes.
        const auto& identified = content.as<IdView>();
        // The call recurses, so under several nested identities the transition ends up inside the
        // innermost one.
        return IdView{{}, transition(identified.content, std::move(t)), identified.identity};
    }
    return TransitionView{{}, std::move(content), std::move(t)};
}

bool transitionsPlacedOnMoves() {
    // Read once, at the first call: a later change of the environment has no effect.
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_TRANSITIONS_PLACED_ON_MOVES");
    return on;
}

TransitionNode::TransitionNode(ViewGraph& graph)
    : SingleChildNode(graph), view_(std::make_shared<TransitionGroupView>()) {}

TransitionNode::~TransitionNode() {
    // showProgress hands this pointer to the graph during a removal, so it is taken back before
    // the node goes.
    graph().removeOrderDirty(this);
}

ui::View* TransitionNode::drawnView() {
    return view_.get();
}

void TransitionNode::updated(bool first) {
    if (first) {
        mountDrawnView();
        // Views there from the start come in without a transition.
        inserted_ = graph().statistics().updates > 1;
        auto t = effectiveTransaction();
        if (inserted_ && t.animation && !t.disablesAnimations &&
            !value().transition.insertionModifiers.empty()) {
            phase_ = Phase::inserting;
            progress_ = 1; // built with the active modifiers; they animate to identity once placed
        }
    }
    // Later updates come through here too, with phase and progress kept, so an update in the
    // middle of an animation rebuilds the content at the current step.
    reconcile(child_, modifiedContent(), environment());
}

AnyView TransitionNode::modifiedContent() const {
    auto& t = value().transition;
    if (t.insertionModifiers.empty() && t.removalModifiers.empty()) {
        return value().content;
    }
    // Every pair of either list wraps the content (each once, so the structure stays the same
    // from insertion to removal); the pairs of the running phase take its progress.
    std::vector<const TransitionModifier*> all;
    // Pairs are compared by pointer. A transition from modifier() has the same pair in both lists
    // and wraps once; an asymmetric one made of two such transitions wraps twice, the insertion's
    // pair inside.
    for (auto* list : {&t.insertionModifiers, &t.removalModifiers}) {
        for (auto& m : *list) {
            if (std::find(all.begin(), all.end(), m.get()) == all.end()) {
                all.push_back(m.get());
            }
        }
    }
    auto& running = phase_ == Phase::removing ? t.removalModifiers : t.insertionModifiers;
    AnyView content = value().content;
    for (auto* m : all) {
        bool inPhase = phase_ != Phase::resting &&
                       std::any_of(running.begin(), running.end(), [&](auto& r) { return r.get() == m; });
        // A pair of the other phase is applied at 0 instead of being left out. With A for
        // insertion and B for removal, a removal at 0.4 gives A 0 and B 0.4.
        content = m->apply(content, inPhase ? progress_ : 0, phase_ == Phase::removing);
    }
    return content;
}

void TransitionNode::reconcileModifiers() {
    // transactionForDescendants reads this flag, so animations are turned off for the content only
    // during this reconcile, not during ordinary updates.
    reconcilingModifiers_ = true;
    reconcile(child_, modifiedContent(), environment());
    reconcilingModifiers_ = false;
}

std::optional<Transaction> TransitionNode::transactionForDescendants(const Transaction& inherited) const {
    if (!reconcilingModifiers_) {
        return std::nullopt;
    }
    // The transition's own animation moves the modifiers: the content takes each step as it is.
    Transaction t = inherited;
    t.disablesAnimations = true;
    return t;
}

void TransitionNode::showProgress(double progress) {
    if (progress == progress_) {
        return;
    }
    // Stored before the rebuild, because modifiedContent reads it.
    progress_ = progress;
    // Built now, so the layout that follows measures the content as it is at this progress.
    reconcileModifiers();
    if (phase_ == Phase::removing) {
        // Out of the tree: the content takes the size it asks for now, centred where it was.
        if (child_) {
            // The difference is split evenly: a content 60 wide in a frame of 100 goes to x = 20,
            // and one 120 wide to x = -10, over both sides.
            Size size = child_->sizeThatFits(placementProposal());
            Size was = frame().size;
            child_->place(
                Rect((was.width - size.width) / 2, (was.height - size.height) / 2, size.width, size.height),
                PlaceContext{globalFrame().origin}, placementProposal());
        }
        graph().markOrderDirty(this);
        graph().setNeedsUpdate();
        return;
    }
    // A view being inserted is still in the tree, so an ordinary layout pass measures and places
    // it at the new progress.
    invalidateLayout();
}

// Turns fractions into points with the present size: an offset of 10 and a fraction of -1 at a
// width of 200 give x = -190.
std::vector<double> TransitionNode::stateValues(const TransitionState& s) const {
    auto size = frame().size;
    return {s.opacity, s.scale, s.offset.width + s.offsetFraction.width * size.width,
            s.offset.height + s.offsetFraction.height * size.height};
}

void TransitionNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    // Cleared as it is read, so later placements do not start the insertion again.
    if (std::exchange(inserted_, false)) {
        auto t = effectiveTransaction();
        if (phase_ == Phase::inserting) {
            Transaction modifiers = t;
            // Holding the caller's completion, so that waits for this animation too.
            modifiers.completion = std::make_shared<detail::AnimationCompletion>(
                [this, alive = std::weak_ptr<bool>(alive_), outer = t.completion] {
                    // A removal may have begun before this runs; without the phase test the end of
                    // the insertion would put the removal back to rest.
                    if (!alive.expired() && phase_ == Phase::inserting) {
                        phase_ = Phase::resting;
                        progress_ = 0;
                    }
                });
            // Runs down from 1 to 0, from the active modifiers to their identity, with a rebuild
            // at each new value.
            detail::animateValue(
                std::weak_ptr<bool>(alive_), this, detail::AnimatedProperty::custom, {1}, {0},
                [this](const std::vector<double>& p) { showProgress(p[0]); }, true, modifiers);
        }
        if (t.animation && !t.disablesAnimations) {
            auto& active = value().transition.insertion;
            view_->layer()->setAnchorPoint({active.anchor.x, active.anchor.y});
            auto from = stateValues(active);
            // The far state is written before the animation is set up, so the view does not appear
            // at rest first.
            writeState(*view_, from);
            detail::animateProperty(*view_, detail::AnimatedProperty::effect, from, stateValues({}),
                                    writeState, true, t);
        }
    }
    if (child_) {
        // The child fills the group from its own origin, while the context carries the group's
        // position: a host origin of (100, 50) and a frame at (20, 10) give (120, 60).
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
    // The modifier and layer animations below are given this same completion, so it stands for the
    // removal as a whole.
    t.completion = std::make_shared<detail::AnimationCompletion>(std::move(finished));
    if (!value().transition.removalModifiers.empty()) {
        // A removal that interrupts an insertion goes on from its progress: at 0.3 the removal's
        // modifiers run from 0.3 to 1 and do not jump to 0 first.
        double from = phase_ == Phase::inserting ? progress_ : 0;
        phase_ = Phase::removing;
        // A value outside 0 to 1 gets past the early return in showProgress. Otherwise a removal
        // from rest, 0 to 0, would not rebuild the content for the new phase.
        progress_ = -1; // shown anew at once
        showProgress(from);
        detail::animateValue(
            std::weak_ptr<bool>(alive_), this, detail::AnimatedProperty::custom, {from}, {1},
            [this](const std::vector<double>& p) { showProgress(p[0]); }, true, t);
    }
    auto* shown = detail::animationTarget(*view_, detail::AnimatedProperty::effect);
    // With no effect target recorded for the view, the animation starts from rest: opacity 1,
    // scale 1 and no offset.
    auto from = shown ? *shown : stateValues({});
    detail::animateProperty(*view_, detail::AnimatedProperty::effect, from, stateValues(active), writeState,
                            true, t);
}

} // namespace platform::declarative
