#pragma once

// Scroll views (offsets, wheel and touchpad scrolling with phases, deceleration, target
// behaviours, programmatic scrolling) and the lazy stacks that build only the rows near the
// visible part of their scroll view.

#include "Platform/declarative/Containers.hpp"
#include "Platform/ui/Event.hpp"

namespace platform::declarative {

/// The axes a scroll view moves along (bits).
namespace Axes {
constexpr unsigned horizontal = 1;
constexpr unsigned vertical = 2;
} // namespace Axes

/// What scrolls a scroll view now.
enum class ScrollPhase { idle, tracking, interacting, decelerating, animating };
const char* scrollPhaseName(ScrollPhase phase);

/// The sizes and offset of a scroll view, in points.
struct ScrollGeometry {
    Point contentOffset;
    Size contentSize;
    Size containerSize;
    EdgeInsets contentInsets;
    /// The visible rectangle in the content's coordinates.
    Rect visibleRect() const {
        return Rect(contentOffset.x, contentOffset.y, containerSize.width, containerSize.height);
    }
    bool operator==(const ScrollGeometry&) const = default;
};

/// Where a flick would come to rest, for a target behaviour to move.
struct ScrollTarget {
    Rect rect; // the visible rectangle at rest, in content coordinates
    std::optional<UnitPoint> anchor;
};
struct ScrollTargetContext {
    Point velocity; // points per second at the release
    Size containerSize;
    Size contentSize;
    unsigned axes = Axes::vertical;
    /// Where the gesture began: the visible rectangle then.
    ScrollTarget originalTarget;
    /// The frames, in content coordinates, of the children of the layouts marked with
    /// `scrollTargetLayout` (rows not built yet at their estimated places).
    std::vector<Rect> targetFrames;
};
/// Adjusts where a flick lands (paging, snapping to rows).
struct ScrollTargetBehavior {
    virtual ~ScrollTargetBehavior() = default;
    virtual void updateTarget(ScrollTarget& target, const ScrollTargetContext& context) const = 0;
};
/// Lands on whole pages of the container's size, at most one page from where the gesture
/// began (the nearest page there when the release was slow).
struct PagingScrollTargetBehavior final : ScrollTargetBehavior {
    void updateTarget(ScrollTarget& target, const ScrollTargetContext& context) const override;
};
/// Lands with the leading (top) edge of one of the target layout's children at the visible
/// rectangle's leading (top) edge: the child nearest to where the flick would land.
struct ViewAlignedScrollTargetBehavior final : ScrollTargetBehavior {
    void updateTarget(ScrollTarget& target, const ScrollTargetContext& context) const override;
};

class ScrollTargetLayoutNode;
/// Marks a layout whose children are the targets a view-aligned scroll view lands on.
struct ScrollTargetLayoutView : View<ScrollTargetLayoutView> {
    AnyView content;
    using NodeType = ScrollTargetLayoutNode;
};
AnyView scrollTargetLayout(AnyView layout);
class ScrollTargetLayoutNode final : public SingleChildNode<ScrollTargetLayoutView> {
public:
    using SingleChildNode::SingleChildNode;
    /// The frames of the layout's children in the root's coordinates.
    std::vector<Rect> childFrames();
};

/// Times and rates of scrolling (see the module's README for the rules they drive).
namespace scrolling {
/// Points one wheel notch (a line) scrolls.
inline constexpr double lineHeight = 40;
/// Without a reported phase, a pause this long ends a touchpad gesture.
inline constexpr double gestureQuietSeconds = 0.06;
/// A wheel counts as interacting until this long without a notch.
inline constexpr double wheelQuietSeconds = 0.15;
/// The exponential rate (1/s) of the velocity's decay after a flick.
inline constexpr double decayPerSecond = 4.5;
/// Releases slower than this (points per second) do not decelerate.
inline constexpr double minimumFlickVelocity = 50;
/// The overlay scrollers: thickness, distance from the edge, shortest knob (points), and how
/// long they stay after scrolling stops (seconds).
inline constexpr double indicatorThickness = 5;
inline constexpr double indicatorInset = 2;
inline constexpr double indicatorMinimumLength = 20;
inline constexpr double indicatorLingerSeconds = 0.8;
/// How long the overlay scrollers take to fade out once they have lingered.
inline constexpr double indicatorFadeSeconds = 0.25;
} // namespace scrolling

namespace detail {
/// After a lazy container's children changed from `old` to `now`: keeps each built child whose
/// identity and view type stay (updated, filed under its new index) and drops the others, those
/// that left first, so a view disappears before its replacement appears.
void rematchBuiltChildren(ViewGraph& graph, std::map<std::size_t, std::unique_ptr<Node>>& built,
                          const std::vector<FlatChild>& old, const std::vector<FlatChild>& now,
                          const EnvironmentValues& environment);
} // namespace detail

/// The phase changes of the scroll views inside a view, outside any scroll view of their own
/// (`onScrollPhaseChange(view, action)`): each scroll view tells the observer in its environment
/// and hides it from its content.
struct ScrollPhaseObserverKey {
    using Value = std::function<void(ScrollPhase oldPhase, ScrollPhase newPhase)>;
    static Value defaultValue() { return {}; }
};
AnyView onScrollPhaseChange(AnyView view,
                            std::function<void(ScrollPhase oldPhase, ScrollPhase newPhase)> action);

/// The geometry of the scroll views inside a view, outside any scroll view of their own
/// (`onScrollGeometryChange(view, action)`): each scroll view tells the observer in its
/// environment after every layout that changed its geometry, and hides it from its content, so a
/// modifier around a view that holds a scroll view watches that scroll view.
struct ScrollGeometryObserverKey {
    using Value = std::function<void(const ScrollGeometry& geometry)>;
    static Value defaultValue() { return {}; }
};
AnyView onScrollGeometryChange(AnyView view, std::function<void(const ScrollGeometry& geometry)> action);

class ScrollNode;

/// A view that shows part of its content and moves it along `axes`.
struct ScrollView : View<ScrollView> {
    unsigned axes = Axes::vertical;
    bool showsIndicators = true;
    AnyView content;
    EdgeInsets margins;
    bool disabled = false;
    std::shared_ptr<const ScrollTargetBehavior> targetBehavior;
    std::function<void(ScrollPhase, ScrollPhase)> phaseChange;
    std::function<void(const ScrollGeometry&, const ScrollGeometry&)> geometryChange;
    std::optional<Binding<Point>> position;

