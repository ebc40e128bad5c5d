#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/ScrollEnvironment.hpp"

#include "Platform/declarative/Grid.hpp"
#include "Platform/declarative/Modifiers.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace platform::declarative {

const char* scrollPhaseName(ScrollPhase phase) {
    switch (phase) {
    case ScrollPhase::idle:
        return "idle";
    case ScrollPhase::tracking:
        return "tracking";
    case ScrollPhase::interacting:
        return "interacting";
    case ScrollPhase::decelerating:
        return "decelerating";
    case ScrollPhase::animating:
        return "animating";
    }
    return "idle";
}

ScrollView ScrollView::contentMargins(EdgeInsets insets) const {
    auto v = *this;
    v.margins = insets;
    return v;
}
ScrollView ScrollView::scrollDisabled(bool value) const {
    auto v = *this;
    v.disabled = value;
    return v;
}
ScrollView ScrollView::scrollTargetBehavior(std::shared_ptr<const ScrollTargetBehavior> behavior) const {
    auto v = *this;
    v.targetBehavior = std::move(behavior);
    return v;
}
ScrollView ScrollView::onScrollPhaseChange(std::function<void(ScrollPhase, ScrollPhase)> action) const {
    auto v = *this;
    v.phaseChange = std::move(action);
    return v;
}
ScrollView ScrollView::onScrollGeometryChange(
    std::function<void(const ScrollGeometry&, const ScrollGeometry&)> action) const {
    auto v = *this;
    v.geometryChange = std::move(action);
    return v;
}
ScrollView ScrollView::scrollPosition(Binding<Point> offset) const {
    auto v = *this;
    v.position = std::move(offset);
    return v;
}

namespace {

using Seconds = std::chrono::duration<double>;

double seconds(core::Clock::TimePoint t) {
    return std::chrono::duration_cast<Seconds>(t.time_since_epoch()).count();
}

/// An offset on the way of an eased scroll or a deceleration, on whole device pixels of the
/// window showing `view`: the content then never stands between pixels (every picture would be
/// resampled) and the window moves what it already drew in place of drawing it again. The
/// offsets a scroll comes to rest on, and those set directly, are kept as they are.
Point onDevicePixels(const ui::View& view, Point offset) {
    double scale = 1;
    if (auto* window = view.window()) {
        if (auto screen = window->screen()) {
            scale = std::max(1.0, screen->backingScaleFactor());
        }
    }
    return {std::round(offset.x * scale) / scale, std::round(offset.y * scale) / scale};
}

/// The clipping view of a scroll view: passes its wheel events to the node.
class ScrollClipView final : public ui::View {
public:
    std::function<bool(const ui::Event&)> onWheel;
    /// The axes the node scrolls now (none while scrolling is disabled), for the scroll views
    /// inside that ask whether one around them takes a vertical wheel.
    unsigned scrollAxes = 0;

    /// Where a wheel event over a scroll view goes: `here` scrolls it, `onward` goes on to the
    /// scroll view around it; `turnedOnward` is the first event of a touchpad gesture sent on.
    enum class WheelRoute : std::uint8_t { undecided, here, onward };
    enum class WheelDecision : std::uint8_t { here, onward, turnedOnward };
    /// A vertical wheel over a horizontal-only row inside a vertically scrolling page scrolls
    /// the page; Shift, any horizontal delta, or no vertical scroll view around keep it here.
    WheelDecision routeWheel(const ui::Event& e, unsigned axes);

    ScrollClipView() {
        layer()->setMasksToBounds(true);
        // The lazy rows built ahead of the visible part get their rasters before they show.
        setPrefetchMargin(declarative::prefetchMargin);
    }
    bool drawsOwnContent() const override { return false; }
    void scrollWheel(const ui::Event& event) override {
        if (!onWheel || !onWheel(event)) {
            ui::View::scrollWheel(event);
        }
    }

private:
    bool hasVerticalScrollerAround() const;
    WheelRoute gestureRoute_ = WheelRoute::undecided; // of the touchpad gesture in progress
    double lastGestureEventTime_ = -1e9;
};

class DocumentNode;
/// The moving content of a scroll view: one view whose origin is minus the offset.
struct ScrollDocument : View<ScrollDocument> {
    AnyView content;
    using NodeType = DocumentNode;
};
class DocumentNode final : public SingleChildNode<ScrollDocument> {
public:
    explicit DocumentNode(ViewGraph& graph) : SingleChildNode(graph), view_(std::make_shared<ui::View>()) {}
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

protected:
    void updated(bool first) override {
        if (first) {
            mountDrawnView();
        }
        SingleChildNode::updated(first);
    }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        detail::setFrameIfChanged(*view_, frame, this);
        if (child_) {
            child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                          PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                          placementProposal());
        }
    }

private:
    std::shared_ptr<ui::View> view_;
};

} // namespace

ui::View* enclosingScrollView(const ui::View& view) {
    for (ui::View* v = view.superview(); v; v = v->superview()) {
        if (dynamic_cast<ScrollClipView*>(v)) {
            return v;
        }
    }
    return nullptr;
}

