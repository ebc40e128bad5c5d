/*
 * Pairs small view descriptions with the graph nodes that carry them out. A modifier member at the
 * end of the file wraps `self()` in a description and returns it as an `AnyView`; the
 * description's `NodeType` names the node class that serves it. A node takes in a new description
 * in `updated`, answers size questions in `computeSize` and positions its content in `doPlace`.
 * Preferences go the other way: writers hold a value, some of them only once they are placed, and
 * observers and decorations collect it from the subtree below. Change actions are queued on the
 * graph instead of being called during the update.
 */
#pragma once

// The modifiers: layout (padding, frames, fixed size, priority, aspect ratio, offset, overlay
// and background), effects drawn through a group view (opacity, scale, rotation, clip, hit
// testing, hidden), identity, environment, coordinate spaces, geometry readers, preferences,
// lifecycle reactions and tasks, and custom view modifiers.

#include "Platform/core/Task.hpp"
#include "Platform/declarative/Containers.hpp"
#include "Platform/declarative/Drawing.hpp"

namespace platform::declarative {

// ---------------------------------------------------------------------------------------------
// Layout modifiers

class PaddingNode;
// The layout descriptions are aggregates filled by position at the end of the file, with `{}`
// first for the `View` base. Reordering or inserting a field changes what those calls mean, and
// the compiler may not notice when the neighbouring types convert.
struct PaddingView : View<PaddingView> {
    AnyView content;
    EdgeInsets insets;
    using NodeType = PaddingNode;
};
class PaddingNode final : public SingleChildNode<PaddingView> {
public:
    using SingleChildNode::SingleChildNode;
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override;

protected:
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;
};

class FrameNode;
struct FrameView : View<FrameView> {
    AnyView content;
    // Each axis is optional on its own, so a caller can fix the width and leave the height empty.
    std::optional<double> width;
    std::optional<double> height;
    Alignment alignment;
    using NodeType = FrameNode;
};
class FrameNode final : public SingleChildNode<FrameView> {
public:
    using SingleChildNode::SingleChildNode;
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override;

protected:
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;
};

class FlexibleFrameNode;
struct FlexibleFrameView : View<FlexibleFrameView> {
    AnyView content;
    FlexibleFrame limits;
    using NodeType = FlexibleFrameNode;
};
class FlexibleFrameNode final : public SingleChildNode<FlexibleFrameView> {
public:
    using SingleChildNode::SingleChildNode;
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override;

protected:
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    ProposedSize childProposal(ProposedSize p) const;
};

class FixedSizeNode;
struct FixedSizeView : View<FixedSizeView> {
    AnyView content;
    bool horizontal = true;
    bool vertical = true;
    using NodeType = FixedSizeNode;
};
class FixedSizeNode final : public SingleChildNode<FixedSizeView> {
public:
    using SingleChildNode::SingleChildNode;
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override;

protected:
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;
};

class LayoutPriorityNode;
struct LayoutPriorityView : View<LayoutPriorityView> {
    AnyView content;
    double priority = 0;
    using NodeType = LayoutPriorityNode;
};
// Answers the priority question only. Size and placement stay those of the single-child base, so
// the wrapper has no effect on the content's own geometry.
class LayoutPriorityNode final : public SingleChildNode<LayoutPriorityView> {
public:
    using SingleChildNode::SingleChildNode;
    double layoutPriority() const override { return value().priority; }
};

class ZIndexNode;
struct ZIndexView : View<ZIndexView> {
    AnyView content;
    double z = 0;
    using NodeType = ZIndexNode;
};
class ZIndexNode final : public SingleChildNode<ZIndexView> {
public:
    // The graph is told of each node made, and the destructor tells it of each one freed. The two
    // calls must stay paired, or the graph's knowledge of whether such nodes exist goes wrong.
    explicit ZIndexNode(ViewGraph& graph) : SingleChildNode(graph) { graph.zIndexNodeMade(); }
    ~ZIndexNode() override { graph().zIndexNodeFreed(); }
    double zIndex() const override { return value().z; }

protected:
    // The order is marked dirty on each update, without comparing the old `z` with the new one.
    // That includes the first update, when the node joins its host's order.
    void updated(bool first) override {
        SingleChildNode::updated(first);
        graph().markOrderDirty(hostNode());
    }
};

class OffsetNode;
struct OffsetView : View<OffsetView> {
    AnyView content;
    // A displacement held in a `Size`: `width` is the horizontal shift and `height` the vertical
    // one. Either may be negative.
    Size offset;
    using NodeType = OffsetNode;
};
class OffsetNode final : public SingleChildNode<OffsetView> {
public:
    using SingleChildNode::SingleChildNode;

protected:
    // Only the placement is shifted. There is no `computeSize` override, so the parent lays out
    // the neighbours as if the content had not moved. With a frame at (10, 20) and an offset of
    // (5, -3), the child is placed at (15, 17) in the same size and with the same proposal.
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        if (child_) {
            child_->place(frame.offsetBy(value().offset.width, value().offset.height), c,
                          placementProposal());
        }
    }
};

