// Scroll activity of card containers in a real offscreen window on the manual clock: real scroll
// views driven by synthesised wheel events (a mouse wheel's notches and a touchpad's phases), the
// environment flag their content sees, the preference published upwards and the process-wide
// count of scrolling containers.

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using platform::core::MainExecutor;

namespace {

// Records the scrolling flag its environment holds at each evaluation.
struct Probe : declarative::View<Probe> {
    std::shared_ptr<std::vector<bool>> seen;
    CardContainerScrolling scrolling;
    AnyView body() const {
        seen->push_back(*scrolling);
        return AnyView(Color::gray()).frame(100, 40);
    }
    bool operator==(const Probe& other) const { return seen == other.seen; }
};

AnyView probe(const std::shared_ptr<std::vector<bool>>& seen) {
    return AnyView(Probe{{}, seen, {}});
}

// A vertical scroll view of 200 x 200 points over 1000 points of content, the probe at its top.
AnyView scroller(const std::shared_ptr<std::vector<bool>>& seen) {
    return AnyView(declarative::ScrollView(
                       AnyView(declarative::VStack({probe(seen), AnyView(Color::white()).frame(100, 960)}))))
        .frame(200, 200);
}

struct Shown {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    Shown(AnyView root, platform::graphics::Size size = {200, 200}) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, size.width, size.height));
        hosting = std::make_shared<declarative::HostingView>(std::move(root));
        hosting->setFrame(platform::graphics::Rect(0, 0, size.width, size.height));
        window->setContentView(hosting);
        hosting->updateNow();
    }
    ~Shown() {
        advance(2000ms); // every scroll at rest again
        window->close();
    }
    void update() {
        MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    void advance(std::chrono::milliseconds by) {
        for (auto step = 0ms; step < by; step += 16ms) {
            clock.advance(16ms);
            update();
        }
    }
    // A touchpad event with a phase at (x, y) in the window.
    void touchpad(double x, double y, double dy, platform::ui::Event::Phase phase) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.locationInWindow = {x, y};
        e.hasPreciseScrollingDeltas = true;
        e.scrollingDeltaY = dy;
        e.phase = phase;
        window->sendEvent(e);
        update();
    }
    // One mouse-wheel notch at (x, y).
    void notch(double x, double y) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.locationInWindow = {x, y};
        e.scrollingDeltaY = -1;
        window->sendEvent(e);
        update();
    }
};

int count() {
    return CardPromotionScrollState::shared().count();
}

using P = platform::ui::Event::Phase;

TEST(CardScrollActivity, AFlickCountsOnceFromItsStartUntilItRests) {
    const int before = count();
    auto seen = std::make_shared<std::vector<bool>>();
    Shown shown(cardScrollHoverPause(scroller(seen)));
    EXPECT_FALSE(seen->back());
    shown.touchpad(100, 100, -30, P::began);
    EXPECT_EQ(count(), before + 1);
    EXPECT_TRUE(seen->back()) << "the content sees the container scrolling";
    for (int i = 0; i < 4; ++i) {
        shown.clock.advance(16ms);
        shown.touchpad(100, 100, -30, P::changed);
    }
    shown.touchpad(100, 100, 0, P::ended); // interacting to decelerating
    EXPECT_EQ(count(), before + 1) << "decelerating is still scrolling, counted once";
    EXPECT_TRUE(seen->back());
    shown.advance(1500ms);
    EXPECT_EQ(count(), before);
    EXPECT_FALSE(seen->back());
}

