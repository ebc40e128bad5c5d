#pragma once

// The heart of the framework: type-erased view descriptions (AnyView), the nodes that keep one
// retained record per view identity, the graph that re-evaluates and lays them out, and the
// property wrappers (State, Binding, StateObject, ObservedObject, Environment) whose storage
// lives in those nodes.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Animation.hpp"
#include "Platform/declarative/Environment.hpp"
#include "Platform/declarative/Geometry.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"

#include <any>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform::ui {
class View;
}

namespace platform::declarative {

class AnyView;
class Node;
class ScrollNode;
class BodyNodeBase;
class AnyTransition;
class ViewGraph;

/// A readable name of a type (demangled, without the namespace of this framework).
std::string typeName(const std::type_info& type);
std::string typeName(std::type_index type);

// ---------------------------------------------------------------------------------------------
// Identity values

/// A hashable, comparable value of any type, used as an explicit identity (`id`, `ForEach`).
class IdentityValue {
public:
    IdentityValue() = default;
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, IdentityValue>) IdentityValue(T value) {
        using V = std::decay_t<T>;
        auto box = std::make_shared<Box<V>>(std::move(value));
        box_ = std::move(box);
    }
    bool operator==(const IdentityValue& other) const {
        if (!box_ || !other.box_) {
            return !box_ && !other.box_;
        }
        return box_->type() == other.box_->type() && box_->equals(*other.box_);
    }
    bool operator<(const IdentityValue& other) const {
        if (!box_ || !other.box_) {
            return !box_ && other.box_;
        }
        if (box_->type() != other.box_->type()) {
            return box_->type() < other.box_->type();
        }
        return box_->less(*other.box_);
    }
    std::string description() const { return box_ ? box_->describe() : "nil"; }
    /// The value held, when it is a `T` (null otherwise).
    template <class T> const T* valueIf() const {
        if (!box_ || box_->type() != typeid(T)) {
            return nullptr;
        }
        return &static_cast<const Box<T>&>(*box_).value;
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual std::type_index type() const = 0;
        virtual bool equals(const Base& o) const = 0;
        virtual bool less(const Base& o) const = 0;
        virtual std::string describe() const = 0;
    };
    template <class V> struct Box final : Base {
        explicit Box(V v) : value(std::move(v)) {}
        V value;
        std::type_index type() const override { return typeid(V); }
        bool equals(const Base& o) const override { return value == static_cast<const Box&>(o).value; }
        bool less(const Base& o) const override {
            if constexpr (requires(const V& a, const V& b) { a < b; }) {
                return value < static_cast<const Box&>(o).value;
            } else {
                return std::hash<V>{}(value) < std::hash<V>{}(static_cast<const Box&>(o).value);
            }
        }
        std::string describe() const override {
            if constexpr (std::is_arithmetic_v<V>) {
                return std::to_string(value);
            } else if constexpr (std::is_convertible_v<V, std::string>) {
                return std::string(value);
            } else {
                return typeName(typeid(V));
            }
        }
    };
    std::shared_ptr<const Base> box_;
};

/// One step of a child's identity inside its container: its position among the container's
/// static children, a `ForEach` element's id, or a conditional's branch.
struct IdentityPart {
    enum class Kind : std::uint8_t { position, explicitId, branch };
    Kind kind = Kind::position;
    std::size_t index = 0;
    IdentityValue id;
    bool operator==(const IdentityPart&) const = default;
    bool operator<(const IdentityPart& o) const {
        if (kind != o.kind) {
            return kind < o.kind;
        }
        if (index != o.index) {
            return index < o.index;
        }
        return id < o.id;
    }
};
using IdentityPath = std::vector<IdentityPart>;

// ---------------------------------------------------------------------------------------------
// AnyView

/// One child of a container after flattening groups, `ForEach` and conditionals.
struct FlatChild;

// ---------------------------------------------------------------------------------------------
// The modifiers every view has

class Color;
struct AnyShape;
struct Font;
enum class TaskPriority { userInitiated, utility, background, high, medium, low };
enum class CoordinateSpaceKind { local, global, named };
template <class T> struct Anchor;

/// The bounds of a flexible frame (unset members are free).
struct FlexibleFrame {
    std::optional<double> minWidth = std::nullopt;
    std::optional<double> idealWidth = std::nullopt;
    std::optional<double> maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt;
    std::optional<double> idealHeight = std::nullopt;
    std::optional<double> maxHeight = std::nullopt;
    Alignment alignment = Alignment::center();
};

/// Base of every view type (views derive from `View<Self>`): the modifiers, as member functions
/// returning the modified view type-erased.
enum class TruncationMode;
enum class TextAlignment;