class AspectRatioNode;
struct AspectRatioView : View<AspectRatioView> {
    AnyView content;
    // Empty when the caller gave only a content mode.
    std::optional<double> ratio;
    ContentMode mode = ContentMode::fit;
    using NodeType = AspectRatioNode;
};
class AspectRatioNode final : public SingleChildNode<AspectRatioView> {
public:
    using SingleChildNode::SingleChildNode;
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override;

protected:
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    Size target(ProposedSize p);
};

/// A decoration laid out in the base's frame: drawn behind it (background) or above (overlay).
class OverlayNode;
struct OverlayView : View<OverlayView> {
    AnyView content;
    AnyView decoration;
    Alignment alignment;
    bool behind = false;
    using NodeType = OverlayNode;
};
// The base alone decides the size, the layout priority and the baseline, so a decoration larger
// than the base does not push the neighbours away. With no base the node has priority 0, no
// baseline and an empty size.
class OverlayNode final : public PrimitiveNode<OverlayView> {
public:
    using PrimitiveNode::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>& visit) override;
    void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) override;
    void propagateEnvironment(const EnvironmentValues& environment) override;
    // Passed on from the base, so a priority set inside an overlay or background still reaches the
    // container outside it.
    double layoutPriority() const override { return base_ ? base_->layoutPriority() : 0; }
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override {
        return base_ ? base_->textBaseline(last, p, size) : std::nullopt;
    }

protected:
    void updated(bool first) override;
    Size computeSize(ProposedSize p) override { return base_ ? base_->sizeThatFits(p) : Size{}; }
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    std::unique_ptr<Node> base_;
    std::unique_ptr<Node> decoration_;
};

// ---------------------------------------------------------------------------------------------
// Effects: one group view per node

class EffectNode;
// One description serves all the effects. The defaults change nothing, and a modifier sets only
// the fields it is about. Chained effects are not merged: `opacity(0.5)` followed by
// `scaleEffect(2)` gives two nested nodes, the outer with scale 2 and opacity 1, the inner with
// opacity 0.5 and scale 1.
struct EffectView : View<EffectView> {
    AnyView content;
    double opacity = 1;
    double scaleX = 1;
    double scaleY = 1;
    // The turn in the plane of the view. A 3D rotation puts its part about the z axis here as
    // well.
    Angle rotation;
    Angle rotationX; // in depth, about the horizontal axis
    Angle rotationY; // in depth, about the vertical axis
    double perspective = 0;
    UnitPoint anchor = UnitPoint::center();
    std::optional<AnyShape> clip;
    // Separate from `clip`: `contentShape` fills only this field, and `clipShape` fills only the
    // other.
    std::optional<AnyShape> hitShape;
    bool hitTesting = true;
    bool hidden = false;
    using NodeType = EffectNode;
};
// Does not override `computeSize`, so effects do not change layout: scaled content keeps its
// unscaled size among its neighbours, and hidden content still takes up its space.
class EffectNode final : public SingleChildNode<EffectView> {
public:
    explicit EffectNode(ViewGraph& graph);
    ~EffectNode() override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }

protected:
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    void refresh();
    std::shared_ptr<ui::View> view_;
    std::vector<double>
        shownEffect_; // the model values last written (opacity, scales, rotations, perspective)
};

// ---------------------------------------------------------------------------------------------
// Environment, coordinate spaces, geometry

class EnvironmentModifierNode;
// Type-erased, so one node class serves all environment keys. `value`, `equal` and `apply` must
// come from the same instantiation of `environment<K>`, since both functions cast the pointer back
// to that key's value type. A description carries either these or `transform`, with `key` set in
// both cases.
struct EnvironmentModifierView : View<EnvironmentModifierView> {
    AnyView content;
    std::type_index key = typeid(void);
    std::shared_ptr<const void> value;                        // for set values
    bool (*equal)(const void*, const void*) = nullptr;        // null: always a new value
    void (*apply)(EnvironmentValues&, const void*) = nullptr; // set values
    std::function<void(EnvironmentValues&)> transform;        // transformEnvironment
    using NodeType = EnvironmentModifierNode;
};
class EnvironmentModifierNode final : public SingleChildNode<EnvironmentModifierView> {
public:
    using SingleChildNode::SingleChildNode;

protected:
    void updated(bool first) override;
    EnvironmentValues childEnvironment() override;

private:
    EnvironmentValues derivedFrom_;
    EnvironmentValues derived_;
    // Shared ownership keeps this value alive even after the description that brought it has been
    // replaced.
    std::shared_ptr<const void> derivedValue_;
    bool hasDerived_ = false;
};

class CoordinateSpaceNode;
struct CoordinateSpaceView : View<CoordinateSpaceView> {
    AnyView content;
    std::string name;
    using NodeType = CoordinateSpaceNode;
};
class CoordinateSpaceNode final : public SingleChildNode<CoordinateSpaceView> {
public:
    using SingleChildNode::SingleChildNode;
    // Read from the current description on each call, so a changed name takes effect with the next
    // update and there is no second copy to keep in step.
    const std::string& spaceName() const { return value().name; }
};

/// A coordinate space for geometry questions.
struct CoordinateSpace {
    CoordinateSpaceKind kind = CoordinateSpaceKind::local;
    // Filled only for a named space; the local and global ones leave it empty.
    std::string name;
    static CoordinateSpace local() { return {}; }
    static CoordinateSpace global() { return {CoordinateSpaceKind::global, {}}; }
    static CoordinateSpace named(std::string n) { return {CoordinateSpaceKind::named, std::move(n)}; }
};