    ScrollView(AnyView c) : content(std::move(c)) {}
    ScrollView(unsigned a, AnyView c) : axes(a), content(std::move(c)) {}
    ScrollView(unsigned a, bool indicators, AnyView c)
        : axes(a), showsIndicators(indicators), content(std::move(c)) {}

    ScrollView contentMargins(EdgeInsets insets) const;
    ScrollView scrollDisabled(bool value = true) const;
    ScrollView scrollTargetBehavior(std::shared_ptr<const ScrollTargetBehavior> behavior) const;
    ScrollView
    onScrollPhaseChange(std::function<void(ScrollPhase oldPhase, ScrollPhase newPhase)> action) const;
    ScrollView
    onScrollGeometryChange(std::function<void(const ScrollGeometry&, const ScrollGeometry&)> action) const;
    /// Two-way: the offset shown, and writes scroll there.
    ScrollView scrollPosition(Binding<Point> offset) const;

    using NodeType = ScrollNode;
};

/// Scrolls the scroll views inside a `ScrollViewReader` to the row with an identity.
/// The drawn view of the nearest scroll view around a Platform/ui view (the view that takes its
/// wheel events), or null when none encloses it.
ui::View* enclosingScrollView(const ui::View& view);

class ScrollViewProxy {
public:
    struct Link;
    explicit ScrollViewProxy(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    /// Brings the row with `id` into view: with an anchor, that point of the row lines up with
    /// the same point of the visible rectangle; without one, it scrolls as little as needed.
    /// Inside `withAnimation` the move animates.
    void scrollTo(const IdentityValue& id, std::optional<UnitPoint> anchor = std::nullopt) const;

private:
    std::shared_ptr<Link> link_;
};

class ScrollViewReaderNode;
struct ScrollViewReader : View<ScrollViewReader> {
    std::function<AnyView(ScrollViewProxy)> content;
    using NodeType = ScrollViewReaderNode;
};

class LazyStackNode;
/// A stack whose rows are built when they come within `lazyMargin` of the enclosing scroll
/// view's visible rectangle and dropped when they leave it.
struct LazyStackView : View<LazyStackView> {
    Axis axis = Axis::vertical;
    double alignment = 0.5; // across the axis: 0 leading/top, 0.5 centre, 1 trailing/bottom
    std::optional<double> spacing;
    std::vector<AnyView> children;
    using NodeType = LazyStackNode;
};
/// How far past the visible rectangle lazy rows are built, in points.
inline constexpr double lazyMargin = 200;
/// How far past the visible rectangle a scroll view has its content's rasters made before it
/// shows (Platform/ui's prefetch margin), a little on each frame. Well inside `lazyMargin`: a
/// row at the lazy edge comes and goes as the offset moves back and forth, and is only made
/// once it is nearer.
inline constexpr double prefetchMargin = 160;

LazyStackView LazyVStack(std::vector<AnyView> children);
LazyStackView LazyVStack(HorizontalAlignment alignment, std::optional<double> spacing,
                         std::vector<AnyView> children);
LazyStackView LazyHStack(std::vector<AnyView> children);
LazyStackView LazyHStack(VerticalAlignment alignment, std::optional<double> spacing,
                         std::vector<AnyView> children);

// ---------------------------------------------------------------------------------------------
// Nodes

class ScrollNode final : public PrimitiveNode<ScrollView> {
public:
    explicit ScrollNode(ViewGraph& graph);
    ~ScrollNode() override;
    ScrollNode* asScrollNode() override { return this; }
    void forEachChild(const std::function<void(Node&)>& visit) override;
    void propagateEnvironment(const EnvironmentValues& environment) override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }

    /// Handles one scroll-wheel event (the drawn view passes them here).
    void scrollWheel(const ui::Event& event);
    /// Scrolls so that the content point `offset` is the visible rectangle's origin (clamped).
    void setContentOffset(Point offset, std::optional<Animation> animation = std::nullopt);
    Point contentOffset() const { return offset_; }
    ScrollPhase phase() const { return phase_; }
    ScrollGeometry geometry() const;
    /// The visible rectangle in the root's coordinates.
    Rect visibleRectInRoot() const;
    /// The origin of the content in the root's coordinates.
    Point contentOriginInRoot() const;
    /// The overlay scroller of an axis (its knob), or null when that axis shows none now.
    const ui::View* indicator(Axis axis) const;

protected:
    bool placementFollowsHost() const override { return false; }
    void updated(bool first) override;
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    /// The content margins and the safe area's insets together: the content starts below a safe
    /// area it scrolls under (a titlebar's, say) and can be scrolled clear of it at the end.
    EdgeInsets margins() const;
    /// The environment the content sees: the scroll view took the safe area, so it sees none.
    const EnvironmentValues& contentEnvironment();
    ProposedSize contentProposal(ProposedSize p) const;
    Point clamp(Point offset) const;
    void setPhase(ScrollPhase phase);
    void scrollBy(double dx, double dy);
    void endGesture();
    void startDeceleration(Point velocity);
    void decelerationTick();
    void stopDeceleration();
    void armQuietTimer(double seconds);
    void reportGeometry();
    void showOffset(Point offset);
    EnvironmentValues contentEnvironment_;
    EnvironmentValues contentEnvironmentFrom_;
    bool hasContentEnvironment_ = false;
    void momentum(const ui::Event& event);
    void endMomentum();
    void settleOn(Point target);
    ScrollTarget originalTarget() const;
    ScrollTargetContext targetContext(Point velocity);
    void updateIndicators(bool scrolled);
    void lingerIndicators();
    void fadeIndicators();
    void showKnob(ui::View& knob);