template <class Self> class View {
public:
    AnyView padding() const;
    AnyView padding(double length) const;
    AnyView padding(EdgeInsets insets) const;
    AnyView padding(unsigned edges, double length) const;
    AnyView frame(std::optional<double> width, std::optional<double> height,
                  Alignment alignment = Alignment::center()) const;
    AnyView frame(const FlexibleFrame& limits) const;
    AnyView fixedSize(bool horizontal = true, bool vertical = true) const;
    AnyView layoutPriority(double priority) const;
    AnyView overlay(AnyView overlay, Alignment alignment = Alignment::center()) const;
    AnyView background(AnyView background, Alignment alignment = Alignment::center()) const;
    AnyView offset(double x, double y) const;
    AnyView offset(Size size) const;
    AnyView aspectRatio(std::optional<double> ratio, ContentMode mode) const;
    AnyView aspectRatio(ContentMode mode) const;

    AnyView opacity(double value) const;
    AnyView scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const;
    AnyView scaleEffect(double sx, double sy, UnitPoint anchor) const;
    AnyView rotationEffect(Angle angle, UnitPoint anchor = UnitPoint::center()) const;
    /// Turns the view's plane in depth about `axis` (x, y, z) through `anchor`, seen through
    /// `perspective` (1: the eye one view length in front; 0: flat). Rotations about x move the top
    /// edge away from the viewer for positive angles, about y the trailing edge, about z they are
    /// `rotationEffect`'s. An axis with several components turns by its share of the angle about
    /// x, then y, then z (exact for an axis along one of them); nest two effects for both tilts.
    AnyView rotation3DEffect(Angle angle, Axis3D axis, UnitPoint anchor = UnitPoint::center(),
                             double perspective = 1) const;
    AnyView clipShape(AnyShape shape, bool antialiased = true) const;
    AnyView clipped() const;
    AnyView contentShape(AnyShape shape) const;
    AnyView allowsHitTesting(bool enabled) const;
    AnyView hidden() const;
    AnyView zIndex(double value) const;

    AnyView id(IdentityValue identity) const;
    template <EnvironmentKey K> AnyView environment(typename K::Value value) const;
    template <EnvironmentKey K>
    AnyView transformEnvironment(std::function<void(typename K::Value&)> transform) const;
    AnyView foregroundColor(Color color) const;
    AnyView font(Font font) const;
    /// Text layout for the texts inside (defined in Text.hpp): at most `lines` lines (none: as
    /// many as needed), where a cut falls, how wrapped lines align, the space between lines.
    AnyView lineLimit(std::optional<int> lines) const;
    AnyView truncationMode(TruncationMode mode) const;
    AnyView multilineTextAlignment(TextAlignment alignment) const;
    AnyView lineSpacing(double spacing) const;
    AnyView coordinateSpace(std::string name) const;

    template <class K> AnyView preference(typename K::Value value) const;
    /// Publishes a value made from this view's bounds as an anchor.
    template <class K> AnyView anchorPreference(std::function<typename K::Value(Anchor<Rect>)> make) const;
    template <class K> AnyView onPreferenceChange(std::function<void(const typename K::Value&)> action) const;
    template <class K>
    AnyView overlayPreferenceValue(std::function<AnyView(const typename K::Value&)> make,
                                   Alignment alignment = Alignment::center()) const;
    template <class K>
    AnyView backgroundPreferenceValue(std::function<AnyView(const typename K::Value&)> make,
                                      Alignment alignment = Alignment::center()) const;

    AnyView onAppear(std::function<void()> action) const;
    AnyView onDisappear(std::function<void()> action) const;
    template <class T>
    AnyView onChange(const T& value, std::function<void(const T& oldValue, const T& newValue)> action,
                     bool initial = false) const;
    AnyView task(std::function<core::Task<void>()> body,
                 TaskPriority priority = TaskPriority::userInitiated) const;
    template <class T>
    AnyView task(const T& id, std::function<core::Task<void>()> body,
                 TaskPriority priority = TaskPriority::userInitiated) const;
    template <class M> AnyView modifier(M modifier) const;

    /// Animates the changes inside this view made when `value` changed.
    template <class T> AnyView animation(std::optional<Animation> animation, const T& value) const;
    /// Changes the transaction of the changes inside this view.
    AnyView transaction(std::function<void(Transaction&)> transform) const;
    /// How this view comes in and goes out when it is inserted or removed under an animation.
    AnyView transition(AnyTransition transition) const;

    View() = default;

    /// Lets a view type's defaulted operator== compare its base; views without one of their own
    /// stay incomparable (and always re-evaluate).
    template <class T>
    requires std::is_same_v<T, View>
    friend bool operator==(const T&, const T&) { return true; }

protected:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

namespace detail {

template <class V>
concept HasBody = requires(const V& v) {
    v.body();
};
template <class V>
concept PrimitiveView = requires {
    typename V::NodeType;
};

struct ViewConcept {
    virtual ~ViewConcept() = default;
    virtual std::type_index type() const = 0;
    virtual std::unique_ptr<Node> makeNode(ViewGraph& graph) const = 0;
    /// Appends the children this view stands for in a container (itself, unless it is a group).
    virtual void flatten(std::vector<FlatChild>& out, IdentityPath& path, const AnyView& self) const;
    virtual const void* value() const = 0;
};

template <class V> struct ViewModel;

} // namespace detail

/// Any view, type-erased. Copies share the description (cheap). Modifiers on it return new
/// AnyViews; every view type converts to it implicitly.
class AnyView : public View<AnyView> {
public:
    AnyView();
    template <class V>
    requires(!std::is_same_v<std::decay_t<V>, AnyView> &&
             (detail::HasBody<std::decay_t<V>> || detail::PrimitiveView<std::decay_t<V>> ||
              requires { typename std::decay_t<V>::IsShape; })) AnyView(V view);

    std::type_index type() const { return concept_->type(); }
    template <class V> const V& as() const { return *static_cast<const V*>(concept_->value()); }
    const detail::ViewConcept& model() const { return *concept_; }
    std::unique_ptr<Node> makeNode(ViewGraph& graph) const { return concept_->makeNode(graph); }
    /// The description this AnyView and its copies share (descriptions never change once made).
    const std::shared_ptr<const detail::ViewConcept>& description() const { return concept_; }

private:
    std::shared_ptr<const detail::ViewConcept> concept_;
};

struct FlatChild {
    IdentityPath identity;
    AnyView view;
};

// ---------------------------------------------------------------------------------------------
// Transactions and bindings

/// The context of a state change: what animates it and how, with further values under key
/// types (as the environment has).
struct Transaction {
    Transaction() = default;
    explicit Transaction(std::optional<Animation> a) : animation(std::move(a)) {}

    /// The animation of the changes (none: they take effect at once).
    std::optional<Animation> animation;
    /// Switches off every animation of the changes, the ones of `animation` modifiers too.
    bool disablesAnimations = false;
    /// Held by the animations the changes start; runs the completion once all have finished.
    std::shared_ptr<detail::AnimationCompletion> completion;
    std::map<std::type_index, std::shared_ptr<const void>> values;

    bool isEmpty() const { return !animation && !disablesAnimations && !completion && values.empty(); }

    template <class K> typename K::Value get() const {
        auto it = values.find(typeid(K));
        return it == values.end() ? K::defaultValue()
                                  : *static_cast<const typename K::Value*>(it->second.get());
    }
    template <class K> void set(typename K::Value v) {
        values[typeid(K)] = std::make_shared<const typename K::Value>(std::move(v));
    }
};

/// Runs `body` with `transaction` in force: the state it writes changes under it.
void withTransaction(const Transaction& transaction, const std::function<void()>& body);
/// Runs `body` with its state changes animated by `animation` (none: not animated); `completion`
/// runs on the main executor once every animation they started has finished.
void withAnimation(std::optional<Animation> animation, const std::function<void()>& body,
                   std::function<void()> completion = {});
inline void withAnimation(const std::function<void()>& body) {
    withAnimation(Animation(), body);
}

namespace detail {
void pushAmbientTransaction(const Transaction* transaction);
void popAmbientTransaction();
/// Whether a node handed its own description again takes only the environment (on unless
/// MARIVOLT_NO_SAME_DESCRIPTION is set, which measures the graph without it).
bool sameDescriptionPassesEnvironment();
/// Whether a drawing node, an effect or an accessibility element is made again at every change
/// of its environment, whatever it read of it (off unless MARIVOLT_ENVIRONMENT_REFRESHES_ALL is
/// set, which measures the graph without the reads kept).
bool environmentRefreshesAll();
/// Whether a change of what a drawing alone read lays the drawing out again even where the
/// drawing cannot change its size (off unless MARIVOLT_DRAWN_CHANGES_LAID_OUT is set, the old
/// behaviour, to measure it).
bool drawnChangesLaidOut();
} // namespace detail

/// A two-way reference to a value owned elsewhere: a getter, a setter and the transaction its
/// writes carry.
template <class T> class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&, const Transaction&)>;

    Binding() : Binding(constant(T{})) {}
    Binding(Getter get, Setter set, Transaction transaction = {})
        : get_(std::move(get)), set_(std::move(set)), transaction_(std::move(transaction)) {}
    /// A binding from a plain setter (the write's transaction is dropped).
    static Binding make(Getter get, std::function<void(const T&)> set) {
        return Binding(std::move(get), [set = std::move(set)](const T& v, const Transaction&) { set(v); });
    }
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](const T&, const Transaction&) {});
    }

    T get() const { return get_(); }
    T operator*() const { return get(); }
    void set(const T& value) const { set_(value, transaction_); }
    void set(const T& value, const Transaction& transaction) const { set_(value, transaction); }
    /// The same binding, its writes carrying `transaction`.
    Binding transaction(Transaction transaction) const { return Binding(get_, set_, std::move(transaction)); }
    const Transaction& currentTransaction() const { return transaction_; }

    /// Inputs compare by the value they show: a view holding a binding re-evaluates when it
    /// would show another value.
    bool operator==(const Binding& other) const requires detail::EqualityComparable<T> {
        return get() == other.get();
    }