/// A rectangle recorded where a view was laid out, resolved later by a geometry proxy (as
/// preference values travel up). Held in the root's coordinates.
template <class T> struct Anchor {
    // A preference writer fills this with its frame moved by its host's origin. A frame at (10,
    // 10) in a host at (100, 50) is stored as (110, 60), which stays meaningful to a reader in
    // another host.
    T global;
    bool operator==(const Anchor&) const = default;
};

/// The insets of the host's safe area.
struct SafeAreaInsetsKey {
    using Value = EdgeInsets;
    static EdgeInsets defaultValue() { return {}; }
};

/// The geometry a geometry reader was given. The reader is told when its content asks where it
/// lies (a frame in the global or a named space, an anchor) or keeps the proxy for later (a copy
/// may ask at any time): content that asked only for the size and the safe area is the same
/// wherever the reader moves.
class GeometryProxy {
public:
    // `node` and `asksPlace` are borrowed, not owned. The flag is only ever set to true through
    // the proxy, so whoever owns it has to clear it before building content.
    GeometryProxy(Size size, Rect global, EdgeInsets safeArea, const Node* node, bool* asksPlace = nullptr)
        : size_(size), global_(global), safeArea_(safeArea), node_(node), asksPlace_(asksPlace) {}
    // Copying counts as asking for the place. The copy may outlive the build and so must not hold
    // the flag pointer, which means it could not report a later question; the source reports in
    // advance instead. Content that takes the proxy by value or captures it by copy is therefore
    // treated as dependent on position. `asksPlace_` is left to its null initializer on purpose.
    GeometryProxy(const GeometryProxy& other)
        : size_(other.size_), global_(other.global_), safeArea_(other.safeArea_), node_(other.node_) {
        other.notePlaceAsked();
    }
    GeometryProxy& operator=(const GeometryProxy& other) {
        size_ = other.size_;
        global_ = other.global_;
        safeArea_ = other.safeArea_;
        node_ = other.node_;
        // Like a copy, the target holds no flag, and the source reports that its geometry was
        // kept.
        asksPlace_ = nullptr;
        other.notePlaceAsked();
        return *this;
    }
    Size size() const { return size_; }
    EdgeInsets safeAreaInsets() const { return safeArea_; }
    /// The reader's frame in a coordinate space: local (origin zero), global (the root's) or
    /// named (an ancestor's `coordinateSpace(name)`; the global frame when none has the name).
    Rect frame(const CoordinateSpace& space) const;
    /// An anchor's rectangle in the reader's own coordinates.
    Rect resolve(const Anchor<Rect>& anchor) const {
        notePlaceAsked();
        // Undoes what the anchor's writer did, by subtracting the reader's own origin. With an
        // anchor at (110, 60) and a reader at (100, 40), the result is at (10, 20). Both
        // rectangles must be in the root's coordinates for this to hold.
        return anchor.global.offsetBy(-global_.origin.x, -global_.origin.y);
    }

private:
    // Const because it writes through the pointer and not to the proxy, which lets the const
    // questions report. On a copy the pointer is null and the call does nothing.
    void notePlaceAsked() const {
        if (asksPlace_) {
            *asksPlace_ = true;
        }
    }
    Size size_;
    Rect global_;
    EdgeInsets safeArea_;
    // Borrowed: a proxy kept by the content does not keep this node alive.
    const Node* node_;
    bool* asksPlace_ = nullptr; // the reader's, while it builds its content (copies have none)
};

class GeometryReaderNode;
/// Takes the whole proposal and builds its content from the geometry it got; the content sits
/// at the top-leading corner.
struct GeometryReader : View<GeometryReader> {
    std::function<AnyView(const GeometryProxy&)> content;
    explicit GeometryReader(std::function<AnyView(const GeometryProxy&)> c) : content(std::move(c)) {}
    using NodeType = GeometryReaderNode;
};
class GeometryReaderNode final : public PrimitiveNode<GeometryReader> {
public:
    using PrimitiveNode::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>& visit) override {
        if (child_) {
            visit(*child_);
        }
    }
    // Ownership moves to the caller. `child_` is null afterwards, so a later `forEachChild` visits
    // nothing.
    void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) override {
        if (child_) {
            out.push_back(std::move(child_));
        }
    }

    /// How often the content was built from a geometry (for tests).
    std::uint64_t contentBuilds() const { return contentBuilds_; }

protected:
    /// Content built without asking where the reader lies follows its host like any other.
    bool placementFollowsHost() const override;
    // A new description may hold a different function, and functions cannot be compared, so the
    // content has to be built again. It is not built here because the geometry is known only when
    // the reader is placed; until then the old child stays.
    void updated(bool) override { built_ = false; }
    // The child is not asked, since it may not exist yet and its content depends on the size
    // chosen here. Axes without a proposed length get the substitute that `replacingUnspecified`
    // supplies.
    Size computeSize(ProposedSize p) override { return p.replacingUnspecified(); }
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    std::unique_ptr<Node> child_;
    // The geometry the content was last built from: placed again with the same one (the path
    // down to a scroll view inside, say) and the same description, the content is kept.
    bool built_ = false;
    Size builtSize_;
    Rect builtGlobal_;
    EdgeInsets builtSafeArea_;
    bool builtAsksPlace_ = false; // the content asked where the reader lies, or kept the proxy
    std::uint64_t contentBuilds_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Preferences

