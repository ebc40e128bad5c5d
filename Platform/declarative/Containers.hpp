#pragma once

// Containers and structural views: stacks, spacers, custom layouts, groups, ForEach,
// conditional content and EmptyView.

#include "Platform/declarative/Nodes.hpp"

#include <limits>
#include <memory>
#include <type_traits>

namespace platform::declarative {

/// The spacing between adjacent children of a stack when none is given.
inline constexpr double defaultSpacing = 8;
/// The padding on each edge of `padding()` without a length.
inline constexpr double defaultPadding = 16;

/// Lays out children along one axis (or on top of each other) and places them.
class StackNodeBase : public Node {
public:
    using Node::Node;
    void forEachChild(const std::function<void(Node&)>& visit) override { children_.forEach(visit); }
    void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) override { children_.giveUpAll(out); }
    Node* childWithExplicitId(const IdentityValue& id) override { return children_.find(id); }
    void propagateEnvironment(const EnvironmentValues& environment) override {
        if (!this->environment().sameStorage(environment)) {
            setEnvironment(environment);
            children_.propagateEnvironment(environment);
        }
    }

    enum class Kind { horizontal, vertical, depth };
    std::optional<double> textBaseline(bool last, ProposedSize proposal, Size size) override;

protected:
    void configure(Kind kind, Alignment alignment, std::optional<double> spacing,
                   const std::vector<AnyView>& children);
    Size computeSize(ProposedSize proposal) override;
    void doPlace(const Rect& frame, const PlaceContext& context) override;

private:
    /// The sizes the children take under `proposal` (along the axis), per the stack algorithm.
    std::vector<Size> allocate(ProposedSize proposal, std::vector<ProposedSize>* offers = nullptr);
    /// Where each child's frame starts across the stack laid out at `size` (its top in a row, its
    /// leading edge in a column) and the length the children take across it.
    std::vector<double> crossOffsets(const std::vector<Size>& sizes, const std::vector<ProposedSize>& offers,
                                     double space, double* extent = nullptr);
    Kind kind_ = Kind::vertical;
    Alignment alignment_;
    double spacing_ = defaultSpacing;
    ChildList children_;
};

template <class V> class StackNode final : public StackNodeBase {
public:
    using StackNodeBase::StackNodeBase;
    std::type_index viewType() const override { return typeid(V); }
    void update(const AnyView& view, const EnvironmentValues& environment) override {
        setEnvironment(environment);
        const V& v = view.as<V>();
        invalidateLayout();
        if constexpr (requires { v.stackChildren(); }) {
            configure(V::kind(), v.alignmentValue(), v.spacing, v.stackChildren());
        } else {
            configure(V::kind(), v.alignmentValue(), v.spacing, v.children);
        }
    }
};

/// Children side by side, leading to trailing.
struct HStack : View<HStack> {
    VerticalAlignment alignment = VerticalAlignment::center;
    std::optional<double> spacing;
    std::vector<AnyView> children;

    HStack(std::vector<AnyView> c) : children(std::move(c)) {}
    HStack(VerticalAlignment a, std::optional<double> s, std::vector<AnyView> c)
        : alignment(a), spacing(s), children(std::move(c)) {}
    using NodeType = StackNode<HStack>;
    static auto kind() { return StackNodeBase::Kind::horizontal; }
    Alignment alignmentValue() const { return {HorizontalAlignment::center, alignment}; }
};

/// Children one under the other, top to bottom.
struct VStack : View<VStack> {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing;
    std::vector<AnyView> children;

    VStack(std::vector<AnyView> c) : children(std::move(c)) {}
    VStack(HorizontalAlignment a, std::optional<double> s, std::vector<AnyView> c)
        : alignment(a), spacing(s), children(std::move(c)) {}
    using NodeType = StackNode<VStack>;
    static auto kind() { return StackNodeBase::Kind::vertical; }
    Alignment alignmentValue() const { return {alignment, VerticalAlignment::center}; }
};

