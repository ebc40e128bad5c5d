/*
 * Carries platform views into declarative content and gives that content access to its window. The
 * effect view is made once in a coordinator and takes its settings from apply, while the window
 * bridges are empty background views that act when the platform reports a window change. The
 * header's controller wrapper gets its priorities and size from the two free functions here.
 */
#include "PelwarnCore/Views/BridgeViews.hpp"

namespace pelwarn {

using platform::ui::LayoutOrientation;

// The view is made here and makeView only hands it out; this blending mode holds until apply
// replaces it.
VisualEffectView::Coordinator VisualEffectView::Representable::makeCoordinator() const {
    Coordinator coordinator;
    coordinator.visualEffectView = std::make_shared<platform::ui::VisualEffectView>();
    coordinator.visualEffectView->setBlendingMode(platform::ui::VisualEffectView::BlendingMode::withinWindow);
    return coordinator;
}

void VisualEffectView::Representable::apply(platform::ui::VisualEffectView& view) const {
    view.setMaterial(material);
    view.setBlendingMode(blendingMode);
    view.setState(state);
    view.setEmphasized(emphasized);
}

dv::AnyView VisualEffectView::body() const {
    return dv::accessibilityHidden(dv::AnyView(Representable{{}, material, blendingMode, state, emphasized}));
}

// Low hugging lets the view grow past its content size, while the higher compression resistance
// holds against shrinking below it.
void configureViewToFill(platform::ui::View& view) {
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    view.setContentHuggingPriority(249, LayoutOrientation::horizontal);
    view.setContentHuggingPriority(249, LayoutOrientation::vertical);
    view.setContentCompressionResistancePriority(750, LayoutOrientation::horizontal);
    view.setContentCompressionResistancePriority(750, LayoutOrientation::vertical);
}

dv::Size wrapperFittingSize(dv::ProposedSize proposal, platform::graphics::Size preferred, bool fill) {
    if (!fill) {
        return {preferred.width, preferred.height};
    }
    // Each axis falls back alone: a proposal of width 300 with no height, against a preferred 200
    // x 100, gives 300 x 100.
    return {proposal.width.value_or(preferred.width), proposal.height.value_or(preferred.height)};
}

WindowConfiguratorView::WindowConfiguratorView(std::function<void(platform::ui::Window&)> configurator)
    : View(platform::graphics::Rect{0, 0, 0, 0}), configurator_(std::move(configurator)) {}

void WindowConfiguratorView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    if (!didRun_ && window()) {
        // Set before the call, so a window change caused by the configurator cannot run it again.
        // A move to no window leaves the one run unspent.
        didRun_ = true;
        if (configurator_) {
            configurator_(*window());
        }
    }
}

WindowAccessorView::WindowAccessorView(dv::Binding<platform::ui::Window*> window)
    : View(platform::graphics::Rect{0, 0, 0, 0}), windowBinding_(std::move(window)) {}

void WindowAccessorView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    // Leaving a window writes null, so the binding does not go on naming the window that was left.
    windowBinding_.set(window());
}

dv::AnyView bindWindow(const dv::AnyView& view, dv::Binding<platform::ui::Window*> window) {
    return view.background(dv::AnyView(WindowAccessor{{}, std::move(window)}));
}

dv::AnyView configureWindow(const dv::AnyView& view,
                            std::function<void(platform::ui::Window&)> configurator) {
    return view.background(dv::AnyView(WindowConfigurator{{}, std::move(configurator)}));
}

void NSScrollGestureView::scrollWheel(const platform::ui::Event& event) {
    if (delegate && delegate->scrollAction()) {
        delegate->scrollAction()(event);
    }
    // Not passed on: scroll events over the view stop here.
}

} // namespace pelwarn