/// A preference key type: `Value`, `static Value defaultValue()` and
/// `static void reduce(Value& value, Next next)` where `next()` gives the next contribution.
template <class K>
concept PreferenceKey = requires {
    typename K::Value;
}
&&requires(typename K::Value& v) {
    K::defaultValue();
    // The probe's `next` returns a value, while the reducer below passes one that returns a const
    // reference. A key's `reduce` has to accept both, for example as a template or by taking a
    // `std::function` that returns `Value`.
    K::reduce(v, [] { return K::defaultValue(); });
};

/// The combined value of `K` over the subtrees visited, in tree order (the default when none
/// contributes).
template <PreferenceKey K> struct PreferenceReducer final : PreferenceVisitor {
    // Reduction starts from the default and folds in one contribution per visit. With a default of
    // 0 and a `reduce` that keeps the maximum, contributions 20, 35 and 10 give 20, 35 and 35. The
    // default is itself an operand, so a key that adds up needs a default that adds nothing.
    typename K::Value value = K::defaultValue();
    void visit(const void* contribution) override {
        // The contribution is handed on as it stands: a key that keeps a copy makes it itself.
        const auto& next = *static_cast<const typename K::Value*>(contribution);
        K::reduce(value, [&next]() -> const typename K::Value& { return next; });
    }
};

// The walk starts at `node` itself, so a writer of `K` passed in answers with its own value.
template <PreferenceKey K> typename K::Value reducePreference(Node& node) {
    PreferenceReducer<K> reducer;
    // Must be the slot under which writers of `K` count themselves, and must be set before the
    // walk starts.
    reducer.slot = detail::preferenceWriterSlot<K>();
    node.visitPreference(typeid(K), reducer);
    return reducer.value;
}

template <PreferenceKey K> class PreferenceNode;
/// Sets `K` for this subtree: its value replaces what the content publishes for `K`.
template <PreferenceKey K> struct PreferenceView : View<PreferenceView<K>> {
    AnyView content;
    typename K::Value value;
    std::function<typename K::Value(Anchor<Rect>)> fromAnchor; // set: the value comes from the bounds
    using NodeType = PreferenceNode<K>;
};
template <PreferenceKey K> class PreferenceNode final : public SingleChildNode<PreferenceView<K>> {
public:
    using SingleChildNode<PreferenceView<K>>::SingleChildNode;
    // For its own key the node reports its value and does not descend, which is what hides the
    // values set deeper down. If the content sets 5 and this node sets 8, a reader above sees only
    // 8. Other keys take the ordinary path through the base class.
    void visitPreference(std::type_index key, PreferenceVisitor& visitor) override {
        if (key == typeid(K)) {
            visitor.visit(&current_);
        } else {
            Node::visitPreference(key, visitor);
        }
    }

protected:
    // A value of its own does not depend on where the node lies; one made from the bounds does.
    bool placementFollowsHost() const override { return !this->value().fromAnchor; }
    void updated(bool first) override {
        // Counted on the first update only; counting on later ones would register the same writer
        // again and again.
        if (first) {
            this->countAsPreferenceWriter(detail::preferenceWriterSlot<K>());
        }
        SingleChildNode<PreferenceView<K>>::updated(first);
        // A value made from the bounds has to wait for `doPlace`. Until then `current_` keeps its
        // earlier value, which is the key's default on a new node.
        if (!this->value().fromAnchor) {
            current_ = this->value().value;
        }
    }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        SingleChildNode<PreferenceView<K>>::doPlace(frame, c);
        if (this->value().fromAnchor) {
            // `frame` is relative to the host, so the host's origin is added to get root
            // coordinates. This runs at each placement, so the function should be cheap and free
            // of side effects.
            current_ = this->value().fromAnchor(Anchor<Rect>{frame.offsetBy(c.hostOrigin.x, c.hostOrigin.y)});
        }
    }

private:
    typename K::Value current_ = K::defaultValue();
};

/// Nodes that deliver preference changes after the layout.
class PreferenceObserverBase {
public:
    virtual ~PreferenceObserverBase() = default;
    /// The delivery to run on the next turn when the value changed since the last one, or none.
    virtual std::function<void()> pendingDelivery() = 0;
};