/// Children on top of each other, back to front, aligned in the stack's frame.
struct ZStack : View<ZStack> {
    Alignment alignment;
    std::vector<AnyView> children;
    std::optional<double> spacing; // unused

    ZStack(std::vector<AnyView> c) : children(std::move(c)) {}
    ZStack(Alignment a, std::vector<AnyView> c) : alignment(a), children(std::move(c)) {}
    using NodeType = StackNode<ZStack>;
    static auto kind() { return StackNodeBase::Kind::depth; }
    Alignment alignmentValue() const { return alignment; }
};

class SpacerNode;

/// Flexible space along the axis of the stack it is in (at least `minLength`).
struct Spacer : View<Spacer> {
    std::optional<double> minLength;
    Spacer() = default;
    explicit Spacer(std::optional<double> m) : minLength(m) {}
    using NodeType = SpacerNode;
    bool operator==(const Spacer&) const = default;
};

class SpacerNode final : public PrimitiveNode<Spacer> {
public:
    using PrimitiveNode::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>&) override {}
    double spacerMinLength(Axis) const override { return value().minLength.value_or(defaultSpacing); }

protected:
    void updated(bool) override {}
    Size computeSize(ProposedSize p) override {
        double m = value().minLength.value_or(defaultSpacing);
        return {std::max(m, p.width.value_or(m)), std::max(m, p.height.value_or(m))};
    }
    void doPlace(const Rect&, const PlaceContext&) override {}
};

class EmptyNode;

/// Nothing: takes no space and adds no child to a container.
struct EmptyView : View<EmptyView> {
    using NodeType = EmptyNode;
    void flattenInto(std::vector<FlatChild>&, IdentityPath&) const {}
    bool operator==(const EmptyView&) const { return true; }
};

class EmptyNode final : public PrimitiveNode<EmptyView> {
public:
    using PrimitiveNode::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>&) override {}

protected:
    void updated(bool) override {}
    Size computeSize(ProposedSize) override { return {}; }
    void doPlace(const Rect&, const PlaceContext&) override {}
};

/// Several views as the children of the container they are placed in. Placed where one view is
/// expected, they stack vertically.
struct Group : View<Group> {
    std::vector<AnyView> children;
    std::optional<double> spacing;
    Group(std::vector<AnyView> c) : children(std::move(c)) {}
    using NodeType = StackNode<Group>;
    static auto kind() { return StackNodeBase::Kind::vertical; }
    Alignment alignmentValue() const { return {}; }
    void flattenInto(std::vector<FlatChild>& out, IdentityPath& path) const {
        for (std::size_t i = 0; i < children.size(); ++i) {
            path.push_back({IdentityPart::Kind::position, i, {}});
            children[i].model().flatten(out, path, children[i]);
            path.pop_back();
        }
    }
};