namespace {

bool ScrollClipView::hasVerticalScrollerAround() const {
    for (ui::View* v = superview(); v; v = v->superview()) {
        if (auto* clip = dynamic_cast<ScrollClipView*>(v); clip && (clip->scrollAxes & Axes::vertical)) {
            return true;
        }
    }
    return false;
}

ScrollClipView::WheelDecision ScrollClipView::routeWheel(const ui::Event& e, unsigned axes) {
    using P = ui::Event::Phase;
    if ((axes & Axes::vertical) || !(axes & Axes::horizontal) || !hasVerticalScrollerAround()) {
        gestureRoute_ = WheelRoute::undecided;
        return WheelDecision::here;
    }
    const bool shift = (e.modifierFlags & ui::ModifierFlags::shift) != 0;
    const double dx = e.scrollingDeltaX, dy = e.scrollingDeltaY;
    if (!e.hasPreciseScrollingDeltas && e.phase == P::none && e.momentumPhase == P::none) {
        // A mouse wheel's notch: a vertical turn scrolls the page; Shift (which turns the wheel
        // sideways) and a tilt's horizontal delta scroll the row.
        return dx == 0 && dy != 0 && !shift ? WheelDecision::onward : WheelDecision::here;
    }
    // A touchpad gesture and the momentum after it go one way throughout, chosen by its first
    // movement: mostly vertical goes on to the page, anything else scrolls the row. A gesture
    // begins with a reported begin or, where no phases are reported, after a quiet time.
    const double now = seconds(core::defaultClock().now());
    const bool begins =
        e.momentumPhase == P::none &&
        (e.phase == P::mayBegin || e.phase == P::began ||
         (e.phase == P::none && now - lastGestureEventTime_ > scrolling::gestureQuietSeconds));
    lastGestureEventTime_ = now;
    if (begins) {
        gestureRoute_ = WheelRoute::undecided;
    }
    if (gestureRoute_ == WheelRoute::undecided && (dx != 0 || dy != 0)) {
        gestureRoute_ = std::abs(dy) > std::abs(dx) && !shift ? WheelRoute::onward : WheelRoute::here;
        if (gestureRoute_ == WheelRoute::onward) {
            return WheelDecision::turnedOnward;
        }
    }
    return gestureRoute_ == WheelRoute::onward ? WheelDecision::onward : WheelDecision::here;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ScrollNode

ScrollNode::ScrollNode(ViewGraph& graph) : PrimitiveNode(graph), view_(std::make_shared<ScrollClipView>()) {
    static_cast<ScrollClipView&>(*view_).onWheel = [this,
                                                    alive = std::weak_ptr<bool>(alive_)](const ui::Event& e) {
        if (alive.expired() || value().disabled) {
            return false;
        }
        using Decision = ScrollClipView::WheelDecision;
        const auto decision = static_cast<ScrollClipView&>(*view_).routeWheel(e, value().axes);
        if (decision == Decision::turnedOnward) {
            if (inGesture_ || phase_ == ScrollPhase::tracking) {
                // The gesture's begin, with no movement yet, came here: the row lets go of it.
                quiet_.cancel();
                inGesture_ = false;
                velocity_ = {};
                setPhase(ScrollPhase::idle);
            }
            using P = ui::Event::Phase;
            if (auto* around = view_->superview(); around && (e.phase == P::changed || e.phase == P::stationary)) {
                // The scroll view around sees the gesture begin (it stops its own deceleration).
                ui::Event begin = e;
                begin.phase = P::began;
                begin.scrollingDeltaX = begin.scrollingDeltaY = 0;
                around->scrollWheel(begin);
            }
        }
        if (decision != Decision::here) {
            return false; // the clip view hands it to its superview, up to the scroll view around
        }
        scrollWheel(e);
        return true;
    };
}

ScrollNode::~ScrollNode() {
    static_cast<ScrollClipView&>(*view_).onWheel = nullptr;
    quiet_.cancel();
    indicatorsLinger_.cancel();
    detail::stopAnimation(&indicators_, detail::AnimatedProperty::custom);
    stopDeceleration();
}

void ScrollNode::forEachChild(const std::function<void(Node&)>& visit) {
    if (document_) {
        visit(*document_);
    }
}

void ScrollNode::propagateEnvironment(const EnvironmentValues& environment) {
    if (!this->environment().sameStorage(environment)) {
        setEnvironment(environment);
        if (document_) {
            document_->propagateEnvironment(contentEnvironment());
        }
    }
}

const EnvironmentValues& ScrollNode::contentEnvironment() {
    const auto& env = environment();
    if (env.get<SafeAreaInsetsKey>() == EdgeInsets{} && !env.get<ScrollPhaseObserverKey>() &&
        !env.get<ScrollGeometryObserverKey>()) {
        return env;
    }
    if (!hasContentEnvironment_ || !contentEnvironmentFrom_.sameStorage(env)) {
        contentEnvironmentFrom_ = env;
        contentEnvironment_ = env;
        contentEnvironment_.set<SafeAreaInsetsKey>(EdgeInsets{});
        if (env.get<ScrollPhaseObserverKey>()) {
            contentEnvironment_.set<ScrollPhaseObserverKey>({}); // scroll views inside report to none
        }
        if (env.get<ScrollGeometryObserverKey>()) {
            contentEnvironment_.set<ScrollGeometryObserverKey>({});
        }
        hasContentEnvironment_ = true;
    }
    return contentEnvironment_;
}

namespace {

// The observer of `onScrollPhaseChange`. The environment below holds, for the node's life, one
// relay that calls the action given last: a new action at every evaluation of the view around it
// (a closure, which compares equal to nothing) would otherwise hand the whole subtree a new
// environment, and every node below it would be walked to take it. No action: no observer, as
// the scroll views inside see it.
class ScrollPhaseRelayNode;
struct ScrollPhaseRelayView : View<ScrollPhaseRelayView> {
    AnyView content;
    std::function<void(ScrollPhase, ScrollPhase)> action;
    using NodeType = ScrollPhaseRelayNode;
};
class ScrollPhaseRelayNode final : public SingleChildNode<ScrollPhaseRelayView> {
public:
    using SingleChildNode::SingleChildNode;
    ~ScrollPhaseRelayNode() override { *target_ = {}; }

protected:
    void updated(bool first) override {
        *target_ = value().action;
        SingleChildNode::updated(first);
    }
    EnvironmentValues childEnvironment() override {
        const bool observes = bool(*target_);
        if (!hasDerived_ || derivedObserves_ != observes || !derivedFrom_.sameStorage(environment())) {
            derivedFrom_ = environment();
            derived_ = environment();
            ScrollPhaseObserverKey::Value relay;
            if (observes) {
                relay = [target = target_](ScrollPhase oldPhase, ScrollPhase newPhase) {
                    if (auto action = *target) {
                        action(oldPhase, newPhase);
                    }
                };
            }
            derived_.set<ScrollPhaseObserverKey>(std::move(relay));
            derivedObserves_ = observes;
            hasDerived_ = true;
        }
        return derived_;
    }

private:
    std::shared_ptr<std::function<void(ScrollPhase, ScrollPhase)>> target_ =
        std::make_shared<std::function<void(ScrollPhase, ScrollPhase)>>();
    EnvironmentValues derivedFrom_;
    EnvironmentValues derived_;
    bool derivedObserves_ = false;
    bool hasDerived_ = false;
};

} // namespace

AnyView onScrollPhaseChange(AnyView view, std::function<void(ScrollPhase, ScrollPhase)> action) {
    static const bool plain = platform::foundation::environmentSwitch("MARIVOLT_SCROLL_PHASE_OBSERVER_IN_ENVIRONMENT");
    if (plain) {
        return view.environment<ScrollPhaseObserverKey>(std::move(action));
    }
    ScrollPhaseRelayView relay;
    relay.content = std::move(view);
    relay.action = std::move(action);
    return AnyView(std::move(relay));
}

namespace {

// The observer of `onScrollGeometryChange`, as the phase's relay above: the environment below
// holds one relay for the node's life (made again only when the environment around it changes),
// which tells the observer set further out first and then the action given last. A new action at
// every evaluation of the view around (a closure) would hand the whole subtree a new environment.
class ScrollGeometryRelayNode;
struct ScrollGeometryRelayView : View<ScrollGeometryRelayView> {
    AnyView content;
    std::function<void(const ScrollGeometry&)> action;
    using NodeType = ScrollGeometryRelayNode;
};
class ScrollGeometryRelayNode final : public SingleChildNode<ScrollGeometryRelayView> {
public:
    using SingleChildNode::SingleChildNode;
    ~ScrollGeometryRelayNode() override { *target_ = {}; }

protected:
    void updated(bool first) override {
        *target_ = value().action;
        SingleChildNode::updated(first);
    }
    EnvironmentValues childEnvironment() override {
        const bool observes = bool(*target_);
        if (!hasDerived_ || derivedObserves_ != observes || !derivedFrom_.sameStorage(environment())) {
            derivedFrom_ = environment();
            derived_ = environment();
            if (observes) {
                // Observers nest: one set further in (a title bar's, say) joins the one set
                // outside instead of hiding it, so each is told, the outer one first.
                auto outer = environment().get<ScrollGeometryObserverKey>();
                derived_.set<ScrollGeometryObserverKey>(
                    [outer = std::move(outer), target = target_](const ScrollGeometry& geometry) {
                        if (outer) {
                            outer(geometry);
                        }
                        if (auto action = *target) {
                            action(geometry);
                        }
                    });
            }
            derivedObserves_ = observes;
            hasDerived_ = true;
        }
        return derived_;
    }

private:
    std::shared_ptr<std::function<void(const ScrollGeometry&)>> target_ =
        std::make_shared<std::function<void(const ScrollGeometry&)>>();
    EnvironmentValues derivedFrom_;
    EnvironmentValues derived_;
    bool derivedObserves_ = false;
    bool hasDerived_ = false;
};

} // namespace

AnyView onScrollGeometryChange(AnyView view, std::function<void(const ScrollGeometry&)> action) {
    static const bool plain =
        platform::foundation::environmentSwitch("MARIVOLT_SCROLL_GEOMETRY_OBSERVER_IN_ENVIRONMENT");
    if (!plain) {
        ScrollGeometryRelayView relay;
        relay.content = std::move(view);
        relay.action = std::move(action);
        return AnyView(std::move(relay));
    }
    // Observers nest: one set further in (a title bar's, say) joins the one set outside instead
    // of hiding it, so each is told.
    return view.transformEnvironment<ScrollGeometryObserverKey>(
        [action = std::move(action)](ScrollGeometryObserverKey::Value& observer) {
            if (!action) {
                return; // no action: the observer further out alone (it was called empty and threw)
            }
            if (!observer) {
                observer = action;
                return;
            }
            observer = [outer = observer, action](const ScrollGeometry& geometry) {
                outer(geometry);
                action(geometry);
            };
        });
}

AnyView scrollTargetBehavior(AnyView view, std::shared_ptr<const ScrollTargetBehavior> behavior) {
    return view.environment<ScrollTargetBehaviorKey>(std::move(behavior));
}

AnyView scrollIndicators(AnyView view, ScrollIndicatorVisibility visibility) {
    return view.environment<ScrollIndicatorVisibilityKey>(visibility);
}

namespace {
/// The view's own target behaviour, else its environment's (none: rest where it stops).
const ScrollTargetBehavior* effectiveTargetBehavior(const ScrollView& view, const EnvironmentValues& environment) {
    if (view.targetBehavior) {
        return view.targetBehavior.get();
    }
    return environment.get<ScrollTargetBehaviorKey>().get();
}
} // namespace

EdgeInsets ScrollNode::margins() const {
    auto m = value().margins;
    auto safe = environment().get<SafeAreaInsetsKey>();
    return {m.top + safe.top, m.leading + safe.leading, m.bottom + safe.bottom, m.trailing + safe.trailing};
}

ui::View* ScrollNode::drawnView() {
    return view_.get();
}

void ScrollNode::updated(bool first) {
    if (first) {
        mountDrawnView();
    }
    static_cast<ScrollClipView&>(*view_).scrollAxes = value().disabled ? 0u : value().axes;
    reconcile(document_, ScrollDocument{{}, value().content}, contentEnvironment());
    if (value().position) {
        Point wanted = value().position->get();
        if (!(wanted == offset_)) {
            auto t = effectiveTransaction();
            setContentOffset(wanted, t.animation && !t.disablesAnimations ? t.animation : std::nullopt);
        }
    }
}

ProposedSize ScrollNode::contentProposal(ProposedSize p) const {
    unsigned axes = value().axes;
    auto m = margins();
    auto inner = [](std::optional<double> v, double inset) -> std::optional<double> {
        return v ? std::optional<double>(std::max(0.0, *v - inset)) : std::nullopt;
    };
    return ProposedSize((axes & Axes::horizontal) ? std::nullopt : inner(p.width, m.leading + m.trailing),
                        (axes & Axes::vertical) ? std::nullopt : inner(p.height, m.top + m.bottom));
}

Size ScrollNode::computeSize(ProposedSize p) {
    Size content = document_ ? document_->sizeThatFits(contentProposal(p)) : Size{};
    auto m = margins();
    return {p.width.value_or(content.width + m.leading + m.trailing),
            p.height.value_or(content.height + m.top + m.bottom)};
}

Point ScrollNode::clamp(Point o) const {
    auto m = margins();
    unsigned axes = value().axes;
    auto range = [](double v, double lo, double hi) { return std::clamp(v, lo, std::max(lo, hi)); };
    return {(axes & Axes::horizontal)
                ? range(o.x, -m.leading, contentSize_.width + m.trailing - viewport_.width)
                : -m.leading,
            (axes & Axes::vertical) ? range(o.y, -m.top, contentSize_.height + m.bottom - viewport_.height)
                                    : -m.top};
}

void ScrollNode::doPlace(const Rect& frame, const PlaceContext& c) {
    bool first = !placedBefore();
    viewport_ = frame.size;
    auto proposal = contentProposal(ProposedSize(frame.size));
    contentSize_ = document_ ? document_->sizeThatFits(proposal) : Size{};
    offset_ = first ? clamp(Point{-margins().leading, -margins().top}) : clamp(offset_);
    detail::setFrameIfChanged(*view_, frame, this);
    if (document_) {
        document_->place(Rect(-offset_.x, -offset_.y, contentSize_.width, contentSize_.height),
                         PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                         proposal);
    }
    updateIndicators(std::exchange(scrolledSinceLayout_, false));
    reportGeometry();
}

ScrollGeometry ScrollNode::geometry() const {
    return {offset_, contentSize_, viewport_, margins()};
}

Rect ScrollNode::visibleRectInRoot() const {
    return globalFrame();
}

Point ScrollNode::contentOriginInRoot() const {
    auto g = globalFrame().origin;
    return {g.x - offset_.x, g.y - offset_.y};
}

namespace {

// Set while a wheel's new offset is reported before the layout (`ScrollNode::scrollWheel`): the
// observers are called at once instead of after the next layout.
bool reportingBeforeLayout = false;

// MARIVOLT_SCROLL_GEOMETRY_AFTER_LAYOUT=1: a wheel's new offset reaches the geometry observers
// only after the layout that places it, as before (their writes then take a second pass).
bool geometryReportedAfterLayout() {
    static const bool after = foundation::environmentSwitch("MARIVOLT_SCROLL_GEOMETRY_AFTER_LAYOUT");
    return after;
}

} // namespace

void ScrollNode::reportGeometry() {
    auto now = geometry();
    if (reportedGeometry_ && *reportedGeometry_ == now) {
        return;
    }
    auto old = reportedGeometry_.value_or(now);
    reportedGeometry_ = now;
    const bool atOnce = reportingBeforeLayout;
    if (value().geometryChange) {
        auto action = value().geometryChange;
        if (atOnce) {
            action(old, now);
        } else {
            graph().enqueueEvent([action = std::move(action), old, now] { action(old, now); });
        }
    }
    if (auto observer = environment().get<ScrollGeometryObserverKey>()) {
        if (atOnce) {
            observer(now);
        } else {
            graph().enqueueEvent([observer = std::move(observer), now] { observer(now); });
        }
    }
    if (value().position && !(value().position->get() == now.contentOffset)) {
        auto binding = *value().position;
        if (atOnce) {
            binding.set(now.contentOffset);
        } else {
            graph().enqueueEvent(
                [binding = std::move(binding), offset = now.contentOffset] { binding.set(offset); });
        }
    }
}

void ScrollNode::setContentOffset(Point offset, std::optional<Animation> animation) {
    Point next = placedBefore() ? clamp(offset) : offset;
    if (animation && placedBefore()) {
        // The offset itself animates, one layout per tick, so the lazy rows it passes are built
        // (and dropped) on the way.
        stopDeceleration();
        std::uint64_t generation = ++scrollAnimation_;
        Transaction t(animation);
        t.completion = std::make_shared<detail::AnimationCompletion>(
            [this, alive = std::weak_ptr<bool>(alive_), generation] {
                if (!alive.expired() && generation == scrollAnimation_ && phase_ == ScrollPhase::animating) {
                    setPhase(ScrollPhase::idle);
                }
            });
        if (!(next == offset_)) {
            setPhase(ScrollPhase::animating);
        }
        detail::animateValue(
            std::weak_ptr<bool>(alive_), this, detail::AnimatedProperty::scrollOffset, {offset_.x, offset_.y},
            {next.x, next.y},
            [this, next](const std::vector<double>& v) {
                Point at{v[0], v[1]};
                showOffset(at == next ? at : onDevicePixels(*view_, at));
            },
            true, t);
        return;
    }
    if (detail::animationTarget(this, detail::AnimatedProperty::scrollOffset)) {
        ++scrollAnimation_;
        detail::stopAnimation(this, detail::AnimatedProperty::scrollOffset);
        if (phase_ == ScrollPhase::animating) {
            setPhase(ScrollPhase::idle);
        }
    }
    showOffset(next);
}

void ScrollNode::showOffset(Point offset) {
    Point next = placedBefore() ? clamp(offset) : offset;
    if (next == offset_) {
        return;
    }
    offset_ = next;
    scrolledSinceLayout_ = true;
    invalidateLayout();
}

void ScrollNode::setPhase(ScrollPhase phase) {
    if (phase == phase_) {
        return;
    }
    auto old = std::exchange(phase_, phase);
    if (phase == ScrollPhase::idle) {
        lingerIndicators(); // the overlay scrollers fade once scrolling stops
    }
    if (value().phaseChange) {
        value().phaseChange(old, phase);
    }
    if (auto observer = environment().get<ScrollPhaseObserverKey>()) {
        observer(old, phase);
    }
}

void ScrollNode::scrollBy(double dx, double dy) {
    unsigned axes = value().axes;
    // A vertical wheel scrolls a horizontal-only scroll view: one with no vertical scroll view
    // around it, or with Shift held (the clip view's routeWheel sends the others on).
    if (!(axes & Axes::vertical) && dx == 0) {
        std::swap(dx, dy);
    }
    setContentOffset(
        {offset_.x - ((axes & Axes::horizontal) ? dx : 0), offset_.y - ((axes & Axes::vertical) ? dy : 0)});
}

void ScrollNode::scrollWheel(const ui::Event& e) {
    const Point before = offset_;
    [&] {
        using P = ui::Event::Phase;
        double now = seconds(core::defaultClock().now());
        if (e.momentumPhase != P::none) {
            momentum(e);
            return;
        }
        if (inMomentum_ && (e.phase == P::ended || e.phase == P::cancelled)) {
            endMomentum(); // Qt ends reported momentum with the gesture's end
            return;
        }
        if (!e.hasPreciseScrollingDeltas) {
            // A mouse wheel: whole lines, interacting until the notches stop.
            stopDeceleration();
            setPhase(ScrollPhase::interacting);
            scrollBy(e.scrollingDeltaX * scrolling::lineHeight, e.scrollingDeltaY * scrolling::lineHeight);
            quiet_.cancel();
            quiet_ = core::defaultClock().callAfter(
                std::chrono::duration_cast<core::Clock::Duration>(Seconds(scrolling::wheelQuietSeconds)),
                [this, alive = std::weak_ptr<bool>(alive_)] {
                    core::MainExecutor::shared().post([this, alive] {
                        if (!alive.expired() && phase_ == ScrollPhase::interacting) {
                            setPhase(ScrollPhase::idle);
                        }
                    });
                });
            return;
        }
        P phase = e.phase;
        if (phase == P::none) {
            // No phases reported (X11 touchpads): a gesture begins with the first event after a
            // quiet time and ends after one.
            phase = inGesture_ ? P::changed : P::began;
            inferred_ = true;
            armQuietTimer(scrolling::gestureQuietSeconds);
        } else {
            inferred_ = false;
        }
        switch (phase) {
        case P::mayBegin:
            stopDeceleration();
            setPhase(ScrollPhase::tracking);
            return;
        case P::began:
            stopDeceleration();
            gestureStart_ = offset_;
            inGesture_ = true;
            velocity_ = {};
            lastEventTime_ = now;
            setPhase(ScrollPhase::interacting);
            [[fallthrough]];
        case P::changed:
        case P::stationary: {
            if (!inGesture_) {
                gestureStart_ = offset_;
                inGesture_ = true;
                setPhase(ScrollPhase::interacting);
            }
            double dt = std::max(now - lastEventTime_, 1.0 / 240);
            lastEventTime_ = now;
            Point v{-e.scrollingDeltaX / dt, -e.scrollingDeltaY / dt};
            velocity_ = phase == P::began
                            ? Point{}
                            : Point{0.4 * velocity_.x + 0.6 * v.x, 0.4 * velocity_.y + 0.6 * v.y};
            scrollBy(e.scrollingDeltaX, e.scrollingDeltaY);
            return;
        }
        case P::ended:
        case P::cancelled:
            quiet_.cancel();
            endGesture();
            return;
        case P::none:
            return;
        }
    }();
    // A wheel that only moved the offset of a scroll view placed before: its geometry is known
    // now (the content and the viewport keep the sizes of the last layout), so the observers
    // hear of it at once and what they write is evaluated and laid out in the same pass as the
    // offset, not in a second pass after it. The layout reports again only what it changes (a
    // content that grew, an offset clamped anew).
    if (!(offset_ == before) && placedBefore() && scrolledSinceLayout_ && !geometryReportedAfterLayout() &&
        !detail::animationTarget(this, detail::AnimatedProperty::scrollOffset)) {
        reportingBeforeLayout = true;
        try {
            reportGeometry();
        } catch (...) {
            reportingBeforeLayout = false;
            throw;
        }
        reportingBeforeLayout = false;
    }
}

void ScrollNode::armQuietTimer(double s) {
    quiet_.cancel();
    quiet_ = core::defaultClock().callAfter(std::chrono::duration_cast<core::Clock::Duration>(Seconds(s)),
                                            [this, alive = std::weak_ptr<bool>(alive_)] {
                                                core::MainExecutor::shared().post([this, alive] {
                                                    if (alive.expired()) {
                                                        return;
                                                    }
                                                    if (inGesture_) {
                                                        endGesture();
                                                    } else if (inMomentum_) {
                                                        endMomentum();
                                                    }
                                                });
                                            });
}

void ScrollNode::endGesture() {
    inGesture_ = false;
    Point v = velocity_;
    velocity_ = {};
    if (std::hypot(v.x, v.y) < scrolling::minimumFlickVelocity) {
        v = {};
    }
    // At rest the velocity has carried the offset v / k further.
    ScrollTarget target{Rect(offset_.x + v.x / scrolling::decayPerSecond,
                             offset_.y + v.y / scrolling::decayPerSecond, viewport_.width, viewport_.height),
                        std::nullopt};
    if (const auto* behavior = effectiveTargetBehavior(value(), environment())) {
        behavior->updateTarget(target, targetContext(v));
    }
    settleOn(clamp(target.rect.origin));
}

namespace {
void findTargetLayouts(Node& node, std::vector<ScrollTargetLayoutNode*>& out) {
    if (auto* marked = dynamic_cast<ScrollTargetLayoutNode*>(&node)) {
        out.push_back(marked);
        return;
    }
    if (node.asScrollNode()) {
        return; // a nested scroll view has targets of its own
    }
    node.forEachChild([&](Node& child) { findTargetLayouts(child, out); });
}
} // namespace

AnyView scrollTargetLayout(AnyView layout) {
    return ScrollTargetLayoutView{{}, std::move(layout)};
}

std::vector<Rect> ScrollTargetLayoutNode::childFrames() {
    std::vector<Rect> frames;
    // The marked layout is the first node below the mark that has several children, or a lazy
    // container (whose rows are not all built).
    Node* layout = child_.get();
    while (layout) {
        if (auto* lazy = dynamic_cast<LazyContainer*>(layout)) {
            auto origin = layout->globalFrame().origin;
            std::size_t count = 0;
            if (auto* stack = dynamic_cast<LazyStackNode*>(layout)) {
                count = stack->rowCount();
            } else if (auto* grid = dynamic_cast<LazyGridNode*>(layout)) {
                count = grid->cellCount();
            }
            for (std::size_t i = 0; i < count; ++i) {
                frames.push_back(lazy->rowRect(i).offsetBy(origin.x, origin.y));
            }
            return frames;
        }
        std::vector<Node*> children;
        layout->forEachChild([&](Node& c) { children.push_back(&c); });
        if (children.size() != 1) {
            for (auto* c : children) {
                frames.push_back(c->globalFrame());
            }
            return frames;
        }
        layout = children.front();
    }
    return frames;
}

ScrollTargetContext ScrollNode::targetContext(Point velocity) {
    ScrollTargetContext c{velocity, viewport_, contentSize_, value().axes, originalTarget(), {}};
    std::vector<ScrollTargetLayoutNode*> layouts;
    if (document_) {
        findTargetLayouts(*document_, layouts);
    }
    auto content = contentOriginInRoot();
    for (auto* layout : layouts) {
        for (auto& frame : layout->childFrames()) {
            c.targetFrames.push_back(frame.offsetBy(-content.x, -content.y));
        }
    }
    return c;
}

void ViewAlignedScrollTargetBehavior::updateTarget(ScrollTarget& target, const ScrollTargetContext& c) const {
    auto nearest = [&](double proposed, bool horizontal) {
        double best = proposed, distance = infinity;
        for (auto& frame : c.targetFrames) {
            double edge = horizontal ? frame.origin.x : frame.origin.y;
            if (std::abs(edge - proposed) < distance) {
                distance = std::abs(edge - proposed);
                best = edge;
            }
        }
        return best;
    };
    if (c.axes & Axes::horizontal) {
        target.rect.origin.x = nearest(target.rect.origin.x, true);
    }
    if (c.axes & Axes::vertical) {
        target.rect.origin.y = nearest(target.rect.origin.y, false);
    }
}

ScrollTarget ScrollNode::originalTarget() const {
    return {Rect(gestureStart_.x, gestureStart_.y, viewport_.width, viewport_.height), std::nullopt};
}

void PagingScrollTargetBehavior::updateTarget(ScrollTarget& target, const ScrollTargetContext& c) const {
    auto page = [](double proposed, double original, double size, double velocity) {
        if (size <= 0) {
            return proposed;
        }
        double from = std::round(original / size);
        double to = velocity > 0 ? from + 1 : velocity < 0 ? from - 1 : std::round(proposed / size);
        return std::clamp(to, from - 1, from + 1) * size;
    };
    auto slow = [](double v) { return std::abs(v) < scrolling::minimumFlickVelocity ? 0.0 : v; };
    if (c.axes & Axes::horizontal) {
        target.rect.origin.x = page(target.rect.origin.x, c.originalTarget.rect.origin.x,
                                    c.containerSize.width, slow(c.velocity.x));
    }
    if (c.axes & Axes::vertical) {
        target.rect.origin.y = page(target.rect.origin.y, c.originalTarget.rect.origin.y,
                                    c.containerSize.height, slow(c.velocity.y));
    }
}

void ScrollNode::momentum(const ui::Event& e) {
    using P = ui::Event::Phase;
    if (e.momentumPhase == P::ended || e.momentumPhase == P::cancelled) {
        if (inMomentum_) {
            endMomentum();
        }
        return;
    }
    if (!inMomentum_) {
        // The system decelerates: follow its deltas in place of our own deceleration.
        stopDeceleration();
        inGesture_ = false;
        inMomentum_ = true;
        setPhase(ScrollPhase::decelerating);
    }
    scrollBy(e.scrollingDeltaX, e.scrollingDeltaY);
    armQuietTimer(scrolling::wheelQuietSeconds);
}

void ScrollNode::endMomentum() {
    inMomentum_ = false;
    quiet_.cancel();
    ScrollTarget target{Rect(offset_.x, offset_.y, viewport_.width, viewport_.height), std::nullopt};
    if (const auto* behavior = effectiveTargetBehavior(value(), environment())) {
        behavior->updateTarget(target, targetContext({}));
    }
    settleOn(clamp(target.rect.origin));
}

void ScrollNode::settleOn(Point to) {
    if (std::abs(to.x - offset_.x) < 0.5 && std::abs(to.y - offset_.y) < 0.5) {
        setContentOffset(to);
        setPhase(ScrollPhase::idle);
        return;
    }
    decelerationFrom_ = offset_;
    decelerationTo_ = to;
    decelerationStart_ = core::defaultClock().now();
    decelerating_ = true;
    if (!displayTarget_) {
        displayTarget_ = ui::DisplayLink::shared().addTarget([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) {
                decelerationTick();
            }
        });
        ui::DisplayLink::shared().animationBegan();
    }
    setPhase(ScrollPhase::decelerating);
}

void ScrollNode::decelerationTick() {
    if (!decelerating_) {
        return;
    }
    double t = std::chrono::duration_cast<Seconds>(core::defaultClock().now() - decelerationStart_).count();
    double p = 1 - std::exp(-scrolling::decayPerSecond * t);
    Point at{decelerationFrom_.x + (decelerationTo_.x - decelerationFrom_.x) * p,
             decelerationFrom_.y + (decelerationTo_.y - decelerationFrom_.y) * p};
    bool done = std::abs(decelerationTo_.x - at.x) < 0.5 && std::abs(decelerationTo_.y - at.y) < 0.5;
    setContentOffset(done ? decelerationTo_ : onDevicePixels(*view_, at));
    if (done) {
        stopDeceleration();
        setPhase(ScrollPhase::idle);
    }
}

void ScrollNode::stopDeceleration() {
    decelerating_ = false;
    if (displayTarget_) {
        ui::DisplayLink::shared().removeTarget(displayTarget_);
        displayTarget_ = 0;
        ui::DisplayLink::shared().animationEnded();
    }
}

namespace {
/// An overlay scroller's knob: drawn above the content, never hit.
class IndicatorView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    ui::View* hitTest(Point) override { return nullptr; }
};
} // namespace

