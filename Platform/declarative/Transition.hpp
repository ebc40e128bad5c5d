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
    /// Both transitions at once (opacities and scales multiply, offsets add).
    AnyTransition combined(const AnyTransition& other) const;

    TransitionState insertion;
    TransitionState removal;
    bool operator==(const AnyTransition&) const = default;
};

class TransitionNode;
struct TransitionView : View<TransitionView> {
    AnyView content;
    AnyTransition transition;
    using NodeType = TransitionNode;
};

AnyView transition(AnyView content, AnyTransition transition);

class TransitionNode final : public SingleChildNode<TransitionView> {
public:
    explicit TransitionNode(ViewGraph& graph);
    ~TransitionNode() override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }
    bool removesWithTransition() const override { return true; }
    void startRemoval(const Transaction& transaction, std::function<void()> finished) override;

protected:
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    std::vector<double> stateValues(const TransitionState& s) const;
    std::shared_ptr<ui::View> view_;
    bool inserted_ = false;
};

} // namespace platform::declarative

namespace platform::declarative {
template <class S> AnyView View<S>::transition(AnyTransition t) const {
    return TransitionView{{}, AnyView(this->self()), std::move(t)};
}
} // namespace platform::declarative
