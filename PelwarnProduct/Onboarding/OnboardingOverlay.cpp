/*
 * Shows the caller's content in a native overlay container over a host view while a binding is
 * true. The container's dismissal sets the binding to false, so the caller's state alone decides
 * whether the card exists.
 */
#include "PelwarnProduct/Onboarding/OnboardingOverlay.hpp"

namespace pelwarn {

using namespace platform::declarative;

std::shared_ptr<OverlayView> OnboardingOverlayCard::makeView(Context&) const {
    auto binding = isPresented;
    auto build = content;
    return std::make_shared<OverlayView>(
        false, [binding] { binding.set(false); },
        [build] {
            return std::static_pointer_cast<platform::ui::View>(std::make_shared<HostingView>(build()));
        });
}

// Runs `content` again on each update, so it should be cheap and free of side effects.
void OnboardingOverlayCard::updateView(OverlayView& view, Context&) const {
    if (auto hosting = std::dynamic_pointer_cast<HostingView>(view.content())) {
        hosting->setRootView(content());
        view.setNeedsLayout();
    }
}

AnyView onboardingOverlay(AnyView host, Binding<bool> isPresented, std::function<AnyView()> content) {
    // Read once, so the card's presence and the animation's trigger value agree within one build.
    const bool shown = isPresented.get();
    AnyView card = If(shown, AnyView(OnboardingOverlayCard{{}, isPresented, std::move(content)}));
    return host.overlay(card, Alignment::center()).animation(Animation::spring(0.5, 0.8, 0), shown);
}

} // namespace pelwarn