TEST(CardScrollActivity, NestedContainersCountEachAndTheInnerOneDecidesForItsContent) {
    const int before = count();
    auto outerSeen = std::make_shared<std::vector<bool>>(), innerSeen = std::make_shared<std::vector<bool>>();
    // The outer scroll view (400 x 300) holds the inner container's scroll view at its top.
    AnyView inner = cardScrollHoverPause(scroller(innerSeen));
    AnyView outer = cardScrollHoverPause(
        AnyView(declarative::ScrollView(AnyView(
                    declarative::VStack({inner, probe(outerSeen), AnyView(Color::white()).frame(100, 900)}))))
            .frame(400, 300));
    Shown shown(outer, {400, 300});
    shown.notch(300, 250); // the outer scroll view, beside the inner one
    EXPECT_EQ(count(), before + 1);
    EXPECT_TRUE(outerSeen->back());
    EXPECT_FALSE(innerSeen->back()) << "the inner container's value overrides the outer one";
    shown.notch(100, 100); // the inner scroll view, within the outer one's quiet time
    EXPECT_EQ(count(), before + 2);
    EXPECT_TRUE(innerSeen->back());
    shown.advance(500ms);
    EXPECT_EQ(count(), before);
}

TEST(CardScrollActivity, AContainerRemovedMidScrollGivesItsCountBackOneAtRestDoesNot) {
    const int before = count();
    auto seen = std::make_shared<std::vector<bool>>();
    Shown shown(cardScrollHoverPause(scroller(seen)));
    shown.notch(100, 100);
    ASSERT_EQ(count(), before + 1);
    shown.hosting->setRootView(AnyView(Color::white()));
    shown.update();
    EXPECT_EQ(count(), before) << "removed while scrolling";

    shown.hosting->setRootView(cardScrollHoverPause(scroller(seen)));
    shown.update();
    shown.hosting->setRootView(AnyView(Color::white()));
    shown.update();
    EXPECT_EQ(count(), before) << "removed at rest";

    // Stopping at 0 leaves 0.
    auto& state = CardPromotionScrollState::shared();
    const int now = state.count();
    for (int i = 0; i < now + 1; ++i)
        state.containerScrolling(false);
    EXPECT_EQ(state.count(), 0);
    for (int i = 0; i < now; ++i)
        state.containerScrolling(true);
}

TEST(CardScrollActivity, ThePreferenceIsTrueWhileAnyOfSeveralContainersScrolls) {
    auto published = std::make_shared<std::vector<bool>>();
    auto seenA = std::make_shared<std::vector<bool>>(), seenB = std::make_shared<std::vector<bool>>();
    AnyView pair = AnyView(declarative::HStack(declarative::VerticalAlignment::top, 0,
                                               {cardScrollHoverPause(scroller(seenA)),
                                                cardScrollHoverPause(scroller(seenB))}))
                       .onPreferenceChange<CardContainerIsScrollingPreferenceKey>(
                           [published](const bool& value) { published->push_back(value); });
    Shown shown(pair, {400, 200});
    shown.notch(300, 100); // the second container
    shown.update();
    ASSERT_FALSE(published->empty());
    EXPECT_TRUE(published->back());
    EXPECT_FALSE(seenA->back()) << "the first container's content is not paused";
    shown.advance(500ms);
    shown.update();
    EXPECT_FALSE(published->back());
}

TEST(CardScrollActivity, TheReporterCountsAndPublishesButLeavesItsContentsHoverAlone) {
    const int before = count();
    auto published = std::make_shared<std::vector<bool>>();
    auto seen = std::make_shared<std::vector<bool>>();
    Shown shown(cardScrollActivityReporter(scroller(seen))
                    .onPreferenceChange<CardContainerIsScrollingPreferenceKey>(
                        [published](const bool& value) { published->push_back(value); }));
    shown.notch(100, 100);
    shown.update();
    EXPECT_EQ(count(), before + 1);
    ASSERT_FALSE(published->empty());
    EXPECT_TRUE(published->back());
    for (bool value : *seen)
        EXPECT_FALSE(value) << "the reporter never sets its content's environment";
}


// A view below the container that reads a value its environment cannot compare (a closure set
// between the container and it): every time the environment above it is handed down anew, the
// closure is set anew and the view is evaluated again.
struct ClosureAction {
    using Value = std::function<void()>;
    static Value defaultValue() { return {}; }
};
struct ClosureReader : declarative::View<ClosureReader> {
    std::shared_ptr<int> evaluations;
    declarative::Environment<ClosureAction> action;
    AnyView body() const {
        ++*evaluations;
        return AnyView(Color::gray()).frame(100, 40);
    }
    bool operator==(const ClosureReader& other) const { return evaluations == other.evaluations; }
};

