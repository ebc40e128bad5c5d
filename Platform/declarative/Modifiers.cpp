/*
 * Lays out, decorates and tracks wrapped content. The layout nodes turn a proposed size into a
 * proposal for their child, and work that proposal out again when they place the child and when
 * they report a text baseline, so the three methods of a node have to change together. Layout-only
 * nodes hand the place context through as it came, while the effect node owns a platform view, so
 * its child starts again at zero and the host origin moves along. The environment nodes share a
 * small per-thread cache of derived environments. The geometry reader rebuilds its content only
 * when something that content depends on has changed, and the lifecycle node pairs appearing with
 * disappearing.
 */
#include "Platform/declarative/Modifiers.hpp"
#include "Platform/declarative/DerivedEnvironments.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/View.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <cmath>

namespace platform::declarative {

namespace {
// An unspecified dimension stays unspecified instead of becoming a number, so the child can still
// answer with its ideal size. The result stops at zero: 10 less 16 gives 0, not -6.
std::optional<double> shrink(std::optional<double> v, double by) {
    if (!v) {
        return v;
    }
    return std::max(0.0, *v - by);
}
} // namespace

// The insets come off the proposal and go back onto the child's answer. With 8 leading and 8
// trailing, a proposed width of 100 offers the child 84; a child that takes 50 makes the node 66
// wide. Without a child the node is as large as its insets.
Size PaddingNode::computeSize(ProposedSize p) {
    auto& in = value().insets;
    double h = in.leading + in.trailing, v = in.top + in.bottom;
    Size child = child_ ? child_->sizeThatFits({shrink(p.width, h), shrink(p.height, v)}) : Size{};
    return {child.width + h, child.height + v};
}

void PaddingNode::doPlace(const Rect& frame, const PlaceContext& c) {
    auto& in = value().insets;
    if (child_) {
        auto p = placementProposal();
        // The rectangle comes from the frame but the proposal from `placementProposal()`, shrunk
        // as in `computeSize`. A dimension left unspecified there stays so for the child, although
        // the frame has a definite size.
        child_->place(
            Rect(frame.origin.x + in.leading, frame.origin.y + in.top,
                 std::max(0.0, frame.size.width - in.leading - in.trailing),
                 std::max(0.0, frame.size.height - in.top - in.bottom)),
            c, ProposedSize(shrink(p.width, in.leading + in.trailing), shrink(p.height, in.top + in.bottom)));
    }
}

std::optional<double> PaddingNode::textBaseline(bool last, ProposedSize p, Size size) {
    auto& in = value().insets;
    if (!child_) {
        return std::nullopt;
    }
    auto inner = child_->textBaseline(
        last, ProposedSize(shrink(p.width, in.leading + in.trailing), shrink(p.height, in.top + in.bottom)),
        Size{std::max(0.0, size.width - in.leading - in.trailing), std::max(0.0, size.height - in.top - in.bottom)});
    // The child measures its baseline from its own top, so the top inset moves it into this node's
    // coordinates: 12 under an inset of 3 becomes 15.
    return inner ? std::optional<double>(*inner + in.top) : std::nullopt;
}

Size FrameNode::computeSize(ProposedSize p) {
    auto& v = value();
    // With both dimensions fixed the answer does not depend on the child, so it is not measured.
    if (v.width && v.height) {
        return {*v.width, *v.height};
    }
    Size child =
        child_ ? child_->sizeThatFits({v.width ? v.width : p.width, v.height ? v.height : p.height}) : Size{};
    // A fixed dimension is reported as it is even when the child answered with more: a child 140
    // wide in a width of 100 gives 100, and the rest overflows when placed.
    return {v.width.value_or(child.width), v.height.value_or(child.height)};
}

void FrameNode::doPlace(const Rect& frame, const PlaceContext& c) {
    if (!child_) {
        return;
    }
    auto& v = value();
    // A fixed dimension is proposed from the description, as when measuring; a free one now takes
    // what the frame gives.
    ProposedSize proposal(v.width ? v.width : std::optional<double>(frame.size.width),
                          v.height ? v.height : std::optional<double>(frame.size.height));
    // The child may be smaller or larger than the frame, so it is measured for this proposal and
    // the alignment decides where the difference goes.
    Size child = child_->sizeThatFits(proposal);
    child_->place(Rect(alignedOrigin(v.alignment, frame, child), child), c, proposal);
}

// The proposal passed in is not used. It is rebuilt from the final size just as `doPlace` rebuilds
// it from the frame, so the baseline belongs to the child as it will be placed.
std::optional<double> FrameNode::textBaseline(bool last, ProposedSize, Size size) {
    if (!child_) {
        return std::nullopt;
    }
    auto& v = value();
    ProposedSize proposal(v.width ? v.width : std::optional<double>(size.width),
                          v.height ? v.height : std::optional<double>(size.height));
    Size child = child_->sizeThatFits(proposal);
    auto inner = child_->textBaseline(last, proposal, child);
    return inner ? std::optional<double>(*inner + alignedOffset(v.alignment.vertical, size.height, child.height))
                 : std::nullopt;
}

// Limits the proposal for the child. The maximum is applied last, so it wins over a larger
// minimum: a minimum of 200 with a maximum of 100 gives 100. A dimension with no proposal becomes
// the ideal one, which may itself be missing and is not clamped here.
ProposedSize FlexibleFrameNode::childProposal(ProposedSize p) const {
    auto& l = value().limits;
    auto clampDim = [](std::optional<double> proposed, std::optional<double> lo, std::optional<double> ideal,
                       std::optional<double> hi) -> std::optional<double> {
        if (!proposed) {
            return ideal;
        }
        double w = *proposed;
        if (lo) {
            w = std::max(*lo, w);
        }
        if (hi) {
            w = std::min(*hi, w);
        }
        return w;
    };
    return {clampDim(p.width, l.minWidth, l.idealWidth, l.maxWidth),
            clampDim(p.height, l.minHeight, l.idealHeight, l.maxHeight)};
}

Size FlexibleFrameNode::computeSize(ProposedSize p) {
    auto& l = value().limits;
    ProposedSize cp = childProposal(p);
    Size child = child_ ? child_->sizeThatFits(cp) : Size{};
    // `proposed` is the already clamped proposal. A minimum alone lets the frame shrink below the
    // child: child 300, proposal 200, minimum 50 gives 200. A maximum alone lets it grow past the
    // child: child 50, proposal 200, maximum 300 gives 200. With both, the result follows the
    // proposal: child 50, proposal 200, limits 100 and 300 first gives 100, then 200. With
    // neither, the child's size stands.
    auto resolve = [](double childSize, std::optional<double> proposed, std::optional<double> lo,
                      std::optional<double> hi) {
        double r = childSize;
        if (proposed) {
            if (lo) {
                r = std::max(*lo, std::min(r, *proposed));
            }
            if (hi) {
                r = std::min(*hi, std::max(r, *proposed));
            }
        } else {
            // Reached when there is neither a proposal nor an ideal size: the frame keeps the
            // child's size and only holds it within the limits.
            if (lo) {
                r = std::max(*lo, r);
            }
            if (hi) {
                r = std::min(*hi, r);
            }
        }
        return r;
    };
    return {resolve(child.width, cp.width, l.minWidth, l.maxWidth),
            resolve(child.height, cp.height, l.minHeight, l.maxHeight)};
}

void FlexibleFrameNode::doPlace(const Rect& frame, const PlaceContext& c) {
    if (!child_) {
        return;
    }
    // The frame goes through the same clamping as a proposal, so a frame larger than the maximum
    // still offers the child no more than the maximum.
    ProposedSize proposal = childProposal(ProposedSize(frame.size));
    Size child = child_->sizeThatFits(proposal);
    child_->place(Rect(alignedOrigin(value().limits.alignment, frame, child), child), c, proposal);
}

std::optional<double> FlexibleFrameNode::textBaseline(bool last, ProposedSize, Size size) {
    if (!child_) {
        return std::nullopt;
    }
    // Built from the final size as in `doPlace`, so that the alignment offset added below matches
    // the child's real position.
    ProposedSize proposal = childProposal(ProposedSize(size));
    Size child = child_->sizeThatFits(proposal);
    auto inner = child_->textBaseline(last, proposal, child);
    return inner ? std::optional<double>(
                       *inner + alignedOffset(value().limits.alignment.vertical, size.height, child.height))
                 : std::nullopt;
}

// Dropping the proposal in a fixed dimension makes the child answer with its ideal size there.
// That answer is returned unclamped, so the node can be larger than what it was offered.
Size FixedSizeNode::computeSize(ProposedSize p) {
    auto& v = value();
    return child_ ? child_->sizeThatFits(
                        {v.horizontal ? std::nullopt : p.width, v.vertical ? std::nullopt : p.height})
                  : Size{};
}

void FixedSizeNode::doPlace(const Rect& frame, const PlaceContext& c) {
    if (!child_) {
        return;
    }
    auto& v = value();
    ProposedSize proposal(v.horizontal ? std::nullopt : std::optional<double>(frame.size.width),
                          v.vertical ? std::nullopt : std::optional<double>(frame.size.height));
    Size child = child_->sizeThatFits(proposal);
    // A child larger than the frame overflows it equally on both sides, because it is centered.
    child_->place(Rect(alignedOrigin(Alignment::center(), frame, child), child), c, proposal);
}

std::optional<double> FixedSizeNode::textBaseline(bool last, ProposedSize, Size size) {
    if (!child_) {
        return std::nullopt;
    }
    auto& v = value();
    ProposedSize proposal(v.horizontal ? std::nullopt : std::optional<double>(size.width),
                          v.vertical ? std::nullopt : std::optional<double>(size.height));
    Size child = child_->sizeThatFits(proposal);
    auto inner = child_->textBaseline(last, proposal, child);
    // Half the spare height is the offset that centering gives. It is negative for a child taller
    // than the node: height 20 with a child of 30 moves the baseline up by 5.
    return inner ? std::optional<double>(*inner + (size.height - child.height) / 2) : std::nullopt;
}

// Finds the box of the wanted ratio (width over height) for a proposal. Without a given ratio it
// comes from the child's ideal size, or is 1 when that has no height.
Size AspectRatioNode::target(ProposedSize p) {
    double ratio = 1;
    if (value().ratio) {
        ratio = *value().ratio;
    } else if (child_) {
        Size ideal = child_->sizeThatFits(ProposedSize::unspecified());
        ratio = ideal.height > 0 ? ideal.width / ideal.height : 1;
    }
    // Written as a negation so that NaN is caught along with zero and negative ratios; the
    // divisions by `ratio` below rely on it being positive and finite.
    if (!(ratio > 0) || !std::isfinite(ratio)) {
        ratio = 1;
    }
    bool fit = value().mode == ContentMode::fit;
    // An infinite proposal counts as none, since no finite box could be derived from it.
    auto finite = [](std::optional<double> v) { return v && std::isfinite(*v); };
    if (finite(p.width) && finite(p.height)) {
        double w = *p.width, h = *p.height;
        // The lower bound on the height avoids a division by zero for a flat proposal.
        bool wider = w / std::max(h, 1e-9) > ratio;
        // When the proposal is wider than the ratio, fit is bound by the height and fill by the
        // width; otherwise the other way round. For ratio 2 in 300 by 100, fit gives 200 by 100
        // and fill 300 by 150. In 100 by 100, fit gives 100 by 50 and fill 200 by 100.
        if (wider == fit) {
            return {h * ratio, h};
        }
        return {w, w / ratio};
    }
    if (finite(p.width)) {
        return {*p.width, *p.width / ratio};
    }
    if (finite(p.height)) {
        return {*p.height * ratio, *p.height};
    }
    // With nothing finite to go by, the ideal width is kept and the height follows from the ratio.
    Size ideal = child_ ? child_->sizeThatFits(ProposedSize::unspecified()) : Size{};
    return {ideal.width, ideal.width / ratio};
}

Size AspectRatioNode::computeSize(ProposedSize p) {
    Size t = target(p);
    // The target is only a proposal: the node takes the size the child answers with, which need
    // not have the ratio.
    return child_ ? child_->sizeThatFits(ProposedSize(t)) : t;
}

void AspectRatioNode::doPlace(const Rect& frame, const PlaceContext& c) {
    if (!child_) {
        return;
    }
    ProposedSize proposal(target(ProposedSize(frame.size)));
    Size size = child_->sizeThatFits(proposal);
    child_->place(Rect(alignedOrigin(Alignment::center(), frame, size), size), c, proposal);
}

std::optional<double> AspectRatioNode::textBaseline(bool last, ProposedSize, Size size) {
    if (!child_) {
        return std::nullopt;
    }
    ProposedSize proposal(target(ProposedSize(size)));
    Size child = child_->sizeThatFits(proposal);
    auto inner = child_->textBaseline(last, proposal, child);
    return inner ? std::optional<double>(*inner + (size.height - child.height) / 2) : std::nullopt;
}

// Hands the ownership of both children to `out`, after what it already holds, and leaves this
// node's pointers null.
void OverlayNode::giveUpChildren(std::vector<std::unique_ptr<Node>>& out) {
    for (auto* child : {&base_, &decoration_}) {
        if (*child) {
            out.push_back(std::move(*child));
        }
    }
}

// Visits from back to front, the order in which `updated` reconciles the two, so a decoration
// behind the base comes first.
void OverlayNode::forEachChild(const std::function<void(Node&)>& visit) {
    bool behind = value().behind;
    if (behind && decoration_) {
        visit(*decoration_);
    }
    if (base_) {
        visit(*base_);
    }
    if (!behind && decoration_) {
        visit(*decoration_);
    }
}

void OverlayNode::propagateEnvironment(const EnvironmentValues& environment) {
    // The same storage means the same values, so the walk down stops here and the subtree is left
    // alone.
    if (this->environment().sameStorage(environment)) {
        return;
    }
    setEnvironment(environment);
    if (base_) {
        base_->propagateEnvironment(environment);
    }
    if (decoration_) {
        decoration_->propagateEnvironment(environment);
    }
}

void OverlayNode::updated(bool) {
    // The decoration first when behind, so drawn views enter their host in drawing order.
    if (value().behind) {
        reconcile(decoration_, value().decoration, environment());
        reconcile(base_, value().content, environment());
    } else {
        reconcile(base_, value().content, environment());
        reconcile(decoration_, value().decoration, environment());
    }
}

void OverlayNode::doPlace(const Rect& frame, const PlaceContext& c) {
    if (base_) {
        base_->place(frame, c, placementProposal());
    }
    if (decoration_) {
        // The decoration is offered the whole frame but keeps the size it answers with, so it may
        // be smaller than the frame or reach beyond it; the alignment places it either way.
        Size size = decoration_->sizeThatFits(ProposedSize(frame.size));
        decoration_->place(Rect(alignedOrigin(value().alignment, frame, size), size), c,
                           ProposedSize(frame.size));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

/// The view of an effect node: hosts its content's drawn views; hit testing follows the
/// node's settings. Without a content shape the group takes only what its content takes: an
/// offset, an opacity or a padding leaves the space its content does not fill to the views
/// beneath, so a row laid across the window (the playback bar's, say) does not swallow the clicks
/// meant for the columns under its empty parts. A content shape claims its whole outline.
class GroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    bool hitTesting = true;
    std::optional<AnyShape> hitShape;
    ui::View* hitTest(Point pointInSuperview) override {
        // Turning hit testing off takes the whole subtree out, not only this view, because the
        // children are not asked.
        if (!hitTesting) {
            return nullptr;
        }
        if (hitShape) {
            // The point arrives in the superview's coordinates while the shape is built from zero:
            // with the frame at (100, 20), the point (110, 25) becomes (10, 5).
            Point local{pointInSuperview.x - frame().origin.x, pointInSuperview.y - frame().origin.y};
            if (!hitShape->path(Rect(0, 0, frame().size.width, frame().size.height)).contains(local)) {
                return nullptr;
            }
            // Inside the shape this view itself is a valid answer, unlike in the case without a
            // shape below.
            return ui::View::hitTest(pointInSuperview);
        }
        ui::View* hit = ui::View::hitTest(pointInSuperview);
        return hit == this ? nullptr : hit;
    }
};

} // namespace

EffectNode::EffectNode(ViewGraph& graph) : SingleChildNode(graph), view_(std::make_shared<GroupView>()) {}

EffectNode::~EffectNode() = default;

ui::View* EffectNode::drawnView() {
    return view_.get();
}

void EffectNode::updated(bool first) {
    if (first) {
        // Done once, before the base class updates the child, so the group view is already mounted
        // by then.
        mountDrawnView();
    }
    SingleChildNode::updated(first);
    refresh();
}

// Brings the view in line with the description. It runs after an update and again on placement,
// and compares most layer values before writing them, so a repeated call with nothing changed
// leaves the layer alone.
void EffectNode::refresh() {
    auto& v = value();
    auto& group = static_cast<GroupView&>(*view_);
    group.hitTesting = v.hitTesting;
    group.hitShape = v.hitShape;
    auto& layer = *view_->layer();
    if (view_->isHidden() != v.hidden) {
        view_->setHidden(v.hidden);
    }
    // Opacity, scale and the rotations move together (animated under an animated transaction).
    std::vector<double> effect{
        v.opacity,           v.scaleX,     v.scaleY, v.rotation.radians, v.rotationX.radians,
        v.rotationY.radians, v.perspective};
    // `shownEffect_` holds the values last aimed for, not those shown midway through an animation,
    // so a placement during an animation does not start it again.
    if (!(shownEffect_ == effect)) {
        // Reads the values by position, so the indices must follow the order of the list above: 0
        // opacity, 1 and 2 scale, 3 rotation, 4 to 6 the two depth rotations and the perspective.
        auto write = [](ui::View& view, const std::vector<double>& e) {
            auto& l = *view.layer();
            if (l.opacity() != e[0]) {
                l.setOpacity(e[0]);
            }
            auto transform = graphics::AffineTransform::scale(e[1], e[2]);
            if (e[3] != 0) {
                transform = transform.concatenating(graphics::AffineTransform::rotation(e[3]));
            }
            if (!(l.transform() == transform)) {
                l.setTransform(transform);
            }
            ui::Transform3D depth{e[4], e[5], e[6]};
            if (!(l.transform3D() == depth)) {
                l.setTransform3D(depth);
            }
        };
        // The first time there is nothing to animate from, so the start equals the end and the
        // transaction is an empty one. Later the old values are copied before `shownEffect_` is
        // overwritten, or the start of the animation would be lost.
        bool before = !shownEffect_.empty();
        auto from = before ? shownEffect_ : effect;
        shownEffect_ = effect;
        detail::animateProperty(*view_, detail::AnimatedProperty::effect, from, effect, write, before,
                                before ? effectiveTransaction() : Transaction{});
    }
    Point anchor{v.anchor.x, v.anchor.y};
    if (!(layer.anchorPoint() == anchor)) {
        layer.setAnchorPoint(anchor);
    }
    // The path depends on the node's size, which is why `doPlace` has to refresh as well. An empty
    // value takes away an earlier clip.
    std::optional<Path> clip;
    if (v.clip) {
        clip = v.clip->path(Rect(0, 0, frame().size.width, frame().size.height));
    }
    if (!(layer.clipPath() == clip)) {
        layer.setClipPath(std::move(clip));
    }
}

void EffectNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    refresh();
    if (child_) {
        // The child lives inside this node's view, so its rectangle starts at zero and the frame's
        // origin goes into the host origin instead: host (10, 20) with a frame at (5, 5) passes on
        // (15, 25). Readers below need that sum to know their global place.
        child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                      PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                      placementProposal());
    }
}

