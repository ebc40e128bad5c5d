// Transitions on the manual clock: first and last frames of an insertion, and a removed view
// drawn (without hit testing) until its removal ends.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;

struct Shown : View<Shown> {
    std::shared_ptr<std::function<void(bool)>> show;
    AnyTransition transition;
    State<bool> visible{false, "visible"};
    AnyView body() const {
        auto v = visible;
        *show = [v](bool on) { v.set(on); };
        return ZStack(Alignment::topLeading(),
                      {box(200, 100), If(*visible, box(100, 50).transition(transition))});
    }
};

struct TransitionFixture : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<std::function<void(bool)>> show = std::make_shared<std::function<void(bool)>>();
    std::shared_ptr<HostingView> view;

    void make(AnyTransition t) { view = host(Shown{{}, show, t}, {200, 100}); }
    void set(bool on, std::optional<Animation> animation) {
        withAnimation(animation, [&] { (*show)(on); });
        view->updateNow();
    }
    ui::View* inserted() { return view->subviews().size() > 1 ? view->subviews().back().get() : nullptr; }
};

TEST_F(TransitionFixture, PushFromTrailingComesInFadingFromTheEdgeAndLeavesTowardsTheOther) {
    make(AnyTransition::push(edgeTrailing));
    set(true, Animation::linear(1));
    auto* v = inserted();
    ASSERT_NE(v, nullptr);
    // First frame: one width towards the trailing edge, transparent.
    EXPECT_EQ(v->layer()->opacity(), 0);
    EXPECT_EQ(v->layer()->transform(), graphics::AffineTransform::translation(100, 0));
    clock.advance(500ms);
    EXPECT_NEAR(v->layer()->opacity(), 0.5, 1e-3);
    EXPECT_NEAR(v->layer()->transform().tx, 50, 0.1);
    clock.advance(600ms);
    // Last frame: in place.
    EXPECT_EQ(v->layer()->opacity(), 1);
    EXPECT_EQ(v->layer()->transform(), graphics::AffineTransform::identity());

    set(false, Animation::linear(1));
    ASSERT_EQ(inserted(), v);                                      // still drawn while it leaves
    EXPECT_EQ(view->hitTest({50, 25}), view->subviews()[0].get()); // but not hit
    clock.advance(500ms);
    EXPECT_NEAR(v->layer()->transform().tx, -50, 0.1); // towards the leading edge
    EXPECT_NEAR(v->layer()->opacity(), 0.5, 1e-3);
    clock.advance(600ms);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(inserted(), nullptr); // gone once its removal ended
}

TEST_F(TransitionFixture, WithoutAnAnimationViewsComeAndGoAtOnce) {
    make(AnyTransition::opacity());
    set(true, std::nullopt);
    ASSERT_NE(inserted(), nullptr);
    EXPECT_EQ(inserted()->layer()->opacity(), 1);
    set(false, std::nullopt);
    EXPECT_EQ(inserted(), nullptr);
}

// `.id(x).transition(t)`: a new identity is a new view, and it comes and goes with the
// transition written after the identity (a page that changes with its surface), in a container
// and as a single child alike.
struct Identified : View<Identified> {
    std::shared_ptr<std::function<void(int)>> change;
    bool inContainer = true;
    State<int> identity{0, "identity"};
    AnyView body() const {
        auto v = identity;
        *change = [v](int n) { v.set(n); };
        auto page = box(100, 50).id(IdentityValue(*identity)).transition(AnyTransition::opacity());
        if (!inContainer)
            return page.padding(0);
        return ZStack(Alignment::topLeading(), {box(200, 100), page});
    }
};

TEST(DeclarativeTransitions, AnIdentityChangedUnderItsTransitionSwapsThePagesWithIt) {
    for (const bool inContainer : {true, false}) {
        SCOPED_TRACE(inContainer ? "in a stack" : "a single child");
        core::ManualClock clock;
        core::ScopedDefaultClock scoped{clock};
        auto change = std::make_shared<std::function<void(int)>>();
        auto view = host(Identified{{}, change, inContainer}, {200, 100});
        std::size_t resting = 0;
        auto pages = [&] {
            std::size_t count = 0;
            std::function<void(ui::View&)> visit = [&](ui::View& v) {
                for (auto& sub : v.subviews()) {
                    if (sub->frame().size == graphics::Size{100, 50} && sub->layer()->opacity() > 0 &&
                        sub->layer()->opacity() < 1) {
                        ++count;
                    }
                    visit(*sub);
                }
            };
            visit(*view);
            return count;
        };
        resting = pages();
        EXPECT_EQ(resting, 0u);
        withAnimation(Animation::linear(1), [&] { (*change)(1); });
        view->updateNow();
        clock.advance(500ms);
        view->updateNow();
        // Halfway: the leaving page and the coming one both show, each half faded.
        EXPECT_EQ(pages(), 2u) << "the new identity swapped the pages at once";
        clock.advance(600ms);
        core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
        EXPECT_EQ(pages(), 0u);
        EXPECT_EQ(runningAnimationCount(), 0u);
    }
}

TEST(DeclarativeTransitions, CombinedAndAsymmetricTransitionsComposeTheirStates) {
    auto t = AnyTransition::asymmetric(AnyTransition::scale(0.5, UnitPoint::topLeading()),
                                       AnyTransition::move(edgeBottom))
                 .combined(AnyTransition::opacity())
                 .combined(AnyTransition::offset(3, 4));
    EXPECT_EQ(t.insertion.scale, 0.5);
    EXPECT_EQ(t.insertion.anchor, UnitPoint::topLeading());
    EXPECT_EQ(t.insertion.opacity, 0);
    EXPECT_EQ(t.insertion.offset, (Size{3, 4}));
    EXPECT_EQ(t.removal.scale, 1);
    EXPECT_EQ(t.removal.offsetFraction, (Size{0, 1}));
    EXPECT_EQ(AnyTransition::slide().insertion.offsetFraction, (Size{-1, 0}));
    EXPECT_EQ(AnyTransition::slide().removal.offsetFraction, (Size{1, 0}));
}

} // namespace
} // namespace platform::declarative::test