private:
    Getter get_;
    Setter set_;
    Transaction transaction_;
};

// ---------------------------------------------------------------------------------------------
// Nodes

struct PlaceContext {
    Point hostOrigin; // the host view's origin in the root's coordinates
};

/// The number of slots a node counts its subtree's preference writers in, one a key (keys share a
/// slot only when more kinds are in use than there are slots).
inline constexpr int preferenceWriterSlots = 8;
namespace detail {
/// The slot of `key`'s writer counts: given in the order keys are first used.
int preferenceWriterSlot(std::type_index key);
template <class K> int preferenceWriterSlot() {
    static const int slot = preferenceWriterSlot(typeid(K));
    return slot;
}
} // namespace detail

/// Visits the contributions to one preference key in tree order.
struct PreferenceVisitor {
    virtual ~PreferenceVisitor() = default;
    virtual void visit(const void* value) = 0;
    /// The writer slot of the key visited; found by the walk when not given.
    int slot = -1;
};

/// A retained record of one view identity: its environment, its layout cache and frame, and
/// (for primitives) what it draws. Made from a description, updated with each new description
/// of the same identity and type, destroyed when its identity leaves.
class Node {
public:
    explicit Node(ViewGraph& graph) : graph_(graph) {}
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    /// Nodes come from free lists of their thread, by size (see Core.cpp): a lazy grid makes and
    /// frees thousands of them at a change of its cells.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size) noexcept;

    ViewGraph& graph() const { return graph_; }
    Node* parent() const { return parent_; }
    int depth() const { return depth_; }
    const EnvironmentValues& environment() const { return environment_; }

    virtual std::type_index viewType() const = 0;
    virtual std::string name() const { return typeName(viewType()); }
    /// Takes a new description of this identity (the first call builds the node's children).
    virtual void update(const AnyView& view, const EnvironmentValues& environment) = 0;
    /// A changed environment reaching a subtree whose descriptions did not change.
    virtual void propagateEnvironment(const EnvironmentValues& environment);
    /// Whether `view` is the very description this node last took (a copy of it, not an equal
    /// one): a parent evaluated again that hands on a view it was given, unchanged (a container's
    /// content), changes nothing below but perhaps the environment.
    bool tookDescription(const AnyView& view) const {
        return description_ == view.description() && detail::sameDescriptionPassesEnvironment();
    }
    virtual void forEachChild(const std::function<void(Node&)>& visit) = 0;
    /// The child (or content) whose identity carries the explicit id `id`, if this node has one.
    virtual Node* childWithExplicitId(const IdentityValue& id) {
        (void)id;
        return nullptr;
    }