TEST(CardScrollActivity, APhaseChangeEvaluatesTheViewsThatReadItAndNoOtherViewBelow) {
    auto seen = std::make_shared<std::vector<bool>>();
    auto closureEvaluations = std::make_shared<int>(0);
    AnyView reader = AnyView(ClosureReader{{}, closureEvaluations, {}})
                         .environment<ClosureAction>(ClosureAction::Value([] {}));
    AnyView content = AnyView(declarative::ScrollView(AnyView(
                                  declarative::VStack({probe(seen), reader, AnyView(Color::white()).frame(100, 920)}))))
                          .frame(200, 200);
    Shown shown(cardScrollHoverPause(content));
    auto& graph = shown.hosting->graph();
    ASSERT_GE(*closureEvaluations, 1);
    const int closureBefore = *closureEvaluations;
    const auto seenBefore = seen->size();
    const auto evaluationsBefore = graph.statistics().bodyEvaluations;

    shown.notch(100, 100);
    ASSERT_TRUE(seen->back()) << "the reader sees the container scrolling";
    shown.advance(500ms);
    ASSERT_FALSE(seen->back()) << "and at rest again";

    EXPECT_EQ(seen->size(), seenBefore + 2) << "the reader is evaluated once for each change";
    EXPECT_EQ(*closureEvaluations, closureBefore) << "a view that does not read the phase is not evaluated again";
    // Each change evaluates the container (its published flag) and the reader, nothing else.
    EXPECT_EQ(graph.statistics().bodyEvaluations - evaluationsBefore, 4u);
}

// A parent evaluated again around the container. `Parent::content` is handed to
// `cardScrollHoverPause` as it is: with the same description the container takes nothing new
// (its body and wrappers are not evaluated again); another description, or the other kind of
// container, is evaluated and reaches the content.
struct Parent : declarative::View<Parent> {
    AnyView content;
    bool pauses = true;
    int generation = 0; // a new value evaluates the parent again
    AnyView body() const { return pauses ? cardScrollHoverPause(content) : cardScrollActivityReporter(content); }
};

TEST(CardScrollActivity, AParentWrappingTheSameContentAgainLeavesTheContainerAsItWas) {
    auto seen = std::make_shared<std::vector<bool>>();
    const AnyView content = scroller(seen);
    Shown shown(AnyView(Parent{{}, content, true, 0}));
    auto& graph = shown.hosting->graph();
    auto evaluationsFor = [&](Parent next) {
        const auto before = graph.statistics().bodyEvaluations;
        shown.hosting->setRootView(AnyView(std::move(next)));
        shown.update();
        return graph.statistics().bodyEvaluations - before;
    };
    struct Case {
        const char* what;
        bool sameContent;
        bool pauses;
        bool containerEvaluated;
    };
    const Case cases[] = {
        {"the same content", true, true, false},
        {"the same content again", true, true, false},
        {"a new description of the content", false, true, true},
        {"the reporter around the same content", true, false, true},
    };
    int generation = 0;
    AnyView shownContent = content;
    for (const auto& c : cases) {
        if (!c.sameContent)
            shownContent = scroller(seen);
        const auto evaluations = evaluationsFor(Parent{{}, shownContent, c.pauses, ++generation});
        // The parent's own evaluation always runs; the container's (and what it builds) only when
        // it was handed something new.
        if (c.containerEvaluated)
            EXPECT_GT(evaluations, 1u) << c.what;
        else
            EXPECT_EQ(evaluations, 1u) << c.what;
    }
    // The content still shows the container's flag as it should: at rest, never scrolling.
    ASSERT_FALSE(seen->empty());
    EXPECT_FALSE(seen->back());
}

} // namespace
