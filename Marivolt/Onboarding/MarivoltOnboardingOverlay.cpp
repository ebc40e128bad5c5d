/*
 * Places the onboarding card over the main window and keeps it in step with the manager. The
 * manager's flag is copied into local state by a change handler, and that state decides whether a
 * card or an empty view is built. The card wraps a native overlay view whose hosted content is
 * replaced on updates rather than recreated. Completion, declining and closing leave through the
 * callbacks supplied by whoever fills the slot.
 */
#include "Marivolt/Onboarding/MarivoltOnboardingFlow.hpp"

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "PelwarnFoundation/UI/OverlayView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using Response = OnboardingManager::FeatureIntroductionResponse;

namespace {

// The dimmed surroundings and the card, the card's content a hosting view whose root is the newly
// built content on every update. Whether the card has a close button is fixed when it is made, so
// the caller gives it an identity per kind of flow.
struct OnboardingCard : declarative::ViewRepresentable<OnboardingCard> {
    bool showCloseButton = false;
    std::function<void()> onDismiss;
    std::function<AnyView()> content;

    using Context = declarative::RepresentableContext<std::monostate>;
    // The content builder is copied into the closure because the overlay view may call it after
    // this short-lived description is gone.
    std::shared_ptr<pelwarn::OverlayView> makeView(Context&) const {
        auto build = content;
        return std::make_shared<pelwarn::OverlayView>(showCloseButton, onDismiss, [build] {
            return std::static_pointer_cast<platform::ui::View>(
                std::make_shared<declarative::HostingView>(build()));
        });
    }
    // Replacing the root keeps the existing hosting view. The close button and `onDismiss` are not
    // refreshed here; they remain as given in `makeView`. Layout is requested because the new
    // content may need a different size.
    void updateView(pelwarn::OverlayView& view, Context&) const {
        if (auto hosting = std::dynamic_pointer_cast<declarative::HostingView>(view.content())) {
            hosting->setRootView(content());
            view.setNeedsLayout();
        }
    }
};

} // namespace

MarivoltOnboardingOverlay::MarivoltOnboardingOverlay(
    std::shared_ptr<OnboardingManager> manager,
    declarative::Binding<std::unordered_set<MarivoltInterest>> interests, std::function<void()> onComplete,
    std::function<void(Response)> onDismiss)
    : manager(std::move(manager)), interests(std::move(interests)), onComplete(std::move(onComplete)),
      onDismiss(std::move(onDismiss)) {}

AnyView MarivoltOnboardingOverlay::body() const {
    const auto flow = manager->activeFlow.get();
    const bool introduction = MarivoltOnboardingFlow::isFeatureIntroduction(flow);
    auto state = showOnboarding;
    // The content closure needs a strong pointer to build the flow view, whereas the handlers
    // below hold a weak one and so do not prolong the manager's life.
    auto shared = manager.object();
    std::weak_ptr<OnboardingManager> weak = shared;

    AnyView card = AnyView(declarative::EmptyView());
    if (showOnboarding.get()) {
        auto bindingInterests = interests;
        auto complete = onComplete;
        auto dismiss = onDismiss;
        auto content = [shared, bindingInterests, complete, dismiss, flow, introduction]() {
            std::vector<AnyView> stack{AnyView(MarivoltOnboardingFlow(shared, bindingInterests, complete))};
            // Introductions can be turned down, so they get an extra button under the flow. It
            // answers `declined`, which the receiver can tell from `dismissed`, sent when the
            // overlay itself is closed.
            if (introduction) {
                const char* title = flow == OnboardingManager::Flow::collections ? "Not Now" : "Not for me";
                AnyView decline = declarative::buttonStyle(
                    AnyView(declarative::Button(
                        AnyView(declarative::Text(declarative::LocalizedStringKey(title))),
                        [dismiss] {
                            // The callback is optional, and calling an empty std::function would
                            // throw.
                            if (dismiss)
                                dismiss(Response::declined);
                        })),
                    declarative::PlainButtonStyle{});
                stack.push_back(decline.foregroundColor(declarative::Color::hierarchical(1))
                                    .font(declarative::Font::subheadline())
                                    .padding(declarative::edgeBottom, 22));
            }
            return AnyView(
                declarative::VStack(declarative::HorizontalAlignment::center, 0, std::move(stack)));
        };
        auto dismissed = [dismiss] {
            if (dismiss)
                dismiss(Response::dismissed);
        };
        // The leading empty braces initialise the base class. Both introductions share one
        // identity, so moving from collections to the iPhone question updates the card in place,
        // while moving between an introduction and another flow makes a new card with the right
        // close button.
        card = AnyView(OnboardingCard{{}, introduction, dismissed, content})
                   .id(introduction ? "introduction" : "flow");
    }
    // The shown flow is reported on the first appearance and on every change of flow (the
    // manager keeps only the first report of the iPhone question).
    return card
        .onAppear([weak] {
            if (auto m = weak.lock())
                m->recordIPhoneInterestShown();
        })
        .onChange(flow, std::function<void(const std::optional<OnboardingManager::Flow>&,
                                           const std::optional<OnboardingManager::Flow>&)>(
                            [weak](const auto&, const auto&) {
                                if (auto m = weak.lock())
                                    m->recordIPhoneInterestShown();
                            }))
        .onChange(
            manager->showOnboarding.get(),
            std::function<void(const bool&, const bool&)>([state](const bool&, const bool& shows) mutable {
                // Writing only on a real difference avoids a needless rebuild. The handler also
                // runs for the initial value, which matters because the state starts as false and
                // the manager may already want the card shown.
                if (state.get() != shows)
                    state.set(shows);
            }),
            true);
}

void installOnboardingOverlay() {
    // The closure captures nothing: manager, interests and callbacks arrive with each call.
    // Assigning replaces whatever builder the slot held before.
    AppNavigationSlots::shared().onboardingOverlay = [](const OnboardingOverlayInputs& inputs) {
        return AnyView(
            MarivoltOnboardingOverlay(inputs.manager, inputs.interests, inputs.onComplete, inputs.onDismiss));
    };
}

} // namespace marivolt