template <PreferenceKey K> class PreferenceObserverNode;
template <PreferenceKey K> struct PreferenceObserverView : View<PreferenceObserverView<K>> {
    AnyView content;
    std::function<void(const typename K::Value&)> action;
    using NodeType = PreferenceObserverNode<K>;
};
template <PreferenceKey K>
class PreferenceObserverNode final : public SingleChildNode<PreferenceObserverView<K>>,
                                     public PreferenceObserverBase {
public:
    explicit PreferenceObserverNode(ViewGraph& graph) : SingleChildNode<PreferenceObserverView<K>>(graph) {
        // The graph is given a plain pointer to this node, so the destructor has to take it back
        // before the node is gone.
        graph.registerPreferenceObserver(this);
    }
    ~PreferenceObserverNode() override { this->graph().unregisterPreferenceObserver(this); }

    // Asking uses up the change, because `last_` is moved forward here. The caller has to run the
    // delivery it gets, as a second call with the same value returns none.
    std::function<void()> pendingDelivery() override {
        // Required here and not in the key concept, so a key whose values have no `==` can still
        // be published and used for decorations.
        static_assert(detail::EqualityComparable<typename K::Value>,
                      "preference values must compare with ==");
        auto value = reducePreference<K>(*this);
        // With no earlier value the comparison is with the key's default, so content that
        // publishes nothing causes no first call. With a default of 0, the values 0, 12, 12 and 0
        // on successive calls give none, a delivery of 12, none and a delivery of 0.
        bool changed = last_ ? !(*last_ == value) : !(value == K::defaultValue());
        last_ = value;
        if (!changed) {
            return {};
        }
        auto action = this->value().action;
        // Action and value are captured by copy, so the delivery does not touch the node, which
        // may have been updated or freed by the time it runs.
        return [action, value] { action(value); };
    }

private:
    std::optional<typename K::Value> last_;
};

template <PreferenceKey K> class PreferenceDecorationNode;
/// A decoration made from the value of `K` that the content publishes, after its layout.
template <PreferenceKey K> struct PreferenceDecorationView : View<PreferenceDecorationView<K>> {
    AnyView content;
    std::function<AnyView(const typename K::Value&)> make;
    Alignment alignment;
    bool behind = false;
    using NodeType = PreferenceDecorationNode<K>;
};
template <PreferenceKey K>
class PreferenceDecorationNode final : public PrimitiveNode<PreferenceDecorationView<K>> {
public:
    using PrimitiveNode<PreferenceDecorationView<K>>::PrimitiveNode;
    // The visiting order follows the drawing order: a background comes before the base, an overlay
    // after it.
    void forEachChild(const std::function<void(Node&)>& visit) override {
        bool behind = this->value().behind;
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

protected:
    // Only the base is brought up to date here. The decoration depends on preference values that
    // may not exist until the base has been placed.
    void updated(bool) override { this->reconcile(base_, this->value().content, this->environment()); }
    Size computeSize(ProposedSize p) override { return base_ ? base_->sizeThatFits(p) : Size{}; }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        if (!base_) {
            return;
        }
        // The base goes first because writers that use their bounds set their value in `doPlace`;
        // reducing before this line would read the values of the previous layout. The reduction
        // covers the base alone, so preferences set inside the decoration do not feed back into
        // making it.
        base_->place(frame, c, this->placementProposal());
        auto value = reducePreference<K>(*base_);
        // `make` runs on each placement, and the result is reconciled with the existing decoration
        // node.
        this->reconcile(decoration_, this->value().make(value), this->environment());
        // The decoration is offered the base's size but may choose another, and is then aligned in
        // the frame. Centred on a base of 100 by 40, a decoration of 20 by 10 starts 40 to the
        // right and 15 down.
        Size size = decoration_->sizeThatFits(ProposedSize(frame.size));
        decoration_->place(Rect(alignedOrigin(this->value().alignment, frame, size), size), c,
                           ProposedSize(frame.size));
    }

private:
    std::unique_ptr<Node> base_;
    std::unique_ptr<Node> decoration_;
};

// ---------------------------------------------------------------------------------------------
// Lifecycle: appear, disappear, change, tasks

class LifecycleNode;
// Shared by `onAppear`, `onDisappear` and `task`, which fill in only their own functions and leave
// the others empty. Chaining them nests one node per call.
struct LifecycleView : View<LifecycleView> {
    AnyView content;
    std::function<void()> appear;
    std::function<void()> disappear;
    // A task started on appearing, cancelled on disappearing or when `taskId` changes.
    std::function<core::Task<void>()> task;
    // Empty for a task given without an id, which then has no id change to restart it.
    std::optional<IdentityValue> taskId;
    TaskPriority priority = TaskPriority::userInitiated;
    using NodeType = LifecycleNode;
};
class LifecycleNode final : public SingleChildNode<LifecycleView> {
public:
    using SingleChildNode::SingleChildNode;
    ~LifecycleNode() override;
    void windowChanged(bool inWindow) override;
    void willUnmount() override;

protected:
    void updated(bool first) override;

private:
    void appearNow();
    void disappearNow();
    void startTask();
    bool appeared_ = false;
    std::optional<IdentityValue> taskId_;
    core::TaskHandle<void> running_;
};

template <class T> class ChangeNode;
template <class T> struct ChangeView : View<ChangeView<T>> {
    AnyView content;
    T value;
    std::function<void(const T&, const T&)> action;
    bool initial = false;
    using NodeType = ChangeNode<T>;
};
/// Calls the action after an update in which the value changed (and on the first one only
/// when `initial` is set).
template <class T> class ChangeNode final : public SingleChildNode<ChangeView<T>> {
public:
    using SingleChildNode<ChangeView<T>>::SingleChildNode;

protected:
    void updated(bool first) override {
        SingleChildNode<ChangeView<T>>::updated(first);
        // A reference into the current description. The lambdas below capture it by copy, so the
        // queued event holds its own value and does not depend on the description staying in
        // place.
        const T& now = this->value().value;
        auto action = this->value().action;
        if (first) {
            if (this->value().initial) {
                // There is no earlier value yet, so the action gets the current one for both
                // arguments.
                this->graph().enqueueEvent([action, now] { action(now, now); });
            }
        } else if (!(*last_ == now)) {
            // Going from 3 to 3 queues nothing; going from 3 to 5 queues `action(3, 5)`. The first
            // update has filled `last_`, so it can be read here. Only `==` is needed of `T`.
            this->graph().enqueueEvent([action, old = *last_, now] { action(old, now); });
        }
        // Must come after the old value has been captured, or the action would see the new value
        // twice.
        last_ = now;
    }

private:
    std::optional<T> last_;
};