    // Layout.
    Size sizeThatFits(ProposedSize proposal);
    /// Places the node at `frame`, in the coordinates of its host view, after it was sized for
    /// `proposal` (the frame's size when not given). Containers lay their children out for the
    /// proposal, as when they were measured, and align them in the frame.
    void place(const Rect& frame, const PlaceContext& context,
               std::optional<ProposedSize> proposal = std::nullopt);
    /// The proposal of the placement in progress (or the last one).
    ProposedSize placementProposal() const { return proposal_; }
    Rect frame() const { return frame_; }
    /// Whether the node was placed before the placement in progress (its drawn view then moves
    /// to its new frame, animated when the transaction animates; a first placement never animates).
    bool placedBefore() const { return placedOnce_; }
    /// The transaction the node's changes take now: the graph's, as the `animation` and
    /// `transaction` modifiers above the node change it.
    Transaction effectiveTransaction() const;
    /// Whether a removal of this node animates out (a transition) before the node goes.
    virtual bool removesWithTransition() const { return false; }
    /// The node as a scroll view's (none for any other node): the walks up to the scroll views
    /// a node lies in ask it of every ancestor, in place of a cast through the class hierarchy
    /// at each one.
    virtual ScrollNode* asScrollNode() { return nullptr; }
    const ScrollNode* asScrollNode() const { return const_cast<Node*>(this)->asScrollNode(); }
    /// Starts the removal animation; `finished` runs once it has ended.
    virtual void startRemoval(const Transaction& transaction, std::function<void()> finished) {
        (void)transaction;
        finished();
    }
    /// How this node changes the transaction of its descendants' changes (nothing: it does not).
    virtual std::optional<Transaction> transactionForDescendants(const Transaction& inherited) const {
        (void)inherited;
        return std::nullopt;
    }
    /// The frame in the root's coordinates (offsets included, scale and rotation not).
    Rect globalFrame() const;
    virtual double layoutPriority() const { return 0; }
    virtual double zIndex() const { return 0; }
    /// A spacer's minimum length along a stack's axis, or a negative value for other views.
    virtual double spacerMinLength(Axis) const { return -1; }
    /// How far below its top edge the node's first line of text (its last with `last`) has its
    /// baseline when laid out at `size` for `proposal`; none when it shows no text.
    virtual std::optional<double> textBaseline(bool last, ProposedSize proposal, Size size) {
        (void)last, (void)proposal, (void)size;
        return std::nullopt;
    }
    /// Marks this node's layout and every ancestor's for recomputing.
    void invalidateLayout();
    /// The same from inside the node's own placement (a lazy container that measured new rows):
    /// the graph lays out once more.
    void invalidateLayoutAfterPlacement();

    // Drawing.
    /// The Platform/ui view this node draws into its host, if any.
    virtual ui::View* drawnView() { return nullptr; }
    /// True when the node's drawn view hosts the drawn views of its descendants.
    virtual bool hostsChildren() const { return false; }
    /// The view into which this node's drawn view goes.
    ui::View& hostView() const;
    Node* hostNode() const;

    // Preferences.
    virtual void visitPreference(std::type_index key, PreferenceVisitor& visitor);

    // Lifecycle.
    virtual void willUnmount() {}
    /// The node's subtree was dropped and waits to be freed: nothing may reach it meanwhile.
    virtual void willWaitForRelease() {}
    /// Only for a node waiting to be freed: hands its children to `out`, in order, and keeps
    /// none, so that a large subtree can be freed a part at a time (the node first, then its
    /// children, as its destructor would). A node that keeps its children some other way keeps
    /// them, and its subtree goes whole.
    virtual void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) { (void)out; }
    /// The graph's root joined (or left) a window: lifecycle nodes appear (or disappear).
    virtual void windowChanged(bool inWindow) { (void)inWindow; }
    bool isMounted() const { return mounted_; }

protected:
    virtual Size computeSize(ProposedSize proposal) = 0;
    virtual void doPlace(const Rect& frame, const PlaceContext& context) = 0;
    /// Where the node keeps the environment keys its own measuring, placing and drawing read
    /// (none for nodes that do not; see detail::EnvironmentReads).
    virtual detail::EnvironmentReads* environmentReads() { return nullptr; }
    /// Whether placing the node depends on where its host lies in the root only through the
    /// host origins it hands its descendants (true for most nodes): when only the host moved (a
    /// scroll view's content, its layout unchanged), the subtree's global frames then follow
    /// without placing it again. Nodes that read the root position while placing (geometry
    /// readers, anchors, lazy containers that choose their rows, scroll views) answer false and
    /// are placed again.
    virtual bool placementFollowsHost() const { return true; }
    /// Adds (or replaces) the child in `slot` for `view`: updated when the type matches, made
    /// anew otherwise.
    void reconcile(std::unique_ptr<Node>& slot, const AnyView& view, const EnvironmentValues& environment);
    void setEnvironment(const EnvironmentValues& environment) { environment_ = environment; }
    /// Remembers the description the node took last (see `tookDescription`).
    void noteDescription(const AnyView& view) { description_ = view.description(); }

    /// Mounts a drawn view into the host (called by drawn nodes when made).
    void mountDrawnView();
    /// Counts this node as one that publishes a value for the key of writer slot `slot` (once,
    /// when it is made), so that a walk for that key enters only the subtrees holding such nodes.
    void countAsPreferenceWriter(int slot);

private:
    friend class ViewGraph;
    /// Moves the node's (and its placed descendants') host origin by `delta`.
    void followHost(Point delta);
    /// Hands the shift its descendants have not taken yet to its children (one level down).
    void passHostShiftToChildren();
    /// Makes this node's own host origin exact: every ancestor's pending shift is taken down
    /// the path to it.
    void settleHostOrigin();
    /// Whether this node and every placed descendant follow their host without being placed.
    bool computeSubtreeFollowsHost();
    ViewGraph& graph_;
    Node* parent_ = nullptr;
    int depth_ = 0;
    bool mounted_ = false;
    EnvironmentValues environment_;
    std::shared_ptr<const detail::ViewConcept> description_;

    struct CachedSize {
        ProposedSize proposal;
        Size size;
    };
    CachedSize cache_[4];
    int cacheCount_ = 0;
    int cacheNext_ = 0;
    // The nodes in this subtree (itself included) that publish a preference value, by the key's
    // writer slot; a walk for a preference skips a subtree without any for its key.
    std::array<int, preferenceWriterSlots> preferenceWriters_{};
    bool placeDirty_ = true;
    bool placedOnce_ = false;
    bool placing_ = false;
    // True when nothing in the subtree reads its position in the root while placed: a move of
    // the host is then kept in hostShift_ for the descendants instead of walking them.
    bool subtreeFollowsHost_ = false;
    Rect frame_;
    // This node's host origin in the root, exact once the ancestors' hostShift_ are added.
    Point hostOrigin_;
    // How far the descendants' hosts moved since their host origins were last written.
    Point hostShift_;
    ProposedSize proposal_;
};