const ui::View* ScrollNode::indicator(Axis axis) const {
    auto& v = indicators_[axis == Axis::horizontal ? 0 : 1];
    return v && !v->isHidden() ? v.get() : nullptr;
}

void ScrollNode::updateIndicators(bool scrolled) {
    auto m = margins();
    double contentLength[2] = {contentSize_.width + m.leading + m.trailing,
                               contentSize_.height + m.top + m.bottom};
    double viewLength[2] = {viewport_.width, viewport_.height};
    double offset[2] = {offset_.x + m.leading, offset_.y + m.top};
    unsigned bits[2] = {Axes::horizontal, Axes::vertical};
    const auto visibility = environment().get<ScrollIndicatorVisibilityKey>();
    const bool shows = value().showsIndicators && visibility != ScrollIndicatorVisibility::hidden &&
                       visibility != ScrollIndicatorVisibility::never;
    // Visible scrollers stay while there is something to scroll; automatic ones come and go.
    const bool always = visibility == ScrollIndicatorVisibility::visible;
    bool wanted[2];
    for (int a = 0; a < 2; ++a) {
        wanted[a] =
            shows && (value().axes & bits[a]) && contentLength[a] > viewLength[a] + 0.5;
    }
    bool dark = environment().get<ColorSchemeKey>() == ColorScheme::dark;
    auto color = dark ? graphics::Color::sRGB(1, 1, 1, 0.4) : graphics::Color::sRGB(0, 0, 0, 0.4);
    for (int a = 0; a < 2; ++a) {
        auto& knob = indicators_[a];
        if (!wanted[a]) {
            if (knob) {
                knob->removeFromSuperview();
                knob.reset();
            }
            continue;
        }
        if (!knob) {
            knob = std::make_shared<IndicatorView>();
            knob->layer()->setCornerRadius(scrolling::indicatorThickness / 2);
            knob->setHidden(true);
            view_->addSubview(knob);
        }
        if (!(knob->layer()->backgroundColor() == color)) {
            knob->layer()->setBackgroundColor(color);
        }
        // The track runs along the edge, short of the other scroller's corner.
        double other = wanted[1 - a] ? scrolling::indicatorThickness + scrolling::indicatorInset : 0;
        double track = std::max(0.0, viewLength[a] - 2 * scrolling::indicatorInset - other);
        double length = std::min(
            track, std::max(scrolling::indicatorMinimumLength, track * viewLength[a] / contentLength[a]));
        double range = contentLength[a] - viewLength[a];
        double fraction = range > 0 ? std::clamp(offset[a] / range, 0.0, 1.0) : 0;
        double along = scrolling::indicatorInset + (track - length) * fraction;
        double across = viewLength[1 - a] - scrolling::indicatorInset - scrolling::indicatorThickness;
        Rect frame = a == 0 ? Rect(along, across, length, scrolling::indicatorThickness)
                            : Rect(across, along, scrolling::indicatorThickness, length);
        if (!(knob->frame() == frame)) {
            knob->setFrame(frame);
        }
        if (scrolled || always) {
            showKnob(*knob);
        }
    }
    if (scrolled && phase_ == ScrollPhase::idle && !always) {
        lingerIndicators();
    }
}