// ---------------------------------------------------------------------------------------------
// Animation and transaction modifiers

template <class T> class ValueAnimationNode;
template <class T> struct ValueAnimationView : View<ValueAnimationView<T>> {
    AnyView content;
    std::optional<Animation> animation;
    T value;
    using NodeType = ValueAnimationNode<T>;
};
/// Animates the changes of its content made in an update in which `value` changed (with the
/// animation, or none for nothing); other updates keep the inherited transaction.
template <class T> class ValueAnimationNode final : public SingleChildNode<ValueAnimationView<T>> {
public:
    using SingleChildNode<ValueAnimationView<T>>::SingleChildNode;
    std::optional<Transaction> transactionForDescendants(const Transaction& inherited) const override {
        // The mark is compared with the graph's update counter, so it expires by itself. A change
        // in update 7 stores 7; in update 8 the numbers differ and the inherited transaction
        // applies again. An inherited request to disable animations wins over this node.
        if (changedInUpdate_ != this->graph().statistics().updates || inherited.disablesAnimations) {
            return std::nullopt;
        }
        Transaction t = inherited;
        // Assigned even when empty, which is how passing no animation suppresses one inherited
        // from outside.
        t.animation = this->value().animation;
        return t;
    }

protected:
    void updated(bool first) override {
        const T& now = this->value().value;
        // The first update sets no mark, so content that has just been created is not animated on
        // account of this value.
        if (!first && !(*last_ == now)) {
            changedInUpdate_ = this->graph().statistics().updates;
        }
        last_ = now;
        // Comes last on purpose: the base class updates the content, and the descendants may ask
        // for their transaction while that happens. Marking the change afterwards would leave them
        // with the inherited one.
        SingleChildNode<ValueAnimationView<T>>::updated(first);
    }

private:
    std::optional<T> last_;
    std::uint64_t changedInUpdate_ = 0;
};

class TransactionModifierNode;
struct TransactionModifierView : View<TransactionModifierView> {
    AnyView content;
    std::function<void(Transaction&)> transform;
    using NodeType = TransactionModifierNode;
};
/// Lets a function change the transaction of its content's changes.
class TransactionModifierNode final : public SingleChildNode<TransactionModifierView> {
public:
    using SingleChildNode::SingleChildNode;
    std::optional<Transaction> transactionForDescendants(const Transaction& inherited) const override {
        if (!value().transform) {
            return std::nullopt;
        }
        // The function works on a copy, so its changes reach this subtree but not the siblings. It
        // runs each time the transaction is asked for and should have no side effects.
        Transaction t = inherited;
        value().transform(t);
        return t;
    }
};

// ---------------------------------------------------------------------------------------------
// Custom view modifiers

/// The content a view modifier's body receives.
using ModifierContent = AnyView;

/// A `ViewModifier` type: a value with `body(content)`, applied with `view.modifier(m)`. Its
/// State fields live as long as the modified view's identity.
template <class M> struct ModifiedContent : View<ModifiedContent<M>> {
    AnyView content;
    M modifierValue;
    // This description has no node class of its own; it is made of whatever the modifier's body
    // returns around the content.
    AnyView body() const { return AnyView(modifierValue.body(content)); }
    /// An animatable modifier makes the modified view animatable: its data is the modifier's.
    auto animatableData() const requires Animatable<M> {
        if constexpr (detail::AnimatableField<M>) {
            // A modifier may offer its data as a field or as a pair of methods. The getter and the
            // setter below choose by the same test and have to stay in step.
            return modifierValue.animatableData;
        } else {
            return modifierValue.animatableData();
        }
    }
    // Changes only the modifier held in this description; `body()` then builds the view from the
    // new data.
    template <class T> void setAnimatableData(const T& data) requires Animatable<M> {
        if constexpr (detail::AnimatableField<M>) {
            modifierValue.animatableData = data;
        } else {
            modifierValue.setAnimatableData(data);
        }
    }
    // Content counts as equal only when both sides share the very same stored model, since erased
    // content is compared by address. Two separately built but identical contents compare as
    // different, which can cost a rebuild but does not keep stale content. For an `M` without `==`
    // the operator does not exist.
    bool operator==(const ModifiedContent& other) const requires detail::EqualityComparable<M> {
        return modifierValue == other.modifierValue && content.type() == other.content.type() &&
               &content.model() == &other.content.model();
    }
};

// ---------------------------------------------------------------------------------------------
// The modifier members