/// A list of children keyed by identity, diffed against each new list: same identity and type
/// update in place, others are made and dropped.
class ChildList {
public:
    void update(Node& owner, const std::vector<FlatChild>& children, const EnvironmentValues& environment);
    std::vector<std::unique_ptr<Node>>& nodes() { return nodes_; }
    void propagateEnvironment(const EnvironmentValues& environment);
    void forEach(const std::function<void(Node&)>& visit);
    /// Moves every child to the end of `out` and forgets them (see `Node::giveUpChildren`).
    void giveUpAll(std::vector<std::unique_ptr<Node>>& out);
    /// The child whose identity carries the explicit id `id`, or null.
    Node* find(const IdentityValue& id) const;

private:
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<IdentityPath> keys_;
};

/// Flattens a view into the children it stands for in a container.
std::vector<FlatChild> flattenChildren(const std::vector<AnyView>& views);

// ---------------------------------------------------------------------------------------------
// The graph

/// What an evaluation pass did (for tests, benchmarks and the change report).
struct GraphStatistics {
    std::uint64_t bodyEvaluations = 0;
    std::uint64_t nodesMade = 0;
    std::uint64_t nodesDropped = 0;
    std::uint64_t updates = 0;
    std::uint64_t layoutPasses = 0;
    /// Nodes laid out (their own placement run), and of those the ones placed before: a node
    /// that keeps its frame and only moves with its host (a scroll) is not counted.
    std::uint64_t placements = 0;
    std::uint64_t placementsAgain = 0;
    /// The z-index lookups made while putting drawn views in order in their hosts.
    std::uint64_t orderZIndexReads = 0;
    /// Nodes of subtrees dropped to be freed later (`dropNodeLater`) that have been freed, the
    /// passes that freed them and the time those passes took.
    std::uint64_t nodesFreedLater = 0;
    std::uint64_t releasePasses = 0;
    /// Nodes of those subtrees whose children were handed on to be freed in later passes.
    std::uint64_t releaseSplits = 0;
    double releaseSeconds = 0;
    /// Cells a lazy grid built that lay only within its margin (near what shows, not in it), and
    /// of those the ones built on a later turn than the change of cells that brought them.
    std::uint64_t marginCellsBuilt = 0;
    std::uint64_t marginCellsBuiltLater = 0;
    /// Cells a lazy grid built that show, on a later turn than the change of cells that brought
    /// them (the lines that show built over several display frames).
    std::uint64_t visibleCellsBuiltLater = 0;
};

/// The retained tree of one root view: evaluation, diffing, layout, the ordering of drawn
/// views in their hosts, lifecycle events and preference deliveries. Main thread only.
class ViewGraph {
public:
    /// `host` receives the drawn views of the root; `requestUpdate` asks for update() soon.
    ViewGraph(ui::View& host, std::function<void()> requestUpdate);
    ~ViewGraph();

    void setRoot(AnyView root);
    void setEnvironment(EnvironmentValues environment);
    const EnvironmentValues& environment() const { return environment_; }
    Node* root() const { return root_.get(); }
    ui::View& host() const { return host_; }

    /// Re-evaluates what changed, lays out in `bounds` and delivers events. Idempotent when
    /// nothing changed.
    void update(Size bounds);
    Size sizeThatFits(ProposedSize proposal);
    /// Asks for an update on the next turn (through the display link).
    void setNeedsUpdate();
    bool needsUpdate() const { return !dirty_.empty() || layoutDirty_; }

    /// Whether the root view is in a window (then nodes "appear").
    void setInWindow(bool inWindow);
    bool inWindow() const { return inWindow_; }

    const GraphStatistics& statistics() const { return statistics_; }
    GraphStatistics& mutableStatistics() { return statistics_; }
    /// Kept by the nodes of the `zIndex` modifier as they are made and freed: with none in the
    /// graph every node's z-index is 0, and ordering reads none.
    void zIndexNodeMade() { ++zIndexNodes_; }
    void zIndexNodeFreed() { --zIndexNodes_; }
    bool hasZIndexNodes() const { return zIndexNodes_ > 0; }

    // Used by nodes.
    void markDirty(BodyNodeBase& node);
    void removeDirty(BodyNodeBase& node);
    void markLayoutDirty() {
        layoutDirty_ = true;
        setNeedsUpdate();
    }