void ScrollNode::showKnob(ui::View& knob) {
    detail::stopAnimation(&indicators_, detail::AnimatedProperty::custom);
    if (knob.layer()->opacity() != 1) {
        knob.layer()->setOpacity(1);
    }
    knob.setHidden(false);
}

void ScrollNode::fadeIndicators() {
    // The knobs fade out together, then are hidden (and drawn whole again when next shown);
    // visible ones stay.
    if (environment().get<ScrollIndicatorVisibilityKey>() == ScrollIndicatorVisibility::visible) {
        return;
    }
    std::vector<std::weak_ptr<ui::View>> knobs;
    for (auto& knob : indicators_) {
        if (knob && !knob->isHidden()) {
            knobs.push_back(knob);
        }
    }
    if (knobs.empty()) {
        return;
    }
    detail::animateValue(
        alive_, &indicators_, detail::AnimatedProperty::custom, {1}, {0},
        [knobs](const std::vector<double>& data) {
            const double opacity = std::clamp(data[0], 0.0, 1.0);
            for (const auto& weak : knobs) {
                if (auto knob = weak.lock()) {
                    knob->layer()->setOpacity(opacity);
                    if (opacity <= 0) {
                        knob->setHidden(true);
                        knob->layer()->setOpacity(1);
                    }
                }
            }
        },
        true, Transaction(Animation::easeOut(scrolling::indicatorFadeSeconds)));
}

