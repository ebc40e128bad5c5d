// The feedback board's aurora on the manual clock in a real offscreen window: bands made and
// reused for the colours, the beat, and pausing whenever the view cannot be seen.

#include "OnboardingSupport.hpp"

#include "PelwarnProduct/Aurora/AuroraView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace pelwarn {
namespace {

namespace ui = platform::ui;
namespace graphics = platform::graphics;
namespace dc = platform::declarative;
using namespace std::chrono_literals;

// Five different colours, so a band's colour tells which entry of the list it was made from.
const graphics::Color kColors[] = {graphics::Color::sRGB(0.6, 0.3, 0.9), graphics::Color::sRGB(0.2, 0.5, 1),
                                   graphics::Color::sRGB(1, 0.4, 0.6), graphics::Color::sRGB(0.3, 0.8, 0.7),
                                   graphics::Color::sRGB(1, 0.8, 0.3)};

// The first n colours; n may be at most 5, as nothing stops the range from running past the array.
std::vector<graphics::Color> first(std::size_t n) {
    return {std::begin(kColors), std::begin(kColors) + n};
}

// Members are built in the order written and destroyed in reverse: the clock exists before it
// becomes the default and outlives the window and its views.
class AuroraBackgroundTest : public ::testing::Test {
protected:
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    // The fixed seed gives the same sequence of random numbers in each test, which the golden
    // picture needs.
    std::mt19937 generator{3};
    std::shared_ptr<ui::Window> window = ui::Window::make({0, 0, 160, 100}, ui::StyleMask::borderless);
    std::shared_ptr<ui::View> holder = std::make_shared<ui::View>(graphics::Rect{0, 0, 160, 100});