    /// Lays out once more after the placement in progress (sizes found while placing changed).
    void requestRelayout(Node* node) {
        relayout_.push_back(node);
        setNeedsUpdate();
    }
    void markOrderDirty(Node* host);
    void removeOrderDirty(Node* host);
    std::unique_ptr<Node> makeNode(const AnyView& view, Node* parent, const EnvironmentValues& environment);
    void dropNode(std::unique_ptr<Node> node);
    /// Drops `node` as `dropNode` does (it disappears, its tasks are cancelled, its drawn views
    /// leave their hosts at once) but frees the subtree later, after the window's next paint, a
    /// batch of `releaseBatchNodes` nodes a pass: what a lazy container lets go as it scrolls,
    /// whose freeing (views, layers, rasters, state) would otherwise lengthen the frame. Until
    /// then nothing of it is observed: its bodies take no state writes or object changes, it is
    /// in no list of the graph and has no parent.
    void dropNodeLater(std::unique_ptr<Node> node);
    /// Frees subtrees kept by `dropNodeLater`, whole ones in the order they were dropped, until
    /// at least `nodeBudget` nodes went; true while some remain. A subtree larger than the
    /// budget on its own is freed a part at a time: its root and those of its children's
    /// subtrees that fit now, the rest (kept in order, still cut off) in later passes.
    bool releaseDroppedNodes(std::size_t nodeBudget = SIZE_MAX);
    /// The nodes of subtrees dropped and not freed yet.
    std::size_t nodesAwaitingRelease() const { return awaitingReleaseNodes_; }
    /// The lazy grids whose margin waits to be built on later turns after their cells changed.
    std::size_t lazyMarginsWaiting() const { return lazyMarginsWaiting_; }
    void noteLazyMarginWaiting(bool waits) { waits ? ++lazyMarginsWaiting_ : --lazyMarginsWaiting_; }
    /// Of those, the grids some of whose lines that show wait (they show nothing meanwhile).
    std::size_t lazyLinesWaitingToShow() const { return lazyLinesWaitingToShow_; }
    void noteLazyLinesWaitingToShow(bool waits) { waits ? ++lazyLinesWaitingToShow_ : --lazyLinesWaitingToShow_; }
    /// The nodes a release pass frees at least (whole subtrees: the last may take it below twice
    /// that). A pass of this many takes about a millisecond: a chunk of cards a lazy grid drops
    /// (well over a thousand nodes) goes over a few paints instead of lengthening one.
    static constexpr std::size_t releaseBatchNodes = 512;
    /// Where frames follow one another without a pause and drop more than a batch each (a search
    /// replacing a screenful of cards at every key held down), a pass after a paint frees, besides
    /// its batch, what the frames before dropped beyond this many nodes: what waits stays this
    /// and one frame's drop, and the freeing stays after the paints. When the frames pause (keys
    /// typed by hand), a frame's drop goes a batch a turn of the event loop after it is shown. A
    /// lazy grid's scrolling drops less, and its passes stay a batch each.
    static constexpr std::size_t releaseBacklogNodes = 4096;
    /// Beyond this many nodes waiting (no paint came to free them), a drop frees a batch at once:
    /// four screenfuls of a library's cards, well above what waits between two paints.
    static constexpr std::size_t maxNodesAwaitingRelease = 32768;
    /// The budget of a pass that frees whatever waits beyond the backlog (`waiting` nodes
    /// waiting), with a batch at least: a pass after a paint with MARIVOLT_RELEASE_FRAME_AT_ONCE=1.
    static std::size_t afterPaintPassNodes(std::size_t waiting);
    /// The budget of a pass with `waiting` nodes waiting, `droppedSincePass` of them dropped since
    /// the pass before: a batch when they are all of the last frame (the first pass after a
    /// paint) or none (a later pass, the frames paused), so that a frame's drop is freed a batch
    /// a turn after it is shown; and when frames follow one another without a pause, besides the
    /// batch, the older nodes beyond `releaseBacklogNodes`.
    static std::size_t releasePassNodes(std::size_t waiting, std::size_t droppedSincePass);
    /// The pass's budget in force: `releaseBatchNodes`, or with MARIVOLT_RELEASE_SUBTREES_WHOLE=1
    /// the former 2048 with every subtree freed whole.
    static std::size_t releasePassNodes();
    void enqueueEvent(std::function<void()> event) { events_.push_back(std::move(event)); }
    void registerPreferenceObserver(Node* observer);
    void unregisterPreferenceObserver(Node* observer);
    /// A state write happened: during a preference delivery it counts towards a feedback round.
    void noteStateWrite();
    std::uint64_t preferenceRoundLimitHits() const { return preferenceLoopStops_; }
    /// The transaction of the state writes this update applies (the last write's, for writes
    /// made before it began); an empty one outside updates.
    const Transaction& transaction() const { return transaction_; }
    /// A state write's transaction: it applies to the next update (a write without an animation
    /// of its own takes the one `withAnimation` has in force).
    void noteTransaction(const Transaction& transaction);
    void noteAmbientTransaction(const Transaction& ambient);
    bool isEvaluating() const { return evaluating_ > 0; }
    struct EvaluationGuard {
        ViewGraph& graph;
        explicit EvaluationGuard(ViewGraph& g) : graph(g) { ++graph.evaluating_; }
        ~EvaluationGuard() { --graph.evaluating_; }
    };

    /// How many preference-driven update rounds may follow one another before deliveries stop.
    static constexpr int preferenceRoundLimit = 8;

private:
    void commitOrder();
    void deliverPreferences();
    void scheduleUpdateRequest();
    void dropNode(std::unique_ptr<Node> node, bool freeLater);
    void scheduleRelease();

    ui::View& host_;
    std::function<void()> requestUpdate_;
    std::unique_ptr<Node> root_;
    EnvironmentValues environment_;
    struct DirtyOrder {
        bool operator()(const BodyNodeBase* a, const BodyNodeBase* b) const;
    };
    std::set<BodyNodeBase*, DirtyOrder> dirty_;
    std::set<Node*> orderDirty_;
    std::set<Node*> ordering_; // the hosts `commitOrder` has yet to reach in the pass it runs
    bool rootOrderDirty_ = false;
    std::vector<Node*> preferenceObservers_; // in the order they were made
    std::vector<std::function<void()>> events_;
    bool layoutDirty_ = true;
    std::vector<Node*> relayout_;
    std::vector<std::unique_ptr<Node>> removing_; // removed, drawn until their transition ends
    bool inWindow_ = false;
    bool updating_ = false;
    bool updateRequested_ = false;
    int evaluating_ = 0;
    Size lastBounds_{-1, -1};
    GraphStatistics statistics_;
    std::size_t zIndexNodes_ = 0;
    std::size_t lazyMarginsWaiting_ = 0;
    std::size_t lazyLinesWaitingToShow_ = 0;
    Transaction transaction_;
    Transaction pendingTransaction_;
    // Preference feedback.
    bool deliveringPreferences_ = false;
    bool wroteDuringDelivery_ = false;
    int preferenceRounds_ = 0;
    bool preferenceLoopLogged_ = false;
    std::uint64_t preferenceLoopStops_ = 0;
    // Dropped subtrees waiting to be freed (with their node counts); after the lists above, so
    // that they go first when the graph does.
    struct AwaitingRelease {
        std::unique_ptr<Node> node;
        std::size_t nodes = 0;
    };
    std::vector<AwaitingRelease> awaitingRelease_;
    std::size_t awaitingReleaseNodes_ = 0;
    std::size_t droppedSincePass_ = 0; // of those, dropped since the last pass after a paint
    bool releaseScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---------------------------------------------------------------------------------------------
// Composite views and the binding of their property wrappers

/// The liveness handle of a body node: wrappers hold it weakly to reach their node.
struct NodeToken {
    BodyNodeBase* node = nullptr;
};

/// The node of a view with a body: keeps the view's value (with its wrappers bound to this
/// node's storage), re-runs the body when the inputs, a state, an observed object or a read
/// environment value changed, and diffs the result into its one child.
class BodyNodeBase : public Node {
public:
    explicit BodyNodeBase(ViewGraph& graph);
    ~BodyNodeBase() override;