void ScrollNode::lingerIndicators() {
    indicatorsLinger_.cancel();
    indicatorsLinger_ = core::defaultClock().callAfter(
        std::chrono::duration_cast<core::Clock::Duration>(Seconds(scrolling::indicatorLingerSeconds)),
        [this, alive = std::weak_ptr<bool>(alive_)] {
            core::MainExecutor::shared().post([this, alive] {
                if (alive.expired() || phase_ != ScrollPhase::idle) {
                    return;
                }
                fadeIndicators();
            });
        });
}

// ---------------------------------------------------------------------------------------------
// Reader and proxy

struct ScrollViewProxy::Link {
    ScrollViewReaderNode* node = nullptr;
};

ScrollViewReaderNode::ScrollViewReaderNode(ViewGraph& graph)
    : PrimitiveNode(graph), link_(std::make_shared<ScrollViewProxy::Link>()) {
    link_->node = this;
}

ScrollViewReaderNode::~ScrollViewReaderNode() {
    link_->node = nullptr;
}

void ScrollViewReaderNode::forEachChild(const std::function<void(Node&)>& visit) {
    if (child_) {
        visit(*child_);
    }
}

void ScrollViewReaderNode::updated(bool) {
    if (value().content) {
        reconcile(child_, value().content(ScrollViewProxy(link_)), environment());
    }
}