    std::shared_ptr<ui::View> view_;
    std::unique_ptr<Node> document_;
    Point offset_;
    Size contentSize_;
    Size viewport_;
    ScrollPhase phase_ = ScrollPhase::idle;
    bool scrolledSinceLayout_ = false;
    std::uint64_t scrollAnimation_ = 0; // the generation of the running animated scroll
    bool inMomentum_ = false;
    std::shared_ptr<ui::View> indicators_[2]; // horizontal, vertical
    core::WorkHandle indicatorsLinger_;
    // Gesture tracking.
    bool inGesture_ = false;
    bool inferred_ = false;
    Point velocity_;
    Point gestureStart_; // the offset where the gesture (or its momentum) began
    double lastEventTime_ = -1;
    core::WorkHandle quiet_;
    // Deceleration.
    bool decelerating_ = false;
    core::Clock::TimePoint decelerationStart_;
    Point decelerationFrom_, decelerationTo_;
    double decelerationRate_ = scrolling::decayPerSecond;
    std::uint64_t displayTarget_ = 0;
    std::optional<ScrollGeometry> reportedGeometry_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ScrollViewReaderNode final : public PrimitiveNode<ScrollViewReader> {
public:
    explicit ScrollViewReaderNode(ViewGraph& graph);
    ~ScrollViewReaderNode() override;
    void forEachChild(const std::function<void(Node&)>& visit) override;

protected:
    void updated(bool first) override;
    Size computeSize(ProposedSize p) override { return child_ ? child_->sizeThatFits(p) : Size{}; }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        if (child_) {
            child_->place(frame, c, placementProposal());
        }
    }

private:
    std::unique_ptr<Node> child_;
    std::shared_ptr<ScrollViewProxy::Link> link_;
};

/// What scrolling to an identity asks of a lazy container (stacks and grids).
class LazyContainer {
public:
    virtual ~LazyContainer() = default;
    /// The node of the container itself.
    virtual Node& containerNode() = 0;
    /// The row (a stack's child, a grid's cell) whose identity carries `id`, or -1.
    virtual std::ptrdiff_t rowWithId(const IdentityValue& id) const = 0;
    /// A row's rectangle in the container's coordinates (estimated while it is not built).
    virtual Rect rowRect(std::size_t index) const = 0;
};

class LazyStackNode final : public PrimitiveNode<LazyStackView>, public LazyContainer {
public:
    using PrimitiveNode::PrimitiveNode;
    ~LazyStackNode() override;
    void forEachChild(const std::function<void(Node&)>& visit) override;
    void propagateEnvironment(const EnvironmentValues& environment) override;

    std::size_t builtCount() const { return built_.size(); }
    std::size_t rowCount() const { return rows_.size(); }
    Node& containerNode() override { return *this; }
    std::ptrdiff_t rowWithId(const IdentityValue& id) const override;
    Rect rowRect(std::size_t index) const override;

protected:
    bool placementFollowsHost() const override { return false; }
    void updated(bool first) override;
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    double along(Size s) const { return value().axis == Axis::vertical ? s.height : s.width; }
    double across(Size s) const { return value().axis == Axis::vertical ? s.width : s.height; }
    double spacing() const { return value().spacing.value_or(defaultSpacing); }
    double estimate() const;
    double lengthOf(std::size_t i) const;

    std::vector<FlatChild> rows_;
    std::map<IdentityPath, double> measured_; // lengths along the axis of rows built once
    std::map<std::size_t, std::unique_ptr<Node>> built_;
    double crossSize_ = 0;
    double placedCross_ = 0;
    // The cross-axis proposal of the last measurement, and the one crossSize_ was measured under:
    // rows that fill their proposal are as wide as it, so a new proposal measures them again.
    std::optional<double> lastProposedCross_;
    std::optional<double> crossMeasuredFor_;
};

namespace detail {
/// The nearest scroll view above `node`, if any.
ScrollNode* enclosingScroll(const Node& node);
/// The row of `rows` whose identity carries `id`, or -1.
std::ptrdiff_t rowWithExplicitId(const std::vector<FlatChild>& rows, const IdentityValue& id);
} // namespace detail

} // namespace platform::declarative
