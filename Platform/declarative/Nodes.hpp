#pragma once

// The node templates: the type-erased models of view values, the node of views with a body,
// and the base of primitive nodes.

#include "Platform/declarative/Core.hpp"

#include <new>
#include <optional>

namespace platform::declarative {

template <class V> class BodyNode;

namespace detail {

template <class V> struct ViewModel final : ViewConcept {
    explicit ViewModel(V v) : view(std::move(v)) {}
    V view;
    std::type_index type() const override { return typeid(V); }
    const void* value() const override { return &view; }
    std::unique_ptr<Node> makeNode(ViewGraph& graph) const override {
        if constexpr (PrimitiveView<V>) {
            return std::make_unique<typename V::NodeType>(graph);
        } else {
            return std::make_unique<BodyNode<V>>(graph);
        }
    }
    void flatten(std::vector<FlatChild>& out, IdentityPath& path, const AnyView& self) const override {
        if constexpr (requires { view.flattenInto(out, path); }) {
            view.flattenInto(out, path);
        } else {
            ViewConcept::flatten(out, path, self);
        }
    }
};

template <class S> AnyView shapeAsView(const S& shape);
/// Moves a drawn view to `frame` when it shows another (only changed properties are written).
/// With the node placing it, the move takes the node's transaction: animated when that
/// animates and the node was placed before.
void setFrameIfChanged(ui::View& view, const Rect& frame, const Node* node = nullptr);

} // namespace detail

template <class V>
requires(!std::is_same_v<std::decay_t<V>, AnyView> &&
         (detail::HasBody<std::decay_t<V>> || detail::PrimitiveView<std::decay_t<V>> ||
          requires { typename std::decay_t<V>::IsShape; })) AnyView::AnyView(V view) {
    using T = std::decay_t<V>;
    if constexpr (requires { typename T::IsShape; } && !detail::PrimitiveView<T> && !detail::HasBody<T>) {
        *this = detail::shapeAsView(view);
    } else {
        concept_ = std::make_shared<detail::ViewModel<T>>(std::move(view));
    }
}

/// The node of a view type with a body.
template <class V> class BodyNode final : public BodyNodeBase {
public:
    using BodyNodeBase::BodyNodeBase;
    ~BodyNode() override {
        if (current_ >= 0) {
            value().~V();
        }
    }
    std::type_index viewType() const override { return typeid(V); }

    void update(const AnyView& view, const EnvironmentValues& environment) override {
        const V& next = view.as<V>();
        bool first = current_ < 0;
        // The description taken last, handed on again unchanged, is equal whatever the type (a
        // view with closures among its inputs compares equal to nothing but itself).
        bool equal = !first && tookDescription(view);
        if constexpr (detail::EqualityComparable<V>) {
            // While the animatable data animates, the value shown is not the one given.
            equal = equal || (!first && (target_ ? *target_ == next : value() == next));
        }
        noteDescription(view);
        bool environmentChanged = !first && dependsOnChangeIn(environment);
        bool environmentMoved = !this->environment().sameStorage(environment);
        setEnvironment(environment);
        if (first || !equal) {
            if (!first) {
                reasons_.push_back("@self");
            }
            if constexpr (Animatable<V>) {
                if (!first && animateData(next)) {
                    return;
                }
            }
            bindValue(next);
            evaluate();
        } else if (environmentChanged) {
            bindValue(value());
            evaluate();
        } else if (dirty_) {
            evaluate();
        } else if (environmentMoved && child_) {
            child_->propagateEnvironment(environment);
        }
    }

    void propagateEnvironment(const EnvironmentValues& environment) override {
        if (this->environment().sameStorage(environment)) {
            return;
        }
        bool changed = dependsOnChangeIn(environment);
        setEnvironment(environment);
        if (changed) {
            bindValue(value());
            evaluate();
        } else if (child_) {
            child_->propagateEnvironment(environment);
        }
    }

    void evaluate() override {
        runBody([this] { return AnyView(value().body()); });
    }

    const V& value() const { return *std::launder(reinterpret_cast<const V*>(buffers_[current_])); }

private:
    /// A new value whose animatable data changed: under an animated transaction the body runs
    /// with the data shown now and then, at each display-link tick, with the data the animation
    /// shows, until it reaches `next`'s. False when the change does not animate.
    bool animateData(const V& next) requires Animatable<V> {
        auto to = animatableVector(next);
        auto shownNow = animatableVector(value());
        auto t = effectiveTransaction();
        if (!t.animation || t.disablesAnimations || to == shownNow) {
            detail::stopAnimation(this, detail::AnimatedProperty::custom);
            target_.reset();
            return false;
        }
        target_.emplace(next);
        V shown = next;
        setAnimatableVector(shown, shownNow);
        bindValue(shown);
        evaluate();
        if (!liveness_) {
            liveness_ = std::make_shared<bool>(true);
        }
        starting_ = true; // the value shown now is bound already
        struct Started {
            bool& flag;
            ~Started() { flag = false; }
        } started{starting_};
        detail::animateValue(
            std::weak_ptr<bool>(liveness_), this, detail::AnimatedProperty::custom, shownNow, to,
            [this](const std::vector<double>& data) {
                if (!target_ || starting_) {
                    return;
                }
                V frame = *target_;
                setAnimatableVector(frame, data);
                bindValue(frame);
                markDirty("@animation");
            },
            true, t);
        return true;
    }

    /// Copies `source` into the spare buffer with the wrappers binding to this node, then
    /// drops the old value.
    void bindValue(const V& source) {
        int next = current_ == 0 ? 1 : 0;
        {
            detail::BindingScope scope(this, buffers_[next], sizeof(V));
            new (buffers_[next]) V(source);
        }
        if (current_ >= 0) {
            std::launder(reinterpret_cast<V*>(buffers_[current_]))->~V();
        }
        current_ = next;
    }

    alignas(V) unsigned char buffers_[2][sizeof(V)];
    int current_ = -1;
    std::optional<V> target_;        // the value given while its animatable data animates
    std::shared_ptr<bool> liveness_; // ends the data's animation with the node
    bool starting_ = false;
};

/// Base of the nodes of primitive views: keeps the latest value.
template <class V> class PrimitiveNode : public Node {
public:
    using Node::Node;
    std::type_index viewType() const override { return typeid(V); }
    void update(const AnyView& view, const EnvironmentValues& environment) override {
        bool first = !value_.has_value();
        if (!first && tookDescription(view)) {
            // The same description handed on again: only the environment may have changed.
            propagateEnvironment(environment);
            return;
        }
        noteDescription(view);
        setEnvironment(environment);
        value_.emplace(view.as<V>());
        invalidateLayout();
        updated(first);
    }

protected:
    /// A new value arrived (or the first): update children and drawing.
    virtual void updated(bool first) = 0;
    const V& value() const { return *value_; }

private:
    std::optional<V> value_;
};

/// A primitive node with one child.
template <class V> class SingleChildNode : public PrimitiveNode<V> {
public:
    using PrimitiveNode<V>::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>& visit) override {
        if (child_) {
            visit(*child_);
        }
    }
    void propagateEnvironment(const EnvironmentValues& environment) override {
        if (this->environment().sameStorage(environment)) {
            return;
        }
        this->setEnvironment(environment);
        if (child_) {
            child_->propagateEnvironment(childEnvironment());
        }
    }
    void giveUpChildren(std::vector<std::unique_ptr<Node>>& out) override {
        if (child_) {
            out.push_back(std::move(child_));
        }
    }
    double layoutPriority() const override { return child_ ? child_->layoutPriority() : 0; }
    double zIndex() const override { return child_ ? child_->zIndex() : 0; }
    /// The child's, where it is laid out in the node's frame (nodes that move it say otherwise).
    std::optional<double> textBaseline(bool last, ProposedSize p, Size size) override {
        return child_ ? child_->textBaseline(last, p, size) : std::nullopt;
    }

protected:
    void updated(bool) override {
        if constexpr (requires { this->value().content; }) {
            this->reconcile(child_, this->value().content, childEnvironment());
        }
    }
    virtual EnvironmentValues childEnvironment() { return this->environment(); }
    Size computeSize(ProposedSize p) override { return child_ ? child_->sizeThatFits(p) : Size{}; }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        if (child_) {
            child_->place(frame, c, this->placementProposal());
        }
    }
    std::unique_ptr<Node> child_;
};

} // namespace platform::declarative