namespace {
/// Where the view with identity `id` lies, in the root's coordinates, and its scroll view: a
/// lazy container's row (built or not) or any view that carries the id.
struct Found {
    Rect rect;
    Node* node = nullptr;
};
bool findIdentified(Node& node, const IdentityValue& id, Found& found) {
    if (auto* lazy = dynamic_cast<LazyContainer*>(&node)) {
        if (auto i = lazy->rowWithId(id); i >= 0) {
            auto origin = node.globalFrame().origin;
            found = {lazy->rowRect(std::size_t(i)).offsetBy(origin.x, origin.y), &node};
            return true;
        }
    }
    if (auto* child = node.childWithExplicitId(id)) {
        found = {child->globalFrame(), child};
        return true;
    }
    bool done = false;
    node.forEachChild([&](Node& child) { done = done || findIdentified(child, id, found); });
    return done;
}
} // namespace

void ScrollViewProxy::scrollTo(const IdentityValue& id, std::optional<UnitPoint> anchor) const {
    if (!link_ || !link_->node) {
        return;
    }
    Found found;
    if (!findIdentified(*link_->node, id, found)) {
        return;
    }
    ScrollNode* scroll = detail::enclosingScroll(*found.node);
    if (!scroll) {
        return;
    }
    auto content = scroll->contentOriginInRoot();
    Rect r = found.rect.offsetBy(-content.x, -content.y);
    auto viewport = scroll->geometry().containerSize;
    Point offset = scroll->contentOffset();
    auto align = [](double start, double length, double view, double current, std::optional<double> a) {
        if (a) {
            return start + *a * length - *a * view;
        }
        if (start < current) {
            return start;
        }
        if (start + length > current + view) {
            return start + length - view;
        }
        return current;
    };
    Point next{align(r.origin.x, r.size.width, viewport.width, offset.x,
                     anchor ? std::optional<double>(anchor->x) : std::nullopt),
               align(r.origin.y, r.size.height, viewport.height, offset.y,
                     anchor ? std::optional<double>(anchor->y) : std::nullopt)};
    std::optional<Animation> animation;
    if (auto* ambient = detail::ambientTransaction(); ambient && !ambient->disablesAnimations) {
        animation = ambient->animation;
    }
    scroll->setContentOffset(next, animation);
}