template <class S> AnyView View<S>::padding() const {
    return padding(defaultPadding);
}
template <class S> AnyView View<S>::padding(double length) const {
    return padding(EdgeInsets::all(length));
}
template <class S> AnyView View<S>::padding(EdgeInsets insets) const {
    return PaddingView{{}, AnyView(self()), insets};
}
template <class S> AnyView View<S>::padding(unsigned edges, double length) const {
    // Each edge is tested as a bit in the mask, and the fields are filled in the order top,
    // leading, bottom, trailing. With `edgeTop | edgeLeading` and a length of 8 the insets are 8,
    // 8, 0, 0.
    EdgeInsets insets{edges & edgeTop ? length : 0, edges & edgeLeading ? length : 0,
                      edges & edgeBottom ? length : 0, edges & edgeTrailing ? length : 0};
    return padding(insets);
}
template <class S>
AnyView View<S>::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
    return FrameView{{}, AnyView(self()), width, height, alignment};
}
template <class S> AnyView View<S>::frame(const FlexibleFrame& limits) const {
    return FlexibleFrameView{{}, AnyView(self()), limits};
}
template <class S> AnyView View<S>::fixedSize(bool horizontal, bool vertical) const {
    return FixedSizeView{{}, AnyView(self()), horizontal, vertical};
}
template <class S> AnyView View<S>::layoutPriority(double priority) const {
    return LayoutPriorityView{{}, AnyView(self()), priority};
}
template <class S> AnyView View<S>::overlay(AnyView overlay, Alignment alignment) const {
    // Differs from `background` only in the final flag, which says whether the decoration lies
    // behind.
    return OverlayView{{}, AnyView(self()), std::move(overlay), alignment, false};
}
template <class S> AnyView View<S>::background(AnyView background, Alignment alignment) const {
    return OverlayView{{}, AnyView(self()), std::move(background), alignment, true};
}
template <class S> AnyView View<S>::offset(double x, double y) const {
    return OffsetView{{}, AnyView(self()), Size{x, y}};
}
template <class S> AnyView View<S>::offset(Size size) const {
    return offset(size.width, size.height);
}
template <class S> AnyView View<S>::aspectRatio(ContentMode mode) const {
    return aspectRatio(std::nullopt, mode);
}
template <class S> AnyView View<S>::aspectRatio(std::optional<double> ratio, ContentMode mode) const {
    return AspectRatioView{{}, AnyView(self()), ratio, mode};
}

namespace detail {
// Gives an effect that changes nothing yet, for the members below to set their own fields on.
inline EffectView effect(AnyView content) {
    EffectView v;
    v.content = std::move(content);
    return v;
}
} // namespace detail

