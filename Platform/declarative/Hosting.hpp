#pragma once

// Classic views inside declarative content (ViewRepresentable) and declarative content inside
// classic views (HostingView).

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/View.hpp"

#include <variant>

namespace platform::declarative {

namespace detail {
class WindowChromeWriter;
}

/// A Platform/ui view as the content of a declarative root: evaluates, lays out and updates its
/// content through the display link, and reports the content's size as its fitting size.
class HostingView : public ui::View {
public:
    explicit HostingView(AnyView root = AnyView());
    ~HostingView() override;

    void setRootView(AnyView root);
    ViewGraph& graph() { return *graph_; }
    /// Sets the environment the root sees (appearance, safe area and the like). While the
    /// process follows the system appearance (`SystemAppearance::start`), its four values are
    /// written over this environment on every change; while the view is in a window, the
    /// control-active state is the window's key state.
    void setEnvironment(EnvironmentValues environment);

    /// Runs a pending update now (the display link runs it on its next turn otherwise).
    void updateNow();
    /// The content's size for a proposal.
    Size sizeThatFits(ProposedSize proposal);
    /// The content's ideal size.
    graphics::Size fittingSize() const override;
    bool drawsOwnContent() const override { return false; } // its content is its subviews
    void layout() override;
    /// The content appears while the view is in a window that is not closed, and disappears
    /// when it leaves that window, when the window closes, or when the view goes: each appear
    /// and disappear handler runs once per showing, also when the window is closed and released
    /// before the next update.
    void viewDidMoveToWindow() override;
    void viewWindowDidChangeOpen(bool open) override;
    void frameDidChange(const graphics::Rect& oldFrame) override;
    void mouseMoved(const ui::Event& event) override;
    void mouseEntered(const ui::Event& event) override;
    void mouseExited(const ui::Event& event) override;
    /// A click that no view inside took makes this view the window's first responder when it
    /// shows a focusable view (so that Tab and the keys reach its content), then goes on.
    void mouseDown(const ui::Event& event) override;
    /// Presses, drags and pinches have passed every gesture of the content when they get here:
    /// the gestures with precedence act.
    void mouseDragged(const ui::Event& event) override;
    void mouseUp(const ui::Event& event) override;
    void magnify(const ui::Event& event) override;
    /// Key events go to the focused declarative view (Tab and Shift-Tab move focus).
    bool acceptsFirstResponder() const override;
    void keyDown(const ui::Event& event) override;
    void keyUp(const ui::Event& event) override;

private:
    std::unique_ptr<ViewGraph> graph_;
    std::unique_ptr<detail::WindowChromeWriter> chrome_;
    void applyEnvironment();
    void followKeyState();
    std::uint64_t displayTarget_ = 0;
    // The window whose key state the environment follows, and the observers of its changes.
    ui::Window* keyWindow_ = nullptr;
    std::vector<foundation::NotificationObserverToken> keyObservers_;
    std::uint64_t appearanceListener_ = 0;
    EnvironmentValues baseEnvironment_;
};

/// What a representable's make, update and dismantle functions get.
template <class Coordinator> struct RepresentableContext {
    Coordinator& coordinator;
    const EnvironmentValues& environment;
    Transaction transaction;
};

template <class R> class RepresentableNode;

/// Base of a declarative view that shows a Platform/ui view. The derived type R has
///   std::shared_ptr<V> makeView(Context&) const        made once per identity,
///   void updateView(V&, Context&) const                after each new value of R,
/// and optionally `Coordinator makeCoordinator() const` (kept per identity),
/// `static void dismantleView(V&, Coordinator&)` (when the identity goes) and
/// `std::optional<Size> sizeThatFits(ProposedSize, V&, Context&) const`. Without a size function
/// the view takes its intrinsic size where it has one and the proposal elsewhere.
template <class R> struct ViewRepresentable : View<R> { using NodeType = RepresentableNode<R>; };

namespace detail {
template <class R> auto coordinatorOf(const R& r) {
    if constexpr (requires { r.makeCoordinator(); }) {
        return r.makeCoordinator();
    } else {
        return std::monostate{};
    }
}
template <class R> using CoordinatorType = decltype(coordinatorOf(std::declval<const R&>()));
} // namespace detail

template <class R> class RepresentableNode final : public PrimitiveNode<R> {
public:
    using Coordinator = detail::CoordinatorType<R>;
    using Context = RepresentableContext<Coordinator>;
    using UIView =
        typename decltype(std::declval<const R&>().makeView(std::declval<Context&>()))::element_type;

    using PrimitiveNode<R>::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>&) override {}
    ui::View* drawnView() override { return view_.get(); }
    void willUnmount() override {
        if constexpr (requires(UIView & v, Coordinator & c) { R::dismantleView(v, c); }) {
            if (view_) {
                R::dismantleView(*view_, *coordinator_);
            }
        }
    }
    void propagateEnvironment(const EnvironmentValues& environment) override {
        if (!this->environment().sameStorage(environment)) {
            this->setEnvironment(environment);
            Context context{*coordinator_, this->environment(), {}};
            this->value().updateView(*view_, context);
        }
    }
    UIView* platformView() const { return view_.get(); }

protected:
    void updated(bool first) override {
        if (first) {
            coordinator_.emplace(detail::coordinatorOf(this->value()));
            Context context{*coordinator_, this->environment(), {}};
            view_ = this->value().makeView(context);
            this->mountDrawnView();
        }
        Context context{*coordinator_, this->environment(), {}};
        this->value().updateView(*view_, context);
    }
    Size computeSize(ProposedSize p) override {
        if constexpr (requires(const R& r, UIView& v, Context& c) { r.sizeThatFits(p, v, c); }) {
            Context context{*coordinator_, this->environment(), {}};
            if (auto size = this->value().sizeThatFits(p, *view_, context)) {
                return *size;
            }
        }
        auto intrinsic = view_->intrinsicContentSize();
        Size fill = p.replacingUnspecified();
        return {intrinsic.width >= 0 ? intrinsic.width : fill.width,
                intrinsic.height >= 0 ? intrinsic.height : fill.height};
    }
    void doPlace(const Rect& frame, const PlaceContext&) override {
        detail::setFrameIfChanged(*view_, frame, this);
    }

private:
    std::optional<Coordinator> coordinator_;
    std::shared_ptr<UIView> view_;
};

} // namespace platform::declarative