// ---------------------------------------------------------------------------------------------

void EnvironmentModifierNode::updated(bool first) {
    (void)first;
    // Keeps the derived environment only while the new value equals the one it was made from. A
    // transform cannot be compared, so it always drops it. This is settled before the base class
    // update, so a stale environment is not handed to the child.
    hasDerived_ = hasDerived_ && value().equal && derivedValue_ && value().value &&
                  value().equal(derivedValue_.get(), value().value.get()) && !value().transform;
    SingleChildNode::updated(first);
}

namespace {
// The environments the last set values derived, across nodes: every card of a grid sets the same
// value (its title's line limit, say) on the same parent environment, and each new card's node
// copied the parent's whole storage for it. Storages never change once made, so the same parent
// storage with an equal value under the same key derives an environment of the same content,
// which the nodes may share. A few entries, replaced in turn, forgotten as each graph update
// ends (`forgetDerivedEnvironments`).
struct DerivedEnvironment {
    EnvironmentValues from;
    // `std::type_index` has no default constructor, so an empty entry needs some type here. A null
    // `value` is what marks an entry as empty.
    std::type_index key = typeid(void);
    std::shared_ptr<const void> value;
    EnvironmentValues derived;
};
constexpr std::size_t derivedEnvironmentsKept = 4;
// One set per thread, so no lock is needed; an entry made on one thread is not seen by another.
thread_local std::array<DerivedEnvironment, derivedEnvironmentsKept> derivedEnvironments;
thread_local std::size_t nextDerivedEnvironment = 0;

// Looks for an environment another node already derived, or returns null. The pointer leads into
// the cache, so the caller must copy the environment before an entry is replaced or forgotten.
const EnvironmentValues* sharedDerivedEnvironment(const EnvironmentModifierView& v, const EnvironmentValues& from) {
    if (v.transform || !v.apply || !v.equal || !v.value) {
        return nullptr;
    }
    for (auto& kept : derivedEnvironments) {
        // `equal` takes untyped pointers, so the keys are compared before it is called. The same
        // value object counts as equal without calling it.
        if (kept.value && kept.key == v.key && kept.from.sameStorage(from) &&
            (kept.value == v.value || v.equal(kept.value.get(), v.value.get()))) {
            return &kept.derived;
        }
    }
    return nullptr;
}

void keepDerivedEnvironment(const EnvironmentModifierView& v, const EnvironmentValues& from,
                            const EnvironmentValues& derived) {
    // The conditions of the lookup: an entry that could never be found again would only push out a
    // useful one.
    if (v.transform || !v.apply || !v.equal || !v.value) {
        return;
    }
    // The slots are used in a circle, so the fifth environment kept replaces the first.
    derivedEnvironments[nextDerivedEnvironment] = {from, v.key, v.value, derived};
    nextDerivedEnvironment = (nextDerivedEnvironment + 1) % derivedEnvironmentsKept;
}
} // namespace