// ---------------------------------------------------------------------------------------------
// Lazy stacks

LazyStackView LazyVStack(std::vector<AnyView> children) {
    return LazyVStack(HorizontalAlignment::center, std::nullopt, std::move(children));
}
LazyStackView LazyVStack(HorizontalAlignment alignment, std::optional<double> spacing,
                         std::vector<AnyView> children) {
    LazyStackView v;
    v.axis = Axis::vertical;
    v.alignment = alignment == HorizontalAlignment::leading    ? 0
                  : alignment == HorizontalAlignment::trailing ? 1
                                                               : 0.5;
    v.spacing = spacing;
    v.children = std::move(children);
    return v;
}
LazyStackView LazyHStack(std::vector<AnyView> children) {
    return LazyHStack(VerticalAlignment::center, std::nullopt, std::move(children));
}
LazyStackView LazyHStack(VerticalAlignment alignment, std::optional<double> spacing,
                         std::vector<AnyView> children) {
    LazyStackView v;
    v.axis = Axis::horizontal;
    // A lazy row has no baselines of its own: a first (last) baseline stands for its top (bottom).
    v.alignment = alignment == VerticalAlignment::top || alignment == VerticalAlignment::firstTextBaseline ? 0
                  : alignment == VerticalAlignment::bottom || alignment == VerticalAlignment::lastTextBaseline
                      ? 1
                      : 0.5;
    v.spacing = spacing;
    v.children = std::move(children);
    return v;
}

namespace detail {
void rematchBuiltChildren(ViewGraph& graph, std::map<std::size_t, std::unique_ptr<Node>>& built,
                          const std::vector<FlatChild>& old, const std::vector<FlatChild>& now,
                          const EnvironmentValues& environment) {
    // The usual change (rows added after the built ones, or none at all) leaves every built row
    // where it was: then each takes its new description in place, without mapping every row's
    // identity, which would cost in proportion to all the rows rather than the built ones.
    const bool inPlace = std::all_of(built.begin(), built.end(), [&](const auto& entry) {
        const auto& [index, node] = entry;
        return index < now.size() && now[index].identity == old[index].identity &&
               node->viewType() == now[index].view.type();
    });
    if (inPlace) {
        for (auto& [index, node] : built) {
            node->update(now[index].view, environment);
        }
        return;
    }
    // Each built row's new index: the first row of the new list with its identity. Only the
    // built rows' identities are mapped; the new list is walked once against them, so no copy of
    // every row's identity is made.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::map<IdentityPath, std::pair<std::unique_ptr<Node>, std::size_t>> byIdentity;
    for (auto& [index, node] : built) {
        byIdentity.emplace(old[index].identity, std::make_pair(std::move(node), none));
    }
    built.clear();
    std::size_t unplaced = byIdentity.size();
    for (std::size_t i = 0; i < now.size() && unplaced > 0; ++i) {
        auto found = byIdentity.find(now[i].identity);
        if (found != byIdentity.end() && found->second.second == none) {
            found->second.second = i;
            --unplaced;
        }
    }
    // Children that left go first, so a view disappears before its replacement appears; as
    // rows scrolled away, what they leave is freed after the paint, off the frame.
    for (auto it = byIdentity.begin(); it != byIdentity.end();) {
        const std::size_t i = it->second.second;
        if (i == none || it->second.first->viewType() != now[i].view.type()) {
            graph.dropNodeLater(std::move(it->second.first));
            it = byIdentity.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [identity, entry] : byIdentity) {
        auto& [node, i] = entry;
        node->update(now[i].view, environment);
        built.emplace(i, std::move(node));
    }
}
} // namespace detail

LazyStackNode::~LazyStackNode() = default;

void LazyStackNode::forEachChild(const std::function<void(Node&)>& visit) {
    for (auto& [index, node] : built_) {
        visit(*node);
    }
}

void LazyStackNode::propagateEnvironment(const EnvironmentValues& environment) {
    if (!this->environment().sameStorage(environment)) {
        setEnvironment(environment);
        for (auto& [index, node] : built_) {
            node->propagateEnvironment(environment);
        }
    }
}

void LazyStackNode::updated(bool) {
    auto old = std::move(rows_);
    rows_ = flattenChildren(value().children);
    detail::rematchBuiltChildren(graph(), built_, old, rows_, environment());
    graph().markOrderDirty(hostNode());
}

std::ptrdiff_t detail::rowWithExplicitId(const std::vector<FlatChild>& rows, const IdentityValue& id) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (auto& part : rows[i].identity) {
            if (part.kind == IdentityPart::Kind::explicitId && part.id == id) {
                return std::ptrdiff_t(i);
            }
        }
    }
    return -1;
}

