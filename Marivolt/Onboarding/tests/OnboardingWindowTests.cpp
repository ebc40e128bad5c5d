// The card in the real main window (the navigation view over a services container of the test's
// own): a window made while the first run is due opens with the card over it.

#include "Marivolt/Shell/Content/tests/ShellContentFixture.hpp"

#include "Marivolt/Onboarding/MarivoltOnboardingFlow.hpp"
#include "PelwarnFoundation/UI/OverlayView.hpp"
#include "Platform/ui/Accessibility.hpp"

namespace marivolt::test {
namespace {

// Searches depth first, the root included, and returns the first match or null. The pointer is
// borrowed from the tree and lasts only as long as the view does.
template <class V> V* findOfType(platform::ui::View& root) {
    if (auto* v = dynamic_cast<V*>(&root))
        return v;
    for (auto& child : root.subviews())
        if (auto* found = findOfType<V>(*child))
            return found;
    return nullptr;
}

bool showsText(platform::ui::View& root, const std::string& text) {
    // The label must equal the text in full: "Welcome" would not match "Welcome to Marivolt". A
    // view without an element does not end the search below it.
    if (auto* element = platform::ui::accessibilityElement(root); element && element->label == text)
        return true;
    for (auto& child : root.subviews())
        if (showsText(*child, text))
            return true;
    return false;
}

using CardOverTheMainWindow = ShellContentTest;

TEST_F(CardOverTheMainWindow, AWindowMadeWhileTheFirstRunIsDueOpensWithTheCard) {
    // Overlay and state are both in place before window() is called, so this covers the opening
    // state and not a later change.
    installOnboardingOverlay();
    onboarding_->activeFlow = OnboardingManager::Flow::firstRun;
    onboarding_->showOnboarding = true;
    window();
    update();
    update();
    auto* overlay = findOfType<pelwarn::OverlayView>(page());
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->showCloseButton());
    EXPECT_TRUE(showsText(*overlay, "Welcome to Marivolt"));

    // Finishing hides it: the manager's change reaches the overlay in the next update.
    onboarding_->activeFlow = std::nullopt;
    // From here the earlier overlay pointer may dangle, so the tree is searched again instead.
    onboarding_->showOnboarding = false;
    update();
    update();
    EXPECT_EQ(findOfType<pelwarn::OverlayView>(page()), nullptr);
}

TEST_F(CardOverTheMainWindow, TheContainersStepAnswersAnOpenFeatureIntroductionAsAccepted) {
    struct Case {
        std::int64_t level;
        OnboardingManager::Flow flow;
        std::int64_t stored;
    };
    for (const auto& c : {Case{3, OnboardingManager::Flow::collections, 4},
                          Case{4, OnboardingManager::Flow::iPhoneInterest, 5}}) {
        // Stored before the manager is built, because the level read at creation picks its flow: 3
        // gives collections and 4 the iPhone question.
        preferences_.onboardingCompleted().set(c.level);
        // Passing every interest keeps the manager from asking for interests first, as it does
        // with fewer than three.
        auto manager = std::make_shared<OnboardingManager>(
            preferences_.onboardingCompleted(),
            OnboardingManager::Interests(MarivoltInterest::allCases().begin(),
                                         MarivoltInterest::allCases().end()),
            false);
        ASSERT_EQ(manager->activeFlow.get(), c.flow);
        onboarding_ = manager;
        // Dropped after onboarding_ is replaced, so services() cannot hand back a container built
        // around the previous manager.
        services_.reset();
        services()->completeOnboardingStep();
        EXPECT_EQ(preferences_.onboardingCompleted().get(), c.stored);
        EXPECT_EQ(manager->activeFlow.get(), std::nullopt);
        EXPECT_FALSE(manager->showOnboarding.get());
        EXPECT_TRUE(manager->acknowledgedFeatureIntroductionThisLaunch());
    }
}

} // namespace
} // namespace marivolt::test
