// The style picker's selection rules, and the onboarding card mounted in an offscreen window over
// the real manager: the pages and buttons of each flow, the minimum of three styles, the change
// to a feature introduction (card size, close control, decline button) and what each way out
// reports.

#include "Marivolt/Onboarding/tests/OnboardingFixtures.hpp"

#include "Marivolt/Onboarding/MarivoltOnboardingFlow.hpp"
#include "Marivolt/Onboarding/MarivoltStyleChip.hpp"
#include "Marivolt/Onboarding/MarivoltStylePickerView.hpp"
#include "PelwarnFoundation/UI/OverlayView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>

namespace marivolt::test {
namespace {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Flow = OnboardingManager::Flow;
using Response = OnboardingManager::FeatureIntroductionResponse;
using Interests = std::unordered_set<MarivoltInterest>;

std::shared_ptr<Interests> holder(Interests initial = {}) {
    return std::make_shared<Interests>(std::move(initial));
}
declarative::Binding<Interests> bindTo(const std::shared_ptr<Interests>& storage) {
    return declarative::Binding<Interests>::make([storage] { return *storage; },
                                                 [storage](const Interests& chosen) { *storage = chosen; });
}
MarivoltStylePickerView
picker(const std::shared_ptr<Interests>& storage, std::int64_t minimum,
       std::vector<MarivoltInterest> available = MarivoltStylePickerView::displayOrder()) {
    return MarivoltStylePickerView(bindTo(storage), MarivoltStylePickerView::Size::regular, true, minimum,
                                   MarivoltStylePickerView::defaultSelectionAnimation(),
                                   std::move(available));
}

TEST(StylePicker, TheDisplayOrderIsByNameWhateverTheDeclarationOrder) {
    std::vector<std::string> names;
    for (const auto& interest : MarivoltStylePickerView::displayOrder())
        names.push_back(interest.displayName());
    EXPECT_EQ(names, (std::vector<std::string>{"Abstract", "Anime", "Cute", "Fantasy", "Gaming", "Nature",
                                               "Sci-Fi", "Technology"}));
}

TEST(StylePicker, ALongTitleShrinksToNoLessThanSeventyEightHundredthsBeforeItIsCut) {
    for (const auto size : {MarivoltStylePickerView::Size::regular, MarivoltStylePickerView::Size::compact}) {
        const double full = MarivoltStylePickerView::metrics(size).titleSize;
        EXPECT_DOUBLE_EQ(MarivoltStyleChip::titleFontSize("Technology", size), full);
        // Longer and longer titles: the size never grows, stays within 0.78 of the full size, and
        // passes through sizes in between before it stops at 0.78.
        double last = full;
        bool between = false;
        for (std::size_t letters = 1; letters < 60; ++letters) {
            const double shrunk = MarivoltStyleChip::titleFontSize(std::string(letters, 'W'), size);
            EXPECT_LE(shrunk, last);
            EXPECT_GE(shrunk, full * MarivoltStylePickerView::minimumTitleScale - 1e-9);
            between =
                between || (shrunk < full && shrunk > full * MarivoltStylePickerView::minimumTitleScale);
            last = shrunk;
        }
        EXPECT_TRUE(between);
        EXPECT_DOUBLE_EQ(MarivoltStyleChip::titleFontSize(std::string(200, 'W'), size),
                         full * MarivoltStylePickerView::minimumTitleScale);
    }
}

TEST(StylePicker, ChipsNeverDeselectBelowTheMinimumButTheBulkButtonDoes) {
    struct Case {
        const char* name;
        std::int64_t minimum;
        std::size_t selected; // the first interests in declaration order
        MarivoltInterest clicked;
        std::size_t after;
    };
    const Case cases[] = {
        {"minimum 3, three selected, a selected one", 3, 3, MarivoltInterest::cute, 3},
        {"minimum 3, three selected, an unselected one", 3, 3, MarivoltInterest::nature, 4},
        {"minimum 3, four selected, any selected one", 3, 4, MarivoltInterest::gaming, 3},
        {"minimum 0, one selected, down to none", 0, 1, MarivoltInterest::cute, 0},
        {"minimum 0, none, one added", 0, 0, MarivoltInterest::technology, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = holder(firstInterests(c.selected));
        picker(storage, c.minimum).toggle(c.clicked);
        EXPECT_EQ(storage->size(), c.after);
    }

    // "Select all" selects all eight; "Clear" then empties the selection whatever the minimum.
    auto storage = holder();
    auto p = picker(storage, 3);
    EXPECT_EQ(p.bulkSelectionTitle(), "Select all");
    p.toggleAll();
    EXPECT_EQ(storage->size(), 8u);
    EXPECT_EQ(p.bulkSelectionTitle(), "Clear");
    p.toggleAll();
    EXPECT_TRUE(storage->empty());

    // An empty list shows "Clear" for an empty selection (the counts are equal) and clearing it
    // selects nothing.
    auto none = holder();
    auto empty = picker(none, 0, {});
    EXPECT_EQ(empty.bulkSelectionTitle(), "Clear");
    empty.toggleAll();
    EXPECT_TRUE(none->empty());
}

// The texts the card shows, from the accessibility elements of its views.
void collectTexts(ui::View& root, std::vector<std::string>& out) {
    if (root.isHiddenOrHasHiddenAncestor())
        return;
    if (auto* element = ui::accessibilityElement(root); element && !element->label.empty())
        out.push_back(element->label);
    for (auto& child : root.subviews())
        collectTexts(*child, out);
}

template <class V> V* findOfType(ui::View& root) {
    if (auto* v = dynamic_cast<V*>(&root))
        return v;
    for (auto& child : root.subviews())
        if (auto* found = findOfType<V>(*child))
            return found;
    return nullptr;
}

class OnboardingCard : public OnboardingDefaults {
protected:
    void mount(std::shared_ptr<OnboardingManager> manager) {
        manager_ = std::move(manager);
        AnyView root = overlayRoot();
        hosting_ = std::make_shared<declarative::HostingView>(std::move(root));
        window_ = ui::Window::make({0, 0, 900, 700}, ui::StyleMask::borderless);
        window_->setContentView(hosting_);
        window_->orderFront();
        hosting_->setFrame({0, 0, 900, 700});
        update();
    }
    // The overlay as the navigation view builds it: a new value whenever the host re-renders.
    AnyView overlayRoot() {
        auto calls = calls_;
        return AnyView(MarivoltOnboardingOverlay(
            manager_, bindTo(interests_), [calls] { calls->push_back("complete"); },
            [calls](Response response) {
                calls->push_back(std::string("dismiss ") + std::string(OnboardingManager::outcome(response)));
            }));
    }
    // The host re-renders after the interests changed elsewhere (the profile's, in the app).
    void hostRerenders() {
        hosting_->setRootView(overlayRoot());
        update();
    }
    void TearDown() override {
        if (window_)
            window_->close();
        OnboardingDefaults::TearDown();
    }
    void update() {
        for (int i = 0; i < 3; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting_->updateNow();
            if (auto* overlay = findOfType<pelwarn::OverlayView>(*hosting_))
                if (auto hosted = std::dynamic_pointer_cast<declarative::HostingView>(overlay->content()))
                    hosted->updateNow();
        }
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        collectTexts(*hosting_, out);
        return out;
    }
    bool shows(const std::string& text) {
        auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    pelwarn::OverlayView* overlay() { return findOfType<pelwarn::OverlayView>(*hosting_); }
    // A press and release at a point of the window.
    void click(declarative::Point at) {
        auto* hit = hosting_->hitTest(at);
        ASSERT_NE(hit, nullptr);
        ui::Event e;
        e.clickCount = 1;
        e.locationInWindow = at;
        e.type = ui::Event::Type::leftMouseDown;
        hit->mouseDown(e);
        e.type = ui::Event::Type::leftMouseUp;
        hit->mouseUp(e);
        update();
        // The page slides over 0.32 s.
        clock_.advance(std::chrono::milliseconds(500));
        update();
    }
    // The page's action button: centred, 24 points above the card's bottom plus half its height.
    void pressPrimaryButton() { click({450, 350 + 515 / 2.0 - 24 - 22}); }
    std::vector<std::string> stepEvents() {
        std::vector<std::string> steps;
        for (const auto& event : client->named("onboarding_step"))
            steps.push_back((*event.eventProperties)["step"].get<std::string>());
        return steps;
    }
    // The card's content as the flow builds it for the current state.
    std::vector<pelwarn::OnboardingStep> steps() {
        return MarivoltOnboardingFlow(manager_, bindTo(interests_), [] {}).steps();
    }

    platform::core::ManualClock clock_;
    platform::core::ScopedDefaultClock scopedClock_{clock_};
    std::shared_ptr<Interests> interests_ = holder();
    std::shared_ptr<std::vector<std::string>> calls_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<OnboardingManager> manager_;
    std::shared_ptr<declarative::HostingView> hosting_;
    std::shared_ptr<ui::Window> window_;
};

TEST_F(OnboardingCard, TheFirstRunCardHasFourPagesEndingInStartUsingMarivolt) {
    mount(make(Interests{}));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_FALSE(overlay()->showCloseButton());
    EXPECT_TRUE(shows("Welcome to Marivolt"));
    EXPECT_TRUE(shows("Get Started"));
    const auto s = steps();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(MarivoltOnboardingFlow::completeButtonTitle(Flow::firstRun), "Start Using Marivolt");
    // The styles page asks for three and reserves the message's line.
    const auto& styles = std::get<pelwarn::OnboardingCustomContentStep>(s[1].payload);
    EXPECT_FALSE(styles.isPrimaryButtonEnabled);
    EXPECT_EQ(styles.validationMessage, std::optional<std::string>("Choose 3 more to continue"));
    EXPECT_TRUE(styles.reservesValidationMessageSpace);
    // No flow at all, with the card shown anyway, is the same four pages.
    manager_->activeFlow = std::nullopt;
    EXPECT_EQ(steps().size(), 4u);
    EXPECT_EQ(MarivoltOnboardingFlow::completeButtonTitle(std::nullopt), "Start Using Marivolt");
}

TEST_F(OnboardingCard, TheStylesPageNeedsThreeAndCountsDown) {
    struct Case {
        std::size_t chosen;
        bool enabled;
        std::optional<std::string> message;
    };
    const Case cases[] = {{0, false, "Choose 3 more to continue"},
                          {1, false, "Choose 2 more to continue"},
                          {2, false, "Choose 1 more to continue"},
                          {3, true, std::nullopt},
                          {8, true, std::nullopt}};
    completion().set(5);
    mount(make(Interests{}));
    ASSERT_EQ(manager_->activeFlow.get(), Flow::interestSelectionRequired);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        *interests_ = firstInterests(c.chosen);
        const auto s = steps();
        ASSERT_EQ(s.size(), 1u);
        const auto& styles = std::get<pelwarn::OnboardingCustomContentStep>(s[0].payload);
        EXPECT_EQ(styles.isPrimaryButtonEnabled, c.enabled);
        EXPECT_EQ(styles.validationMessage, c.message);
    }
    EXPECT_EQ(MarivoltOnboardingFlow::completeButtonTitle(Flow::interestSelectionRequired), "Save Styles");
}

TEST_F(OnboardingCard, SavingStylesMovesToCollectionsWithTheSmallerCardTheCloseControlAndNotNow) {
    completion().set(3);
    mount(make(firstInterests(1)));
    ASSERT_EQ(manager_->activeFlow.get(), Flow::interestSelectionRequired);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_FALSE(overlay()->showCloseButton());
    EXPECT_DOUBLE_EQ(MarivoltOnboardingFlow::configuration(manager_->activeFlow.get()).size.height, 515);
    EXPECT_FALSE(shows("Not Now"));

    // What the container does on "Save Styles": advance, then the flow from the new interests.
    manager_->advance();
    manager_->updateFlow(firstInterests(3));
    update();
    ASSERT_EQ(manager_->activeFlow.get(), Flow::collections);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(overlay()->showCloseButton());
    const auto c = MarivoltOnboardingFlow::configuration(Flow::collections);
    EXPECT_DOUBLE_EQ(c.size.height, 440);
    EXPECT_DOUBLE_EQ(c.size.width, 510);
    EXPECT_DOUBLE_EQ(c.pagePadding.top, 0);
    EXPECT_DOUBLE_EQ(c.pagePadding.bottom, 16);
    EXPECT_TRUE(shows("Meet Collections"));
    EXPECT_TRUE(shows("Not Now"));
}

TEST_F(OnboardingCard, EachWayOutOfTheIPhoneQuestionReportsItsResponse) {
    completion().set(4);
    mount(make(firstInterests(3)));
    ASSERT_EQ(manager_->activeFlow.get(), Flow::iPhoneInterest);
    EXPECT_TRUE(shows("Not for me"));
    EXPECT_EQ(MarivoltOnboardingFlow::completeButtonTitle(Flow::iPhoneInterest), "I'm interested");
    // Showing the question was reported once.
    EXPECT_EQ(client->named("iphone_interest_shown").size(), 1u);
    // The close control reports dismissed.
    ASSERT_NE(overlay(), nullptr);
    ASSERT_NE(overlay()->closeButton(), nullptr);
    overlay()->closeButton()->performClick();
    update();
    EXPECT_EQ(*calls_, (std::vector<std::string>{"dismiss dismissed"}));
}

TEST_F(OnboardingCard, OnlyTheCurrentPageOfAFirstRunReportsItsStep) {
    mount(make(Interests{}));
    EXPECT_EQ(stepEvents(), (std::vector<std::string>{"welcome"}));
    pressPrimaryButton(); // "Get Started"
    EXPECT_EQ(stepEvents(), (std::vector<std::string>{"welcome", "styles"}));
    // Below three styles the button does nothing; with three it goes on.
    pressPrimaryButton();
    EXPECT_EQ(stepEvents(), (std::vector<std::string>{"welcome", "styles"}));
    *interests_ = firstInterests(3);
    hostRerenders();
    pressPrimaryButton();
    pressPrimaryButton();
    EXPECT_EQ(stepEvents(), (std::vector<std::string>{"welcome", "styles", "collections", "lock_screen"}));
    EXPECT_TRUE(calls_->empty());
    pressPrimaryButton(); // "Start Using Marivolt"
    EXPECT_EQ(*calls_, (std::vector<std::string>{"complete"}));

    // The same styles page asking for interests again reports nothing.
    client->events.clear();
    freshFile();
    completion().set(5);
    window_->close();
    mount(make(Interests{}));
    ASSERT_EQ(manager_->activeFlow.get(), Flow::interestSelectionRequired);
    EXPECT_TRUE(stepEvents().empty());
}

} // namespace
} // namespace marivolt::test
