/*
 * Wraps one page for the stack and darkens or brightens it with a shade view laid over it. `make`
 * constructs the wrapper and then nests page in container in wrapper, each filling the one around
 * it. The shade is created along with the wrapper but joins the view tree only when `setShade`
 * first needs it.
 */
#include "PelwarnCore/Navigation/StackWrapperViewController.hpp"

#include "PelwarnCore/Extensions/AutoLayout.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Layer.hpp"

namespace pelwarn {

namespace ui = platform::ui;

std::shared_ptr<StackWrapperViewController>
StackWrapperViewController::make(std::shared_ptr<ui::ViewController> viewController,
                                 std::weak_ptr<ui::ViewController> navigationController) {
    auto wrapper = std::make_shared<StackWrapperViewController>(std::move(viewController),
                                                                std::move(navigationController));
    // Kept out of the constructor because the object has no shared owner there yet, so
    // `shared_from_this` would not work while the child is added.
    wrapper->build();
    return wrapper;
}

StackWrapperViewController::StackWrapperViewController(std::shared_ptr<ui::ViewController> viewController,
                                                       std::weak_ptr<ui::ViewController> navigationController)
    : containerView_(std::make_shared<ui::View>()), viewController_(std::move(viewController)),
      navigationController_(std::move(navigationController)), shadeView_(makeShadeView()) {}

void StackWrapperViewController::build() {
    addChild(viewController_);
    view()->addSubview(containerView_);
    auto page = viewController_->view();
    containerView_->addSubview(page);
    // Constraints come last: filling a superview requires both views to be in the tree.
    activateConstraints(*containerView_, ConstraintsSet::fillSuperview);
    activateConstraints(*page, ConstraintsSet::fillSuperview);
}

void StackWrapperViewController::loadView() {
    auto view = std::make_shared<ui::View>(platform::graphics::Rect{0, 0, 0, 0});
    view->setWantsLayer(true);
    // Cuts the page and its shade at the wrapper's edges while it slides.
    view->layer()->setMasksToBounds(true);
    setView(view);
}

std::shared_ptr<ui::View> StackWrapperViewController::makeShadeView() {
    auto shade = std::make_shared<ui::View>(platform::graphics::Rect{0, 0, 0, 0});
    shade->setWantsLayer(true);
    // The layer's opacity multiplies this alpha: halfway, at 0.5, the black shows at 0.275.
    shade->layer()->setBackgroundColor(platform::graphics::Color{0, 0, 0, shadeAlpha});
    shade->identifier = "ShadeView";
    shade->layer()->setOpacity(0); // what shows comes from the fades only
    return shade;
}

void StackWrapperViewController::setShade(bool visible) {
    if (!shadeView_->layer()) {
        return;
    }
    // The stack takes the shade out after a transition, so a later call may have to install it
    // again; adding it last puts it above the container.
    if (!shadeView_->superview()) {
        view()->addSubview(shadeView_);
        activateConstraints(*shadeView_, ConstraintsSet::fillSuperview);
    }
    auto fade = ui::Animation::basic(ui::LayerProperty::opacity, visible ? 1.0 : 0.0, shadeDuration,
                                     visible ? ui::TimingFunction::easeOut() : ui::TimingFunction::easeIn());
    // The start is fixed, not read from the layer. A page being uncovered therefore begins fully
    // shaded even if its shade was installed a moment ago.
    fade.from = visible ? 0.0 : 1.0;
    // The layer's own opacity stays 0, so without holding the end value a finished fade-in would
    // vanish while the slide may still be running.
    fade.removedOnCompletion = false;
    shadeView_->layer()->addAnimation(std::move(fade), visible ? "shadeIn" : "shadeOut");
}

} // namespace pelwarn