namespace detail {
/// The rows of a `ForEachByIndex`: their count and, asked for one row, its id and its view, so
/// a lazy container makes the identities and views of the rows it builds only.
struct IndexedRows {
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    virtual ~IndexedRows() = default;
    virtual std::size_t count() const = 0;
    virtual IdentityValue id(std::size_t row) const = 0;
    virtual AnyView view(std::size_t row) const = 0;
    /// The type of every row's view.
    virtual std::type_index viewType() const = 0;
    /// Whether `row` has the id of `otherRow` of `other`.
    virtual bool sameId(std::size_t row, const IndexedRows& other, std::size_t otherRow) const = 0;
    /// For each of `rows` of `old` (in increasing order), the first row here with its id that no
    /// earlier one took, or `none`.
    virtual std::vector<std::size_t> locate(const IndexedRows& old, const std::vector<std::size_t>& rows) const = 0;
    /// The first row whose id is `id`, or -1.
    virtual std::ptrdiff_t rowWithId(const IdentityValue& id) const = 0;
};

template <class Element, class IdFn, class Make> class IndexedRowsOf final : public IndexedRows {
public:
    using Id = std::decay_t<std::invoke_result_t<const IdFn&, const Element&>>;
    using Made = std::decay_t<std::invoke_result_t<const Make&, const Element&>>;

    IndexedRowsOf(std::vector<Element> data, IdFn id, Make make)
        : data_(std::move(data)), id_(std::move(id)), make_(std::move(make)) {}

    std::size_t count() const override { return data_.size(); }
    IdentityValue id(std::size_t row) const override { return IdentityValue(Id(id_(data_[row]))); }
    AnyView view(std::size_t row) const override { return AnyView(make_(data_[row])); }
    std::type_index viewType() const override { return typeid(Made); }

    bool sameId(std::size_t row, const IndexedRows& other, std::size_t otherRow) const override {
        if (const auto* same = dynamic_cast<const IndexedRowsOf*>(&other)) {
            return id_(data_[row]) == same->id_(same->data_[otherRow]);
        }
        return id(row) == other.id(otherRow);
    }

    std::vector<std::size_t> locate(const IndexedRows& old, const std::vector<std::size_t>& rows) const override {
        std::vector<std::size_t> at(rows.size(), none);
        const auto* same = dynamic_cast<const IndexedRowsOf*>(&old);
        if (!same) {
            // Rows of another kind: their ids compared boxed (no container mixes kinds in practice).
            std::vector<IdentityValue> wanted;
            for (std::size_t row : rows) {
                wanted.push_back(old.id(row));
            }
            std::size_t left = rows.size();
            for (std::size_t i = 0; i < data_.size() && left > 0; ++i) {
                const IdentityValue here = id(i);
                for (std::size_t k = 0; k < wanted.size(); ++k) {
                    if (at[k] == none && wanted[k] == here) {
                        at[k] = i;
                        --left;
                        break;
                    }
                }
            }
            return at;
        }
        // The few wanted ids (the built rows'), against which every row here is looked up once
        // until all are found.
        std::vector<std::pair<Id, std::size_t>> wanted;
        wanted.reserve(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            wanted.emplace_back(same->id_(same->data_[rows[k]]), k);
        }
        constexpr bool ordered = requires(const Id& a, const Id& b) { a < b; };
        if constexpr (ordered) {
            std::stable_sort(wanted.begin(), wanted.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        std::size_t left = rows.size();
        for (std::size_t i = 0; i < data_.size() && left > 0; ++i) {
            const auto& here = id_(data_[i]);
            auto first = wanted.begin(), last = wanted.end();
            if constexpr (ordered) {
                first = std::lower_bound(wanted.begin(), wanted.end(), here,
                                         [](const auto& entry, const auto& v) { return entry.first < v; });
            }
            for (auto it = first; it != last; ++it) {
                if constexpr (ordered) {
                    if (here < it->first) {
                        break;
                    }
                }
                if (at[it->second] == none && it->first == here) {
                    at[it->second] = i;
                    --left;
                    break;
                }
            }
        }
        return at;
    }

    std::ptrdiff_t rowWithId(const IdentityValue& id) const override {
        const Id* wanted = id.valueIf<Id>();
        if (!wanted) {
            return -1;
        }
        for (std::size_t i = 0; i < data_.size(); ++i) {
            if (id_(data_[i]) == *wanted) {
                return std::ptrdiff_t(i);
            }
        }
        return -1;
    }

private:
    std::vector<Element> data_;
    IdFn id_;
    Make make_;
};

/// Whether MARIVOLT_NO_INDEXED_ROWS=1 makes every `ForEachByIndex` an eager `ForEach`.
bool indexedRowsSwitchedOff();
} // namespace detail

/// Views made from identified data: each element's view has the element's id as identity.
struct ForEachView : View<ForEachView> {
    std::vector<std::pair<IdentityValue, AnyView>> elements;
    std::vector<AnyView> children; // the same views, for placing the view alone
    /// A `ForEachByIndex`'s rows, made as they are asked for (`elements` and `children` empty).
    std::shared_ptr<const detail::IndexedRows> rows;
    std::optional<double> spacing;
    using NodeType = StackNode<ForEachView>;
    static auto kind() { return StackNodeBase::Kind::vertical; }
    Alignment alignmentValue() const { return {}; }
    /// The views a stack of this view alone lays out.
    std::vector<AnyView> stackChildren() const {
        if (!rows) {
            return children;
        }
        std::vector<AnyView> views;
        views.reserve(rows->count());
        for (std::size_t i = 0; i < rows->count(); ++i) {
            views.push_back(rows->view(i));
        }
        return views;
    }
    void flattenInto(std::vector<FlatChild>& out, IdentityPath& path) const {
        if (rows) {
            for (std::size_t i = 0; i < rows->count(); ++i) {
                path.push_back({IdentityPart::Kind::explicitId, 0, rows->id(i)});
                AnyView view = rows->view(i);
                view.model().flatten(out, path, view);
                path.pop_back();
            }
            return;
        }
        for (auto& [id, view] : elements) {
            path.push_back({IdentityPart::Kind::explicitId, 0, id});
            view.model().flatten(out, path, view);
            path.pop_back();
        }
    }
};

/// `ForEach(data, id, content)`: one view per element, identified by `id(element)`.
template <class Range, class IdFn, class Make> ForEachView ForEach(const Range& data, IdFn id, Make make) {
    ForEachView view;
    for (const auto& element : data) {
        AnyView child(make(element));
        view.elements.emplace_back(IdentityValue(id(element)), child);
        view.children.push_back(child);
    }
    return view;
}

/// `ForEach` over a random-access collection, for lazy containers: the view holds the data,
/// and a lazy grid asks it for its count and, for the rows it builds, a row's id and view, so
/// the other rows cost nothing; eager containers flatten it as a `ForEach`. `make` runs when a
/// row is asked for, after the body that made the view has returned: what it captures it must
/// hold by value. Each row is one child: `make` returns a view type that does not stand for
/// several (not a group, conditional, `ForEach`, `id` or `AnyView`).
template <class Element, class IdFn, class Make>
ForEachView ForEachByIndex(std::vector<Element> data, IdFn id, Make make) {
    using Rows = detail::IndexedRowsOf<Element, IdFn, Make>;
    using Made = typename Rows::Made;
    static_assert(!std::is_same_v<Made, AnyView> &&
                      !requires(const Made& m, std::vector<FlatChild>& o, IdentityPath& p) { m.flattenInto(o, p); },
                  "each row of ForEachByIndex must be one child");
    if (detail::indexedRowsSwitchedOff()) {
        return ForEach(data, id, make);
    }
    ForEachView view;
    view.rows = std::make_shared<const Rows>(std::move(data), std::move(id), std::move(make));
    return view;
}

class ConditionalNode;

/// One of two views by a condition; each branch is an identity of its own, so switching drops
/// the other branch's state.
struct ConditionalView : View<ConditionalView> {
    bool condition;
    AnyView whenTrue;
    AnyView whenFalse;
    using NodeType = ConditionalNode;
    void flattenInto(std::vector<FlatChild>& out, IdentityPath& path) const {
        path.push_back({IdentityPart::Kind::branch, condition ? 0u : 1u, {}});
        const AnyView& chosen = condition ? whenTrue : whenFalse;
        chosen.model().flatten(out, path, chosen);
        path.pop_back();
    }
};

AnyView If(bool condition, AnyView whenTrue, AnyView whenFalse);
AnyView If(bool condition, AnyView whenTrue);

class ConditionalNode final : public SingleChildNode<ConditionalView> {
public:
    using SingleChildNode::SingleChildNode;

protected:
    void updated(bool first) override;

private:
    bool branch_ = false;
};

class IdNode;

/// A view with an explicit identity: a new id is a new view (state dropped, disappear and
/// appear run).
struct IdView : View<IdView> {
    AnyView content;
    IdentityValue identity;
    using NodeType = IdNode;
    void flattenInto(std::vector<FlatChild>& out, IdentityPath& path) const {
        path.push_back({IdentityPart::Kind::explicitId, 1, identity});
        content.model().flatten(out, path, content);
        path.pop_back();
    }
};

class IdNode final : public SingleChildNode<IdView> {
public:
    using SingleChildNode::SingleChildNode;
    Node* childWithExplicitId(const IdentityValue& id) override {
        return id == identity_ ? child_.get() : nullptr;
    }

protected:
    void updated(bool first) override;

private:
    IdentityValue identity_;
};

// ---------------------------------------------------------------------------------------------
// Custom layouts

/// A child as a custom layout sees it: measure it with proposals, then place it.
class LayoutSubview {
public:
    LayoutSubview(Node& node, std::vector<std::pair<Rect, ProposedSize>>* placements, std::size_t index,
                  const Rect* bounds)
        : node_(&node), placements_(placements), index_(index), bounds_(bounds) {}
    Size sizeThatFits(ProposedSize proposal) const { return node_->sizeThatFits(proposal); }
    /// Places the child with its `anchor` point at `position` (in the layout's coordinates),
    /// sized by its answer to `proposal`.
    void place(Point position, UnitPoint anchor = UnitPoint::topLeading(),
               ProposedSize proposal = ProposedSize::unspecified()) const;
    double priority() const { return node_->layoutPriority(); }

private:
    Node* node_;
    std::vector<std::pair<Rect, ProposedSize>>* placements_;
    std::size_t index_;
    const Rect* bounds_;
};
using LayoutSubviews = std::vector<LayoutSubview>;

/// A custom layout: `Size sizeThatFits(ProposedSize, const LayoutSubviews&) const` and
/// `void placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews&) const`. It keeps
/// nothing between calls.
template <class L>
concept LayoutProtocol = requires(const L& l, ProposedSize p, const LayoutSubviews& s, Rect r) {
    { l.sizeThatFits(p, s) } -> std::convertible_to<Size>;
    l.placeSubviews(r, p, s);
};

template <LayoutProtocol L> class LayoutNode;

template <LayoutProtocol L> struct LayoutView : View<LayoutView<L>> {
    L layout;
    std::vector<AnyView> children;
    using NodeType = LayoutNode<L>;
};

/// Places `children` with `layout`.
template <LayoutProtocol L> LayoutView<L> layout(L layout, std::vector<AnyView> children) {
    LayoutView<L> view;
    view.layout = std::move(layout);
    view.children = std::move(children);
    return view;
}

template <LayoutProtocol L> class LayoutNode final : public PrimitiveNode<LayoutView<L>> {
public:
    using PrimitiveNode<LayoutView<L>>::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>& visit) override { children_.forEach(visit); }
    void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) override { children_.giveUpAll(out); }
    Node* childWithExplicitId(const IdentityValue& id) override { return children_.find(id); }
    void propagateEnvironment(const EnvironmentValues& environment) override {
        if (!this->environment().sameStorage(environment)) {
            this->setEnvironment(environment);
            children_.propagateEnvironment(environment);
        }
    }

protected:
    void updated(bool) override {
        children_.update(*this, flattenChildren(this->value().children), this->environment());
    }
    Size computeSize(ProposedSize proposal) override {
        auto subviews = makeSubviews(nullptr, nullptr);
        return this->value().layout.sizeThatFits(proposal, subviews);
    }
    void doPlace(const Rect& frame, const PlaceContext& context) override {
        std::vector<std::pair<Rect, ProposedSize>> placements(
            children_.nodes().size(), {Rect(frame.origin, Size{}), ProposedSize::zero()});
        auto subviews = makeSubviews(&placements, &frame);
        this->value().layout.placeSubviews(frame, this->placementProposal(), subviews);
        for (std::size_t i = 0; i < placements.size(); ++i) {
            children_.nodes()[i]->place(placements[i].first, context, placements[i].second);
        }
    }

private:
    LayoutSubviews makeSubviews(std::vector<std::pair<Rect, ProposedSize>>* placements, const Rect* bounds) {
        LayoutSubviews subviews;
        subviews.reserve(children_.nodes().size());
        for (std::size_t i = 0; i < children_.nodes().size(); ++i) {
            subviews.emplace_back(*children_.nodes()[i], placements, i, bounds);
        }
        return subviews;
    }
    ChildList children_;
};

} // namespace platform::declarative