// Clears the calling thread's entries and so releases the environments and values they hold. The
// next slot stays where it was, which does no harm since all are empty.
void detail::forgetDerivedEnvironments() {
    for (auto& kept : derivedEnvironments) {
        kept = {};
    }
}

// Tries this node's own last result, then the shared cache, and only then derives a new
// environment.
EnvironmentValues EnvironmentModifierNode::childEnvironment() {
    // The same parent environment and an equal value give the same derived environment, so
    // the subtree sees nothing change.
    if (hasDerived_ && derivedFrom_.sameStorage(environment())) {
        return derived_;
    }
    auto& v = value();
    if (const auto* shared = sharedDerivedEnvironment(v, environment())) {
        // The shared result is also recorded as this node's own, so later calls still find it once
        // the cache has been cleared.
        derivedFrom_ = environment();
        derived_ = *shared;
        derivedValue_ = v.value;
        hasDerived_ = true;
        return derived_;
    }
    // With neither a transform nor an `apply`, the parent's environment goes on unchanged.
    EnvironmentValues env = environment();
    if (v.transform) {
        v.transform(env);
    } else if (v.apply) {
        v.apply(env, v.value.get());
        keepDerivedEnvironment(v, environment(), env);
    }
    derivedFrom_ = environment();
    derived_ = env;
    derivedValue_ = v.value;
    // A transform's result is not marked for reuse, so the transform runs again on the next call.
    hasDerived_ = !v.transform;
    return env;
}

