#pragma once

// Transitions: how a view comes in when it is inserted and goes out when it is removed, under
// an animated transaction. A removed view stays drawn (without hit testing) until its removal
// animation ends.

#include "Platform/declarative/Modifiers.hpp"

namespace platform::declarative {

/// The look of a view at the far end of a transition: its opacity, its scale about `anchor`
/// and its offset (in points, plus fractions of its own size).
struct TransitionState {
    double opacity = 1;
    double scale = 1;
    UnitPoint anchor = UnitPoint::center();
    Size offset;
    Size offsetFraction;
    bool operator==(const TransitionState&) const = default;
};

/// One pair of a modifier transition: the modifier applied at the far end (active) and at rest
/// (identity).
class TransitionModifier {
public:
    virtual ~TransitionModifier() = default;
    /// `content` with the modifier `progress` of the way from identity (0) to active (1): an
    /// animatable modifier's data is interpolated; another is active only at progress 1, or
    /// from the first frame when `towardsActive` (a removal).
    virtual AnyView apply(AnyView content, double progress, bool towardsActive) const = 0;
};

class AnyTransition {
public:
    static AnyTransition identity() { return {}; }
    static AnyTransition opacity();
    static AnyTransition scale(double scale = 0, UnitPoint anchor = UnitPoint::center());
    static AnyTransition offset(double x, double y);
    /// In from `edge` and out to it again, by the view's own size.
    static AnyTransition move(Edge edge);
    /// In from `edge` and out to the opposite edge, fading.
    static AnyTransition push(Edge from);
    /// In from the leading edge and out to the trailing edge.
    static AnyTransition slide();
    static AnyTransition asymmetric(const AnyTransition& insertion, const AnyTransition& removal);
    /// Both transitions at once (opacities and scales multiply, offsets add, modifiers nest).
    AnyTransition combined(const AnyTransition& other) const;
    /// Inserted views start with `active` and animate to `identity`; removed views animate from
    /// `identity` to `active` (animatable modifiers interpolate their data; others switch).
    template <class M> static AnyTransition modifier(M active, M identity);

    TransitionState insertion;
    TransitionState removal;
    std::vector<std::shared_ptr<const TransitionModifier>> insertionModifiers;
    std::vector<std::shared_ptr<const TransitionModifier>> removalModifiers;
    bool operator==(const AnyTransition&) const = default;
};

class TransitionNode;
struct TransitionView : View<TransitionView> {
    AnyView content;
    AnyTransition transition;
    using NodeType = TransitionNode;
};

/// `content` with the transition. Written after an identity (`.id(x).transition(t)`), the
/// transition goes inside it: a new identity is a new view, which comes in and leaves with `t`.
AnyView transition(AnyView content, AnyTransition transition);

/// MARIVOLT_TRANSITIONS_PLACED_ON_MOVES=1: a transition is placed again whenever its host moves (a
/// scroll frame), as before, to measure what following the move saves.
bool transitionsPlacedOnMoves();

class TransitionNode final : public SingleChildNode<TransitionView> {
public:
    explicit TransitionNode(ViewGraph& graph);
    ~TransitionNode() override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }
    bool removesWithTransition() const override { return true; }
    void startRemoval(const Transaction& transaction, std::function<void()> finished) override;

protected:
    // A transition follows its host's moves like any node that does not read where it lies: its
    // states are its size's (the offset fractions), its group's frame is its host's, and the
    // insertion starts at its first placement, which always lays it out.
    bool placementFollowsHost() const override { return !transitionsPlacedOnMoves(); }
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    std::vector<double> stateValues(const TransitionState& s) const;
    /// The content with the transition's modifiers as the phase and progress now have them.
    AnyView modifiedContent() const;
    void showProgress(double progress);
    void reconcileModifiers();
    std::optional<Transaction> transactionForDescendants(const Transaction& inherited) const override;
    bool reconcilingModifiers_ = false;
    std::shared_ptr<ui::View> view_;
    bool inserted_ = false;
    enum class Phase : std::uint8_t { inserting, resting, removing };
    Phase phase_ = Phase::resting;
    double progress_ = 0; // of the phase's modifiers, 0 identity ... 1 active
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform::declarative

namespace platform::declarative {
namespace detail {
template <class M> class TransitionModifierOf final : public TransitionModifier {
public:
    TransitionModifierOf(M active, M identity) : active_(std::move(active)), identity_(std::move(identity)) {}
    AnyView apply(AnyView content, double progress, bool towardsActive) const override {
        if constexpr (Animatable<M>) {
            if (progress <= 0) {
                return ModifiedContent<M>{{}, std::move(content), identity_};
            }
            if (progress >= 1) {
                return ModifiedContent<M>{{}, std::move(content), active_};
            }
            auto from = animatableVector(identity_), to = animatableVector(active_);
            for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
                from[i] += (to[i] - from[i]) * progress;
            }
            M shown = identity_;
            setAnimatableVector(shown, from);
            return ModifiedContent<M>{{}, std::move(content), std::move(shown)};
        } else {
            bool active = progress >= 1 || (towardsActive && progress > 0);
            return ModifiedContent<M>{{}, std::move(content), active ? active_ : identity_};
        }
    }

private:
    M active_;
    M identity_;
};
} // namespace detail

template <class M> AnyTransition AnyTransition::modifier(M active, M identity) {
    AnyTransition t;
    auto pair =
        std::make_shared<const detail::TransitionModifierOf<M>>(std::move(active), std::move(identity));
    t.insertionModifiers.push_back(pair);
    t.removalModifiers.push_back(pair);
    return t;
}

template <class S> AnyView View<S>::transition(AnyTransition t) const {
    return platform::declarative::transition(AnyView(this->self()), std::move(t));
}
} // namespace platform::declarative