    AuroraBackgroundTest() { window->setContentView(holder); }
    // This body runs before any member is destroyed, so work still queued on the main executor
    // finds the clock and the generator alive.
    ~AuroraBackgroundTest() override {
        window->close();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // The services hold a plain pointer to the clock and the fixture itself, so a view must not
    // use them after the test ends. Each number drawn moves the shared generator on, so the order
    // in which views are made affects where their bands lie.
    AuroraServices services() {
        return {&clock, [this] { return std::uniform_real_distribution<double>(0, 1)(generator); }};
    }
    // The frame is set before the view joins the window, so it enters with its final size. With
    // shown false it is returned without a superview.
    std::shared_ptr<NSAuroraView> make(std::vector<graphics::Color> spots, double speed, bool shown = true) {
        auto view = std::make_shared<NSAuroraView>(std::move(spots), speed, services());
        view->setFrame({0, 0, 160, 100});
        if (shown)
            holder->addSubview(view);
        return view;
    }
    static std::vector<std::shared_ptr<ui::Layer>> bands(const NSAuroraView& view) {
        return view.containerLayer()->sublayers();
    }
    // An index past the last band throws from at(), and a sublayer that is no gradient gives null.
    static std::shared_ptr<ui::GradientLayer> band(const NSAuroraView& view, std::size_t i) {
        return std::dynamic_pointer_cast<ui::GradientLayer>(view.containerLayer()->sublayers().at(i));
    }
    // Moving the clock is only half of a step: what has come due on the main executor runs when
    // the queue is drained.
    void step(std::chrono::milliseconds ms) {
        clock.advance(ms);
        platform::core::MainExecutor::shared().runUntilIdle();
    }
};

// The timer depends on the speed and not on the colours: an empty view at speed 1 has one, while
// views with two bands at speed 0 or -2 have none and their container's time stands still.
TEST_F(AuroraBackgroundTest, NoColoursNoBandsAndAStillViewWithoutAPositiveSpeed) {
    auto empty = make({}, 1);
    EXPECT_TRUE(bands(*empty).empty());
    EXPECT_TRUE(empty->hasTimer());
    step(3000ms); // beats on an empty container change nothing
    EXPECT_TRUE(bands(*empty).empty());

    for (double speed : {0.0, -2.0}) {
        auto still = make(first(2), speed);
        const auto placed = band(*still, 0)->presentationPoints();
        EXPECT_FALSE(still->hasTimer()) << speed;
        EXPECT_EQ(still->containerLayer()->speed(), 0) << speed;
        step(5000ms);
        EXPECT_TRUE(band(*still, 0)->animationKeys().empty());
        EXPECT_EQ(band(*still, 0)->presentationPoints(), placed);
    }
}

// Bands are compared by pointer, so an equal but newly made layer would fail.
TEST_F(AuroraBackgroundTest, FewerColoursDropBandsFromTheEndAndMoreAddNewOnesKeepingTheFirst) {
    auto view = make(first(5), 1);
    const auto before = bands(*view);
    view->updateSpots(first(3));
    auto after = bands(*view);
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    // A reused band keeps its colour and place; only the new indices get the new colours.
    std::vector<graphics::Color> changed = {kColors[4], kColors[3], kColors[2], kColors[1]};
    // From three bands to four: indices 0 to 2 keep their layers, and only index 3 is made, from
    // changed[3], which is kColors[1]. Band 0 thus still shows kColors[0] although changed[0] is
    // kColors[4], while spots() reports the whole new list.
    view->updateSpots(changed);
    after = bands(*view);
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(band(*view, 0)->colors()[1], kColors[0]);
    EXPECT_EQ(band(*view, 3)->colors()[1], kColors[1]);
    EXPECT_EQ(band(*view, 3)->frame(), view->containerLayer()->bounds());
    EXPECT_EQ(view->spots(), changed);
}

TEST_F(AuroraBackgroundTest, TheWrapperPassesEqualColoursOnWithoutLayerWork) {
    AuroraRepresentable representable;
    representable.spots = {dc::Color(kColors[0]), dc::Color(kColors[1])};
    representable.speed = 4;
    representable.services = services();
    auto coordinator = representable.makeCoordinator();
    dc::EnvironmentValues environment;
    AuroraRepresentable::Context context{coordinator, environment, {}};
    auto view = representable.makeView(context);
    view->setFrame({0, 0, 160, 100});
    holder->addSubview(view);
    // The drawing version stands in for layer work: it must not move when the same colours and
    // speed are passed again.
    const auto version = view->containerLayer()->drawingVersion();
    representable.updateView(*view, context);
    EXPECT_EQ(view->containerLayer()->drawingVersion(), version);
    // The interval is one second divided by the speed: 1 / 4 = 0.25.
    EXPECT_EQ(view->timerInterval(), 0.25);

    // Speed 4 to 1 while shown: the beat goes from 0.25 s to 1 s at once.
    step(250ms);
    // One beat leaves two animations on a band.
    EXPECT_EQ(band(*view, 0)->animationKeys().size(), 2u);
    representable.speed = 1;
    representable.updateView(*view, context);
    EXPECT_EQ(view->timerInterval(), 1.0);
    // The first beat's animations are cleared so that an empty list after 999 ms proves that no
    // beat came. A timer still on the old interval would have fired after 250 ms.
    band(*view, 0)->removeAllAnimations();
    step(999ms);
    EXPECT_TRUE(band(*view, 0)->animationKeys().empty());
    step(1ms);
    const auto keys = band(*view, 0)->animationKeys();
    ASSERT_EQ(keys.size(), 2u);
    // std::get throws if the curve is not a spring, so this line checks the kind of curve too.
    const auto spring = std::get<ui::Spring>(band(*view, 0)->pointAnimation(keys[0])->curve);
    EXPECT_DOUBLE_EQ(spring.mass, 10);
    EXPECT_DOUBLE_EQ(spring.damping, 30);
}

TEST_F(AuroraBackgroundTest, LeavingTheWindowPausesAndComingBackCarriesOnFromTheFrozenTime) {
    auto view = make(first(2), 1);
    EXPECT_TRUE(view->hasTimer());
    step(1000ms); // the first beat
    // The springs must be under way here, or a view that failed to freeze could pass by having
    // nothing left to move.
    step(400ms);  // part way through its springs
    const auto atRemoval = band(*view, 0)->presentationPoints();
    view->removeFromSuperview();
    EXPECT_FALSE(view->hasTimer());
    EXPECT_EQ(view->containerLayer()->speed(), 0);
    EXPECT_DOUBLE_EQ(view->containerLayer()->contentsScale(), 2.0);
    EXPECT_DOUBLE_EQ(view->layer()->contentsScale(), 2.0);
    step(7000ms);
    EXPECT_EQ(band(*view, 0)->presentationPoints(), atRemoval);

    holder->addSubview(view);
    EXPECT_TRUE(view->hasTimer());
    EXPECT_EQ(view->containerLayer()->speed(), 1);
    // Read before the clock moves again, so a jump caused by the return itself would show here,
    // seven seconds of missed time included.
    const auto atReturn = band(*view, 0)->presentationPoints();
    EXPECT_NEAR(atReturn.start.y, atRemoval.start.y, 1e-9); // no jump
    EXPECT_NEAR(atReturn.end.y, atRemoval.end.y, 1e-9);
    step(100ms);
    const auto moved = band(*view, 0)->presentationPoints();
    EXPECT_LT(std::abs(moved.start.y - atRemoval.start.y), 0.2); // carries on smoothly
    EXPECT_NE(moved, atRemoval);
    // 100 + 899 = 999 ms since the return, and the next millisecond brings the beat, seen by its
    // new animation keys. Had the old beat gone on with its remaining 600 ms, it would have come
    // at 600 and 1600 ms, and the keys would not change here.
    step(899ms); // the beat starts again one interval after the return
    const auto keys = band(*view, 0)->animationKeys();
    step(1ms);
    EXPECT_NE(band(*view, 0)->animationKeys(), keys);
}

// The parent is hidden, not the view, and the timer is checked with no step between, so the pause
// must happen within setHidden itself.
TEST_F(AuroraBackgroundTest, AHiddenAncestorPausesAndShowingItResumes) {
    auto view = make(first(1), 2);
    EXPECT_TRUE(view->hasTimer());
    holder->setHidden(true);
    EXPECT_FALSE(view->hasTimer());
    EXPECT_EQ(view->containerLayer()->speed(), 0);
    // Six intervals at speed 2, and no beat in any of them.
    step(3000ms);
    EXPECT_TRUE(band(*view, 0)->animationKeys().empty());
    holder->setHidden(false);
    EXPECT_TRUE(view->hasTimer());
    EXPECT_EQ(view->containerLayer()->speed(), 1);
    // One full interval after the showing, 1 / 2 = 0.5 s, brings the first beat.
    step(500ms);
    EXPECT_EQ(band(*view, 0)->animationKeys().size(), 2u);
}

// The beat at 1000 ms starts the springs and the picture is taken 500 ms into them, before the
// next beat at 2000 ms. Another seed, or one more random number drawn earlier, would give a
// different picture.
TEST_F(AuroraBackgroundTest, BandsFrozenAtAFixedSeedLookTheSame) {
    auto view = make(first(3), 1);
    step(1000ms);
    step(500ms);
    view->removeFromSuperview(); // frozen mid-spring
    auto image = ui::Renderer::renderToImage(*view, 1, graphics::Color::white());
    test::expectMatchesGolden(image, "aurora-frozen");
}

} // namespace
} // namespace pelwarn