    /// Re-runs the body now (the graph calls this for dirty nodes, shallowest first).
    virtual void evaluate() = 0;
    void markDirty(const std::string& reason);
    bool isDirty() const { return dirty_; }
    std::uint64_t serial() const { return serial_; }
    const std::shared_ptr<NodeToken>& token() const { return token_; }
    /// State writes and observed objects no longer reach the node, nor does the graph run it.
    void willWaitForRelease() override;
    void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) override;

    // Storage of the wrappers, keyed by their offset inside the view value.
    struct Slot {
        std::size_t offset;
        std::type_index type;
        std::shared_ptr<void> storage;
        std::string name;
    };
    Slot* findSlot(std::size_t offset, std::type_index type);
    Slot& addSlot(std::size_t offset, std::type_index type, std::shared_ptr<void> storage, std::string name);
    void addEnvironmentDependency(std::type_index key);

    /// The change report of the evaluation running now: which inputs, states, observed objects
    /// and environment keys changed since the last one.
    std::string changeReport() const;

    void forEachChild(const std::function<void(Node&)>& visit) override;
    void propagateEnvironment(const EnvironmentValues& environment) override;
    double layoutPriority() const override { return child_ ? child_->layoutPriority() : 0; }
    double zIndex() const override { return child_ ? child_->zIndex() : 0; }
    double spacerMinLength(Axis a) const override { return child_ ? child_->spacerMinLength(a) : -1; }
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override {
        return child_ ? child_->textBaseline(last, p, size) : std::nullopt;
    }

protected:
    Size computeSize(ProposedSize p) override { return child_ ? child_->sizeThatFits(p) : Size{}; }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        if (child_) {
            child_->place(frame, c, placementProposal());
        }
    }
    bool dependsOnChangeIn(const EnvironmentValues& next) const;
    void runBody(const std::function<AnyView()>& body);

    std::unique_ptr<Node> child_;
    bool dirty_ = false;
    bool waitingForRelease_ = false; // dropped: no state write or animation marks it again
    bool evaluatedOnce_ = false;
    std::vector<std::string> reasons_; // since the last evaluation
    std::vector<std::string> lastReasons_;

private:
    std::vector<Slot> slots_;
    detail::EnvironmentReads environmentKeys_; // the keys its body's environment wrappers bound
    std::shared_ptr<NodeToken> token_;
    std::uint64_t serial_;
};

namespace detail {

/// Runs `work` on the main thread once the paints pending now are done: a posted event that
/// Qt delivers after the windows' update requests (which it posts at low priority), or, without
/// a Qt application, a turn of the main executor.
void afterNextPaint(std::function<void()> work);

/// While a node copies a view value into its own storage, wrappers copied inside that value's
/// bytes bind themselves to the node.
struct BindingScope {
    BodyNodeBase* node;
    const char* begin;
    const char* end;
    static BindingScope*& current();
    BindingScope(BodyNodeBase* n, const void* b, std::size_t size)
        : node(n), begin(static_cast<const char*>(b)), end(begin + size), previous_(current()) {
        current() = this;
    }
    ~BindingScope() { current() = previous_; }
    /// The scope `field` lies in, with its offset, or null.
    static BindingScope* of(const void* field, std::size_t& offset) {
        auto* scope = current();
        auto p = static_cast<const char*>(field);
        if (scope && p >= scope->begin && p < scope->end) {
            offset = std::size_t(p - scope->begin);
            return scope;
        }
        return nullptr;
    }

private:
    BindingScope* previous_;
};

/// The node whose body runs on this thread now (for printChanges).
BodyNodeBase*& evaluatingNode();

[[noreturn]] void offMainThreadWrite(const std::optional<std::type_index>& viewType);

} // namespace detail

/// Prints one line naming the view whose body runs now and what changed since its last
/// evaluation (its inputs, its states by name, observed objects, environment keys).
void printChanges(const std::string& name);
/// The transaction of the update whose body evaluation runs now (empty outside one).
const Transaction& currentTransaction();
/// The same line as text, for callers that log it elsewhere.
std::string changeReportLine(const std::string& name);

/// Private state of a view, kept by the framework for as long as the view's identity lives.
/// Read with get() / `*`, write with set() (main thread only), pass down with binding().
template <class T> class State {
    struct Box {
        T value;
        std::weak_ptr<NodeToken> node;
        // The view whose state it is, named only for the error of a write off the main thread
        // (none: an unmounted view).
        std::optional<std::type_index> viewType;
        std::string name;
    };

public:
    State() : State(T{}) {}
    // The box is made when the state is first read or written, or taken from the node it is
    // bound to: a view's description made at every evaluation of its parent's body, whose state
    // the node already keeps, makes none.
    State(T initial, std::string name = {}) : initial_(std::move(initial)), name_(std::move(name)) {}
    State(const State& other) : initial_(other.initial_), name_(other.name_), box_(other.box_) {
        if (!bind() && !box_) {
            // A copy outside a node shares the one box with the original, as copies always did.
            box_ = other.box();
        }
    }
    State(State&& other) noexcept
        : initial_(other.initial_), name_(std::move(other.name_)), box_(std::move(other.box_)) {
        bind();
    }
    State& operator=(const State& other) {
        initial_ = other.initial_;
        name_ = other.name_;
        box_ = other.box();
        return *this;
    }

    const T& get() const { return box()->value; }
    const T& operator*() const { return box()->value; }
    const T* operator->() const { return &box()->value; }
    void set(T value) const { set(std::move(value), Transaction{}); }
    void set(T value, const Transaction& transaction) const {
        const auto& b = box();
        if (!core::MainExecutor::isMainThread()) {
            detail::offMainThreadWrite(b->viewType);
        }
        b->value = std::move(value);
        if (auto token = b->node.lock(); token && token->node) {
            token->node->graph().noteTransaction(transaction);
            token->node->markDirty(b->name.empty() ? "@state" : b->name);
        }
    }
    Binding<T> binding() const {
        auto box = this->box();
        State self = *this;
        return Binding<T>([box] { return box->value; },
                          [self](const T& v, const Transaction& t) { self.set(v, t); });
    }
    /// Inputs never include state: two views differing only in state are equal.
    bool operator==(const State&) const { return true; }

private:
    const std::shared_ptr<Box>& box() const {
        if (!box_) {
            box_ = std::make_shared<Box>(Box{initial_, {}, std::nullopt, name_});
        }
        return box_;
    }
    // Takes the box of the node whose stored view holds this state (or makes the node one):
    // true when there is such a node.
    bool bind() {
        std::size_t offset = 0;
        auto* scope = detail::BindingScope::of(this, offset);
        if (!scope) {
            return false;
        }
        if (auto* slot = scope->node->findSlot(offset, typeid(Box))) {
            box_ = std::static_pointer_cast<Box>(slot->storage);
            return true;
        }
        box_ = std::make_shared<Box>(Box{initial_, scope->node->token(), scope->node->viewType(), name_});
        scope->node->addSlot(offset, typeid(Box), box_, name_);
        return true;
    }

    T initial_;
    std::string name_;
    mutable std::shared_ptr<Box> box_;
};