Rect GeometryProxy::frame(const CoordinateSpace& space) const {
    // Asking for any space but the local one makes the content depend on where the reader lies, so
    // it is noted and a later move builds the content again. The local frame depends on the size
    // alone.
    if (space.kind != CoordinateSpaceKind::local) {
        notePlaceAsked();
    }
    switch (space.kind) {
    case CoordinateSpaceKind::local:
        return Rect(0, 0, size_.width, size_.height);
    case CoordinateSpaceKind::global:
        return global_;
    case CoordinateSpaceKind::named:
        // Walks up from the reader's parent, so the nearest space of that name wins when names
        // repeat.
        for (const Node* n = node_ ? node_->parent() : nullptr; n; n = n->parent()) {
            if (auto* named = dynamic_cast<const CoordinateSpaceNode*>(n);
                named && named->spaceName() == space.name) {
                auto origin = named->globalFrame().origin;
                // Makes the global frame relative to the named space: a reader at x 130 in a space
                // at x 100 gets 30.
                return global_.offsetBy(-origin.x, -origin.y);
            }
        }
        // An unknown name falls back to the global frame.
        return global_;
    }
    return global_;
}

namespace {
bool readerKeepsContent() {
    // Read once and kept for the life of the process; changing the variable later has no effect.
    static const bool on = !platform::foundation::environmentSwitch("MARIVOLT_NO_READER_REUSE");
    return on;
}

// Content that never asked where the reader lies is the same after a move (a shelf's reader
// that sizes a layer to the shelf's width, scrolled past): MARIVOLT_READER_MOVES_REBUILD=1 builds
// it again at every move, and places the reader again, as before.
bool readerMovesRebuild() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_READER_MOVES_REBUILD");
    return on;
}
} // namespace

