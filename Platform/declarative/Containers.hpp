#pragma once

// Containers and structural views: stacks, spacers, custom layouts, groups, ForEach,
// conditional content and EmptyView.

#include "Platform/declarative/Nodes.hpp"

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
        configure(V::kind(), v.alignmentValue(), v.spacing, v.children);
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

/// Views made from identified data: each element's view has the element's id as identity.
struct ForEachView : View<ForEachView> {
    std::vector<std::pair<IdentityValue, AnyView>> elements;
    std::vector<AnyView> children; // the same views, for placing the view alone
    std::optional<double> spacing;
    using NodeType = StackNode<ForEachView>;
    static auto kind() { return StackNodeBase::Kind::vertical; }
    Alignment alignmentValue() const { return {}; }
    void flattenInto(std::vector<FlatChild>& out, IdentityPath& path) const {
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
