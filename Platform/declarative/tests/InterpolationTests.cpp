// Interpolation beyond frames and effects, on the manual clock: colours, corner radii, the
// animatable data of views and of view modifiers, and modifier transitions.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/Renderer.hpp"

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;

/// A view whose look is chosen by a state toggled from the test.
struct Toggled : View<Toggled> {
    std::shared_ptr<std::function<void(bool)>> set;
    std::function<AnyView(bool)> make;
    State<bool> on{false, "on"};
    AnyView body() const {
        auto o = on;
        *set = [o](bool v) { o.set(v); };
        return make(*on);
    }
};

struct Fixture : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<std::function<void(bool)>> set = std::make_shared<std::function<void(bool)>>();
    std::shared_ptr<HostingView> view;

    void make(std::function<AnyView(bool)> content, Size size = {100, 100}) {
        view = host(Toggled{{}, set, std::move(content)}, size);
    }
    void toggle(bool on, std::optional<Animation> animation = Animation::linear(1)) {
        withAnimation(animation, [&] { (*set)(on); });
        view->updateNow();
    }
    void at(std::chrono::milliseconds t) {
        clock.advance(t);
        view->updateNow();
    }
};

TEST_F(Fixture, ColoursMoveThroughPremultipliedComponents) {
    make([](bool on) { return AnyView(on ? Color::sRGB(0, 0, 1) : Color::clear()); });
    auto& drawn = *view->subviews().at(0);
    toggle(true);
    EXPECT_EQ(drawn.layer()->backgroundColor(), graphics::Color::clear()); // the first frame
    at(500ms);
    auto mid = drawn.layer()->backgroundColor();
    EXPECT_NEAR(mid.alpha, 0.5, 1e-3);
    EXPECT_NEAR(mid.blue, 1, 1e-3); // a fade from clear is blue throughout, never darker
    EXPECT_NEAR(mid.red, 0, 1e-9);
    at(600ms);
    EXPECT_EQ(drawn.layer()->backgroundColor(), graphics::Color::sRGB(0, 0, 1));
    toggle(false, std::nullopt); // without an animation: at once
    EXPECT_EQ(drawn.layer()->backgroundColor(), graphics::Color::clear());
    EXPECT_EQ(runningAnimationCount(), 0u);
}

TEST_F(Fixture, CornerRadiiAndFillColoursOfShapesAnimate) {
    make([](bool on) {
        return AnyView(RoundedRectangle(on ? 24 : 4).fill(on ? Color::sRGB(1, 0, 0) : Color::sRGB(0, 0, 1)));
    });
    auto alphaAt = [&](int x, int y) { return ui::Renderer::renderToImage(*view, 1).pixel(x, y).a; };
    auto redAt = [&](int x, int y) { return ui::Renderer::renderToImage(*view, 1).pixel(x, y).r; };
    EXPECT_EQ(alphaAt(3, 3), 255); // radius 4: the corner pixel is inside
    toggle(true);
    at(500ms); // radius 14: (3, 3) is outside the corner, (6, 6) inside
    EXPECT_LT(alphaAt(3, 3), 20);
    EXPECT_EQ(alphaAt(6, 6), 255);
    EXPECT_NEAR(redAt(50, 50), 128, 2);
    at(600ms); // radius 24: (6, 6) is outside too
    EXPECT_LT(alphaAt(6, 6), 20);
    EXPECT_EQ(redAt(50, 50), 255);
}

/// A view whose animatable data is its width; it records the widths its body ran with.
struct Bar : View<Bar> {
    double animatableData = 0;
    std::string label;
    std::shared_ptr<std::vector<std::pair<double, std::string>>> seen;
    AnyView body() const {
        seen->push_back({animatableData, label});
        return box(animatableData, 10)
            .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    }
    bool operator==(const Bar&) const = default;
};

TEST_F(Fixture, AnimatableDataOfAViewIsInterpolatedAndItsOtherFieldsChangeAtOnce) {
    auto seen = std::make_shared<std::vector<std::pair<double, std::string>>>();
    make([seen](bool on) { return AnyView(Bar{{}, on ? 110.0 : 10.0, on ? "on" : "off", seen}); }, {200, 10});
    toggle(true);
    EXPECT_EQ(seen->back(), (std::pair<double, std::string>{10, "on"})); // the label at once
    at(500ms);
    EXPECT_NEAR(seen->back().first, 60, 1);
    EXPECT_NEAR(view->subviews().at(0)->frame().size.width, seen->back().first, 1e-9);
    at(600ms);
    EXPECT_EQ(seen->back().first, 110);
    auto evaluations = seen->size();
    at(500ms); // at rest: nothing runs
    EXPECT_EQ(seen->size(), evaluations);
}