// True only when a move alone cannot change the content: it has been built, did not ask for its
// place, and neither environment switch forces a rebuild. It has to agree with the rebuild
// condition in `doPlace`.
bool GeometryReaderNode::placementFollowsHost() const {
    return child_ && built_ && !builtAsksPlace_ && readerKeepsContent() && !readerMovesRebuild();
}

void GeometryReaderNode::doPlace(const Rect& frame, const PlaceContext& c) {
    // The frame is relative to the host view, so the host's origin is added to get the global
    // place.
    const Rect global = frame.offsetBy(c.hostOrigin.x, c.hostOrigin.y);
    const EdgeInsets safeArea = environment().get<SafeAreaInsetsKey>();
    // The content is a function of the geometry (and of the description, which `updated`
    // marks): the same geometry again builds the same content, so it is not built again. A
    // scroll frame places the readers above a scroll view again only because the path down to
    // the scroll view is placed; building their content again would hand every view below a
    // new description and update them all.
    const bool moved = global != builtGlobal_ && (builtAsksPlace_ || readerMovesRebuild());
    if (!child_ || !built_ || frame.size != builtSize_ || moved || safeArea != builtSafeArea_ ||
        !readerKeepsContent()) {
        // The proxy sets this while the content is built. It starts as false for each build, so
        // content that no longer asks for its place stops being rebuilt on moves.
        bool asksPlace = false;
        {
            GeometryProxy proxy(frame.size, global, safeArea, this, &asksPlace);
            reconcile(child_, value().content(proxy), environment());
        }
        builtAsksPlace_ = asksPlace;
        built_ = true;
        builtSize_ = frame.size;
        // The place at the last build, not at the last placement: moves that need no rebuild leave
        // it as it is.
        builtGlobal_ = global;
        builtSafeArea_ = safeArea;
        ++contentBuilds_;
    }
    // Also runs when the content was kept, since the frame's origin may have changed. The child
    // sits at the frame's origin with its own size, without any centering.
    Size size = child_->sizeThatFits(ProposedSize(frame.size));
    child_->place(Rect(frame.origin, size), c, ProposedSize(frame.size));
}

