#include "PelwarnCore/Extensions/ViewFades.hpp"

#include "PelwarnCore/Extensions/AutoLayout.hpp"

namespace pelwarn {

using platform::ui::AnimationContext;
using platform::ui::TimingFunction;
using platform::ui::View;

void animate(double duration, TimingFunction timing, const std::function<void()>& changes,
             std::function<void()> completion) {
    AnimationContext::runAnimationGroup({duration, timing}, changes, std::move(completion));
}

void setVisible(View& view, bool visible, double duration, std::function<void()> completion) {
    if (visible != view.isHidden()) {
        return; // shown and not hidden, or hidden and hidden
    }
    view.layer()->removeAllAnimations();
    view.setHidden(false);
    std::weak_ptr<View> weak = view.weak_from_this();
    animate(
        duration, animationTimingFunction, [&] { view.setAlphaValue(visible ? 1 : 0); },
        [weak, completion = std::move(completion)] {
            if (auto v = weak.lock()) {
                v->setHidden(v->alphaValue() == 0);
            }
            if (completion) {
                completion();
            }
        });
}

void fadeOutAndRemove(View& view, std::function<void()> completion) {
    std::weak_ptr<View> weak = view.weak_from_this();
    animate(
        animationDurationDefault, animationTimingFunction, [&] { view.setAlphaValue(0); },
        [weak, completion = std::move(completion)] {
            if (auto v = weak.lock()) {
                v->removeFromSuperview();
            }
            if (completion) {
                completion();
            }
        });
}

void addSubview(View& container, const std::shared_ptr<View>& view,
                std::optional<LayoutConstraint> constraint, double fadeInDuration) {
    view->setAlphaValue(0);
    container.addSubview(view);
    if (constraint == LayoutConstraint::pinToEdges) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        activate(fillSuperviewConstraints(*view));
    } else if (constraint == LayoutConstraint::center) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        activate(centerInSuperviewConstraints(*view));
    }
    animate(fadeInDuration, animationTimingFunction, [&] { view->setAlphaValue(1); });
}

void transition(View& container, const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                std::optional<LayoutConstraint> constraint, bool slide, double duration) {
    auto keptContainer = container.shared_from_this();
    // Frames do not animate here: the slide is the layer's translation, made the frame at the end.
    animate(
        duration, animationTimingFunction,
        [&] {
            if (slide) {
                from->layer()->setTransform(
                    platform::graphics::AffineTransform::translation(-from->frame().width(), 0));
            }
            from->setAlphaValue(0);
        },
        [keptContainer, from, to, constraint, slide, duration] {
            if (slide) {
                from->layer()->setTransform(platform::graphics::AffineTransform::identity());
                auto f = from->frame();
                from->setFrameOrigin({f.origin.x - f.width(), f.origin.y});
            }
            from->removeFromSuperview();
            addSubview(*keptContainer, to, constraint, duration);
        });
}

} // namespace pelwarn