namespace detail {
template <class T>
concept Observable = requires(T& t) {
    t.objectWillChange.eraseToAnyPublisher();
};

template <class T>
reactive::AnyCancellable observe(T& object, std::weak_ptr<NodeToken> node, std::string name) {
    return object.objectWillChange.eraseToAnyPublisher().sink([node, name](const auto&) {
        auto mark = [node, name] {
            if (auto token = node.lock(); token && token->node) {
                token->node->markDirty(name);
            }
        };
        if (core::MainExecutor::isMainThread()) {
            mark();
        } else {
            core::MainExecutor::shared().post(mark);
        }
    });
}
} // namespace detail

/// An observable object the view owns: made once per identity (from the factory given), and
/// observed: each objectWillChange re-evaluates the view.
template <class T> class StateObject {
    struct Box {
        std::shared_ptr<T> object;
        reactive::AnyCancellable subscription;
    };

public:
    explicit StateObject(std::function<std::shared_ptr<T>()> factory) : factory_(std::move(factory)) {}
    StateObject(const StateObject& other) : factory_(other.factory_), box_(other.box_) { bind(); }
    StateObject& operator=(const StateObject& other) {
        factory_ = other.factory_;
        box_ = other.box_;
        return *this;
    }

    T& get() const { return *object(); }
    T* operator->() const { return object().get(); }
    T& operator*() const { return *object(); }
    std::shared_ptr<T> object() const {
        if (!box_) {
            // Read before the view was placed in a tree: a one-off object.
            box_ = std::make_shared<Box>(Box{factory_(), {}});
        }
        return box_->object;
    }
    bool operator==(const StateObject&) const { return true; }

private:
    void bind() {
        std::size_t offset = 0;
        auto* scope = detail::BindingScope::of(this, offset);
        if (!scope) {
            return;
        }
        if (auto* slot = scope->node->findSlot(offset, typeid(Box))) {
            box_ = std::static_pointer_cast<Box>(slot->storage);
            return;
        }
        box_ = std::make_shared<Box>(Box{factory_(), {}});
        if constexpr (detail::Observable<T>) {
            box_->subscription = detail::observe(*box_->object, scope->node->token(), "@stateObject");
        }
        scope->node->addSlot(offset, typeid(Box), box_, "@stateObject");
    }

    std::function<std::shared_ptr<T>()> factory_;
    mutable std::shared_ptr<Box> box_;
};

/// An observable object handed to the view: the views holding it re-evaluate on each
/// objectWillChange, and only they.
template <class T> class ObservedObject {
    struct Box {
        const T* object = nullptr;
        reactive::AnyCancellable subscription;
    };

public:
    ObservedObject(std::shared_ptr<T> object) : object_(std::move(object)) {}
    ObservedObject(const ObservedObject& other) : object_(other.object_) { bind(); }
    ObservedObject& operator=(const ObservedObject& other) {
        object_ = other.object_;
        return *this;
    }
    T& get() const { return *object_; }
    T* operator->() const { return object_.get(); }
    T& operator*() const { return *object_; }
    const std::shared_ptr<T>& object() const { return object_; }
    /// Equal when both hold the same object (its changes arrive through the subscription).
    bool operator==(const ObservedObject& other) const { return object_ == other.object_; }

private:
    void bind() {
        std::size_t offset = 0;
        auto* scope = detail::BindingScope::of(this, offset);
        if (!scope) {
            return;
        }
        auto* slot = scope->node->findSlot(offset, typeid(Box));
        if (!slot) {
            slot = &scope->node->addSlot(offset, typeid(Box), std::make_shared<Box>(), "@observed");
        }
        auto box = std::static_pointer_cast<Box>(slot->storage);
        if (box->object != object_.get()) {
            box->object = object_.get();
            box->subscription = {};
            if constexpr (detail::Observable<T>) {
                if (object_) {
                    box->subscription = detail::observe(*object_, scope->node->token(), "@observed");
                }
            }
        }
    }

    std::shared_ptr<T> object_;
};

/// A value of the environment, read for the view when it is bound to its node; the view
/// re-evaluates when that value changes.
template <EnvironmentKey K> class Environment {
public:
    using Value = typename K::Value;
    Environment() : value_(K::defaultValue()) {}
    Environment(const Environment& other) : value_(other.value_) { bind(); }
    Environment& operator=(const Environment& other) {
        value_ = other.value_;
        return *this;
    }
    const Value& get() const { return value_; }
    const Value& operator*() const { return value_; }
    const Value* operator->() const { return &value_; }
    bool operator==(const Environment&) const { return true; }

private:
    void bind() {
        std::size_t offset = 0;
        if (auto* scope = detail::BindingScope::of(this, offset)) {
            value_ = scope->node->environment().template get<K>();
            scope->node->addEnvironmentDependency(typeid(K));
        }
    }
    Value value_;
};

} // namespace platform::declarative