// ---------------------------------------------------------------------------------------------

LifecycleNode::~LifecycleNode() {
    running_.cancel();
}

void LifecycleNode::updated(bool first) {
    SingleChildNode::updated(first);
    if (first) {
        taskId_ = value().taskId;
        // Outside a window nothing appears yet; `windowChanged` does it later.
        if (graph().inWindow()) {
            appearNow();
        }
        return;
    }
    // A restart needs an old and a new id that differ; an update with an equal id lets the running
    // task go on.
    if (value().taskId && taskId_ && !(*value().taskId == *taskId_)) {
        taskId_ = value().taskId;
        // Before appearing only the new id is recorded, as `appearNow` will start the task from
        // the description of that time.
        if (appeared_) {
            running_.cancel();
            startTask();
        }
    }
}

// `appeared_` makes repeated calls harmless, so the handler and the task start once per
// appearance. The handler is queued, not called here, so it does not run in the middle of an
// update.
void LifecycleNode::appearNow() {
    if (appeared_) {
        return;
    }
    appeared_ = true;
    // One copy of the handler, the queue's (a copy made first and copied again allocated twice
    // for a handler with more than a pointer or two of captures).
    if (const auto& action = value().appear) {
        graph().enqueueEvent(action);
    }
    if (value().task) {
        startTask();
    }
}

// Does nothing unless the node has appeared, so a disappear handler is queued only after an
// appearance, and once for it. The task is cancelled before the handler is queued.
void LifecycleNode::disappearNow() {
    if (!appeared_) {
        return;
    }
    appeared_ = false;
    running_.cancel();
    running_ = {};
    // One copy of the handler, the queue's (a copy made first and copied again allocated twice
    // for a handler with more than a pointer or two of captures).
    if (const auto& action = value().disappear) {
        graph().enqueueEvent(action);
    }
}

void LifecycleNode::startTask() {
    // Replaces the handle of any earlier task, so the callers cancel that one first or make sure
    // none is running.
    running_ = core::spawn(core::MainExecutor::shared(), value().task);
}

void LifecycleNode::windowChanged(bool inWindow) {
    if (inWindow) {
        appearNow();
    } else {
        disappearNow();
    }
}

void LifecycleNode::willUnmount() {
    // A node unmounted while in a window still has to disappear; one whose window went away first
    // has done so, and this call then does nothing.
    disappearNow();
}

} // namespace platform::declarative
