#pragma once

// A lazy container of children at frames given with them: a card layout that knows every card's
// frame without measuring any builds only the cards near the visible part of its scroll view.

#include "Platform/declarative/Scroll.hpp"

namespace platform::declarative {

class LazyFramesNode;
/// Children at frames given with them, in an area of a given size. A child whose frame lies
/// within `margin` of the enclosing scroll view's visible rectangle (on both axes) is built at
/// once; while that scroll view scrolls (its phase is not idle) the margin is `scrollingMargin`
/// (`margin` unless given): what lies ahead of a moving view is wanted soon, while a view at rest
/// needs only what it shows. The others:
/// - with `deferredPerTurn` 0, are built only once they come within the margin, and dropped
///   when they leave it (a lazy stack's rule);
/// - with `deferredPerTurn` n, are built afterwards, at most n a display frame (a turn), nearest
///   to the visible rectangle first, and stay built while the area does: the children that show
///   are ready in the frame the area comes into view, and the rest follow a few a frame, before
///   the view reaches them.
/// The i-th child (as the children flatten) takes `frames[i]`, in the area's coordinates, with
/// the frame's size as its proposal; a child without a frame is never built. Children draw in
/// order, the later above, as in a `ZStack` (a `zIndex` reorders them the same way). Without a
/// scroll view around it, the area's own frame is what shows.
struct LazyFramesView : View<LazyFramesView> {
    Size size;
    std::vector<Rect> frames;
    std::vector<AnyView> children;
    double margin = lazyMargin;
    std::optional<double> scrollingMargin;
    std::size_t deferredPerTurn = 0;
    using NodeType = LazyFramesNode;
};

class LazyFramesNode final : public PrimitiveNode<LazyFramesView>, public LazyContainer {
public:
    using PrimitiveNode::PrimitiveNode;
    ~LazyFramesNode() override;
    void forEachChild(const std::function<void(Node&)>& visit) override;
    void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) override;
    void propagateEnvironment(const EnvironmentValues& environment) override;

    std::size_t builtCount() const { return built_.size(); }
    std::size_t childCount() const { return children_.size(); }
    Node& containerNode() override { return *this; }
    std::ptrdiff_t rowWithId(const IdentityValue& id) const override;
    /// A child's frame, built or not.
    Rect rowRect(std::size_t index) const override;

    void willUnmount() override { stopDeferred(); }
    void willWaitForRelease() override { stopDeferred(); }

protected:
    bool placementFollowsHost() const override { return false; }
    void updated(bool first) override;
    Size computeSize(ProposedSize) override { return value().size; }
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    /// Asks for a placement on a later turn, in which the deferred children may be built.
    void scheduleDeferred();
    /// A node that left its graph asks for nothing more: its timer and posted work go.
    void stopDeferred();

    std::vector<FlatChild> children_;
    std::map<std::size_t, std::unique_ptr<Node>> built_;
    bool deferredScheduled_ = false;
    bool deferredDue_ = false;
    core::WorkHandle deferredTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform::declarative