template <class S> AnyView View<S>::opacity(double value) const {
    auto v = detail::effect(AnyView(self()));
    v.opacity = value;
    return v;
}
template <class S> AnyView View<S>::scaleEffect(double scale, UnitPoint anchor) const {
    return scaleEffect(scale, scale, anchor);
}
template <class S> AnyView View<S>::scaleEffect(double sx, double sy, UnitPoint anchor) const {
    auto v = detail::effect(AnyView(self()));
    v.scaleX = sx;
    v.scaleY = sy;
    v.anchor = anchor;
    return v;
}
template <class S> AnyView View<S>::rotationEffect(Angle angle, UnitPoint anchor) const {
    auto v = detail::effect(AnyView(self()));
    v.rotation = angle;
    v.anchor = anchor;
    return v;
}
template <class S>
AnyView View<S>::rotation3DEffect(Angle angle, Axis3D axis, UnitPoint anchor, double perspective) const {
    auto v = detail::effect(AnyView(self()));
    // The axis need not have unit length; dividing by its length makes only its direction count.
    // The angle is then shared out by component: 60 degrees about (0, 2, 0) gives 60 * 2 / 2 = 60
    // about the vertical axis and 0 for the others.
    double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // An axis of length zero has no direction. Skipping it avoids a division by zero and leaves
    // all three angles at their defaults.
    if (length > 0) {
        v.rotationX = Angle::fromRadians(angle.radians * axis.x / length);
        v.rotationY = Angle::fromRadians(angle.radians * axis.y / length);
        v.rotation = Angle::fromRadians(angle.radians * axis.z / length);
    }
    v.perspective = perspective;
    v.anchor = anchor;
    return v;
}
template <class S> AnyView View<S>::clipShape(AnyShape shape, bool) const {
    auto v = detail::effect(AnyView(self()));
    v.clip = std::move(shape);
    return v;
}
template <class S> AnyView View<S>::clipped() const {
    return clipShape(AnyShape(Rectangle{}));
}
// Affects where the view takes hits, not how it is drawn, as `clip` stays empty.
template <class S> AnyView View<S>::contentShape(AnyShape shape) const {
    auto v = detail::effect(AnyView(self()));
    v.hitShape = std::move(shape);
    return v;
}
template <class S> AnyView View<S>::allowsHitTesting(bool enabled) const {
    auto v = detail::effect(AnyView(self()));
    v.hitTesting = enabled;
    return v;
}
template <class S> AnyView View<S>::hidden() const {
    auto v = detail::effect(AnyView(self()));
    v.hidden = true;
    return v;
}
template <class S> AnyView View<S>::zIndex(double value) const {
    return ZIndexView{{}, AnyView(self()), value};
}
template <class S> AnyView View<S>::id(IdentityValue identity) const {
    return IdView{{}, AnyView(self()), std::move(identity)};
}
template <class S> template <EnvironmentKey K> AnyView View<S>::environment(typename K::Value value) const {
    using V = typename K::Value;
    EnvironmentModifierView m;
    m.content = AnyView(self());
    m.key = typeid(K);
    // Held as a shared constant, so copies of the description refer to one value instead of
    // copying it.
    m.value = std::make_shared<const V>(std::move(value));
    // For a type without `==` the pointer stays null, and the value is then treated as new each
    // time.
    if constexpr (detail::EqualityComparable<V>) {
        m.equal = [](const void* a, const void* b) {
            return *static_cast<const V*>(a) == *static_cast<const V*>(b);
        };
    }
    // The lambda captures nothing and so converts to a plain function pointer; the key and value
    // types are fixed in its code.
    m.apply = [](EnvironmentValues& env, const void* v) { env.set<K>(*static_cast<const V*>(v)); };
    return m;
}
template <class S>
template <EnvironmentKey K>
AnyView View<S>::transformEnvironment(std::function<void(typename K::Value&)> transform) const {
    EnvironmentModifierView m;
    m.content = AnyView(self());
    m.key = typeid(K);
    // Reads the value in force, lets the function edit that copy and writes it back under the same
    // key. `value`, `equal` and `apply` stay null here, so there is nothing to compare between
    // updates.
    m.transform = [transform](EnvironmentValues& env) {
        auto value = env.get<K>();
        transform(value);
        env.set<K>(std::move(value));
    };
    return m;
}
template <class S> AnyView View<S>::foregroundColor(Color color) const {
    return environment<ForegroundColorKey>(std::move(color));
}
template <class S> AnyView View<S>::font(Font font) const {
    return environment<FontKey>(std::move(font));
}
template <class S> AnyView View<S>::coordinateSpace(std::string name) const {
    return CoordinateSpaceView{{}, AnyView(self()), std::move(name)};
}
template <class S> template <class K> AnyView View<S>::preference(typename K::Value value) const {
    // The last member, `fromAnchor`, is left empty, which makes the node publish the given value.
    return PreferenceView<K>{{}, AnyView(self()), std::move(value), {}};
}
template <class S>
template <class K>
AnyView View<S>::anchorPreference(std::function<typename K::Value(Anchor<Rect>)> make) const {
    // The default only fills the value's position; the node publishes what `make` returns once it
    // has been placed. An empty `make` leaves the default as the published value.
    return PreferenceView<K>{{}, AnyView(self()), K::defaultValue(), std::move(make)};
}
template <class S>
template <class K>
AnyView View<S>::onPreferenceChange(std::function<void(const typename K::Value&)> action) const {
    return PreferenceObserverView<K>{{}, AnyView(self()), std::move(action)};
}
template <class S>
template <class K>
AnyView View<S>::overlayPreferenceValue(std::function<AnyView(const typename K::Value&)> make,
                                        Alignment alignment) const {
    return PreferenceDecorationView<K>{{}, AnyView(self()), std::move(make), alignment, false};
}
template <class S>
template <class K>
AnyView View<S>::backgroundPreferenceValue(std::function<AnyView(const typename K::Value&)> make,
                                           Alignment alignment) const {
    return PreferenceDecorationView<K>{{}, AnyView(self()), std::move(make), alignment, true};
}
template <class S> AnyView View<S>::onAppear(std::function<void()> action) const {
    LifecycleView v;
    v.content = AnyView(self());
    v.appear = std::move(action);
    return v;
}
template <class S> AnyView View<S>::onDisappear(std::function<void()> action) const {
    LifecycleView v;
    v.content = AnyView(self());
    v.disappear = std::move(action);
    return v;
}
template <class S>
template <class T>
AnyView View<S>::onChange(const T& value, std::function<void(const T&, const T&)> action,
                          bool initial) const {
    // The value is copied into the description, so the node can compare it with the one from the
    // previous update.
    return ChangeView<T>{{}, AnyView(self()), value, std::move(action), initial};
}
template <class S>
template <class T>
AnyView View<S>::animation(std::optional<Animation> animation, const T& value) const {
    return ValueAnimationView<T>{{}, AnyView(self()), std::move(animation), value};
}
template <class S> AnyView View<S>::transaction(std::function<void(Transaction&)> transform) const {
    return TransactionModifierView{{}, AnyView(self()), std::move(transform)};
}
template <class S>
AnyView View<S>::task(std::function<core::Task<void>()> body, TaskPriority priority) const {
    LifecycleView v;
    v.content = AnyView(self());
    v.task = std::move(body);
    v.priority = priority;
    return v;
}
template <class S>
template <class T>
AnyView View<S>::task(const T& id, std::function<core::Task<void>()> body, TaskPriority priority) const {
    LifecycleView v;
    v.content = AnyView(self());
    v.task = std::move(body);
    // Wrapped so that ids of any type `IdentityValue` accepts can be compared in the untemplated
    // node. A different id in a later update replaces the running task, so everything the task
    // depends on should be part of it.
    v.taskId = IdentityValue(id);
    v.priority = priority;
    return v;
}
template <class S> template <class M> AnyView View<S>::modifier(M modifier) const {
    // The modifier is stored by value in the description, next to the content it will wrap.
    return ModifiedContent<M>{{}, AnyView(self()), std::move(modifier)};
}

} // namespace platform::declarative