/// A modifier whose animatable data is a font size; the weight is not animatable.
struct SizedFont {
    double size = 13;
    int weight = 400;
    std::shared_ptr<std::vector<std::pair<double, int>>> seen;
    double animatableData() const { return size; }
    void setAnimatableData(double value) { size = value; }
    AnyView body(AnyView content) const {
        seen->push_back({size, weight});
        return content.font(Font::system(size, weight));
    }
    bool operator==(const SizedFont&) const = default;
};

TEST_F(Fixture, AnimatableModifierDrawsTheIntermediateSizes) {
    auto seen = std::make_shared<std::vector<std::pair<double, int>>>();
    make([seen](bool on) {
        return AnyView(Text("Now playing").modifier(SizedFont{on ? 20.0 : 13.0, on ? 700 : 400, seen}));
    });
    toggle(true);
    at(500ms);
    EXPECT_NEAR(seen->back().first, 16.5, 0.1);
    EXPECT_EQ(seen->back().second, 700); // the weight switched at once
    at(600ms);
    EXPECT_EQ(seen->back().first, 20);
    toggle(false, std::nullopt); // not animated: straight to the new size
    EXPECT_EQ(seen->back().first, 13);
    EXPECT_EQ(runningAnimationCount(), 0u);
}

/// Fades its content by its animatable data.
struct Fade {
    double animatableData = 1;
    AnyView body(AnyView content) const { return content.opacity(animatableData); }
    bool operator==(const Fade&) const = default;
};

/// Pads its content by its animatable data.
struct Inset {
    double animatableData = 0;
    AnyView body(AnyView content) const { return content.padding(animatableData); }
    bool operator==(const Inset&) const = default;
};

TEST_F(Fixture, ModifierTransitionRunsFromActiveToIdentityAndBack) {
    make(
        [](bool on) {
            return AnyView(
                ZStack(Alignment::topLeading(),
                       {If(on, box(20, 20).transition(AnyTransition::modifier(Fade{0}, Fade{1})))}));
        },
        {200, 200});
    toggle(true);
    ASSERT_EQ(view->subviews().size(), 1u);
    auto group = view->subviews().at(0);
    auto fade = [&] { return group->subviews().at(0)->layer()->opacity(); };
    EXPECT_EQ(fade(), 0); // the first frame: the active modifier
    at(500ms);
    EXPECT_NEAR(fade(), 0.5, 1e-3);
    at(600ms);
    EXPECT_EQ(fade(), 1);

    toggle(false);
    ASSERT_EQ(view->subviews().size(), 1u);         // drawn while it leaves
    EXPECT_EQ(view->hitTest({10, 10}), view.get()); // not hit while it leaves
    at(250ms);
    EXPECT_NEAR(fade(), 0.75, 1e-3);
    at(900ms);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(view->subviews().empty()); // gone once its removal ended

    // Without an animation it comes at rest and goes at once.
    toggle(true, std::nullopt);
    EXPECT_EQ(view->subviews().at(0)->subviews().at(0)->layer()->opacity(), 1);
    toggle(false, std::nullopt);
    EXPECT_TRUE(view->subviews().empty());
}

TEST_F(Fixture, ModifierTransitionsMeasureTheContentAtEachStep) {
    // A padding that shrinks while the view comes in: the layout follows every step.
    make(
        [](bool on) {
            return AnyView(ZStack(Alignment::topLeading(),
                                  {If(on, box(20, 20).transition(AnyTransition::modifier(Inset{40}, Inset{0})
                                                                     .combined(AnyTransition::opacity())))}));
        },
        {200, 200});
    toggle(true);
    auto group = view->subviews().at(0);
    EXPECT_EQ(group->frame().size, (Size{100, 100}));
    EXPECT_EQ(group->layer()->opacity(), 0); // the combined opacity starts too
    for (int step = 1; step <= 4; ++step) {
        at(100ms);
        double inset = 40 * (1 - 0.1 * step);
        EXPECT_NEAR(group->subviews().at(0)->frame().origin.x, inset, 0.5) << step;
        EXPECT_NEAR(group->frame().size.width, 20 + 2 * inset, 1) << step;
    }
}

} // namespace
} // namespace platform::declarative::test