std::ptrdiff_t LazyStackNode::rowWithId(const IdentityValue& id) const {
    return detail::rowWithExplicitId(rows_, id);
}

double LazyStackNode::estimate() const {
    if (measured_.empty()) {
        return 44; // a row of text, until one row is measured
    }
    double sum = 0;
    for (auto& [id, length] : measured_) {
        sum += length;
    }
    return sum / double(measured_.size());
}

double LazyStackNode::lengthOf(std::size_t i) const {
    auto it = measured_.find(rows_[i].identity);
    return it != measured_.end() ? it->second : estimate();
}

Rect LazyStackNode::rowRect(std::size_t index) const {
    double est = estimate();
    double pos = 0;
    for (std::size_t i = 0; i < index; ++i) {
        auto it = measured_.find(rows_[i].identity);
        pos += (it != measured_.end() ? it->second : est) + spacing();
    }
    double length = lengthOf(index);
    return value().axis == Axis::vertical ? Rect(0, pos, placedCross_, length)
                                          : Rect(pos, 0, length, placedCross_);
}

ScrollNode* detail::enclosingScroll(const Node& node) {
    for (Node* n = node.parent(); n; n = n->parent()) {
        if (auto* scroll = n->asScrollNode()) {
            return scroll;
        }
    }
    return nullptr;
}

Size LazyStackNode::computeSize(ProposedSize p) {
    double length = 0;
    double est = estimate();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto it = measured_.find(rows_[i].identity);
        length += it != measured_.end() ? it->second : est;
    }
    if (!rows_.empty()) {
        length += spacing() * double(rows_.size() - 1);
    }
    auto proposedCross = value().axis == Axis::vertical ? p.width : p.height;
    lastProposedCross_ = proposedCross;
    // The widest row measured holds only for the proposal it was measured under (a window made
    // wider proposes more to rows that fill their width).
    double cross = crossSize_ > 0 && crossMeasuredFor_ == proposedCross ? crossSize_
                                                                         : proposedCross.value_or(crossSize_);
    return value().axis == Axis::vertical ? Size{cross, length} : Size{length, cross};
}

void LazyStackNode::doPlace(const Rect& frame, const PlaceContext& c) {
    bool vertical = value().axis == Axis::vertical;
    Point origin{frame.origin.x + c.hostOrigin.x, frame.origin.y + c.hostOrigin.y};
    Rect visible(0, 0, frame.size.width, frame.size.height);
    if (auto* scroll = detail::enclosingScroll(*this)) {
        visible = scroll->visibleRectInRoot().offsetBy(-origin.x, -origin.y);
    }
    double lo = (vertical ? visible.origin.y : visible.origin.x) - lazyMargin;
    double hi = (vertical ? visible.origin.y + visible.size.height : visible.origin.x + visible.size.width) +
                lazyMargin;
    double cross = vertical ? frame.size.width : frame.size.height;
    placedCross_ = cross;
    ProposedSize rowProposal =
        vertical ? ProposedSize(cross, std::nullopt) : ProposedSize(std::nullopt, cross);
    double est = estimate();
    double pos = 0;
    double widest = 0;
    bool changed = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto known = measured_.find(rows_[i].identity);
        double length = known != measured_.end() ? known->second : est;
        bool near = pos + length > lo && pos < hi;
        auto it = built_.find(i);
        if (!near) {
            if (it != built_.end()) {
                // It disappears now (its handlers run, its tasks are cancelled, a later build starts
                // afresh); its nodes, views and state are freed after the paint, off the frame.
                graph().dropNodeLater(std::move(it->second));
                built_.erase(it);
                changed = true;
            }
            pos += length + spacing();
            continue;
        }
        if (it == built_.end()) {
            it = built_.emplace(i, graph().makeNode(rows_[i].view, this, environment())).first;
            changed = true;
        }
        Size size = it->second->sizeThatFits(rowProposal);
        double measuredLength = vertical ? size.height : size.width;
        double measuredCross = vertical ? size.width : size.height;
        widest = std::max(widest, measuredCross);
        if (known == measured_.end() || known->second != measuredLength) {
            measured_[rows_[i].identity] = measuredLength;
        }
        double offsetAcross = (cross - measuredCross) * value().alignment;
        Rect rowFrame =
            vertical
                ? Rect(frame.origin.x + offsetAcross, frame.origin.y + pos, measuredCross, measuredLength)
                : Rect(frame.origin.x + pos, frame.origin.y + offsetAcross, measuredLength, measuredCross);
        it->second->place(rowFrame, c, rowProposal);
        pos += measuredLength + spacing();
    }
    double total = rows_.empty() ? 0 : pos - spacing();
    if (changed) {
        graph().markOrderDirty(hostNode());
    }
    bool wider = widest > crossSize_;
    if (crossMeasuredFor_ != lastProposedCross_) {
        // Measured under another proposal: the widest row of this one is the stack's width.
        crossMeasuredFor_ = lastProposedCross_;
        wider = widest > 0 && std::abs(widest - cross) > 0.5; // placed at the proposal: size again
        if (widest > 0)
            crossSize_ = widest;
    } else if (wider) {
        crossSize_ = widest;
    }
    // Built rows measured otherwise than estimated: the stack's size changed, lay out again.
    if (wider || std::abs(total - (vertical ? frame.size.height : frame.size.width)) > 0.5) {
        invalidateLayoutAfterPlacement();
    }
}

} // namespace platform::declarative
