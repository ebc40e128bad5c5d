// The main window's aurora on the manual clock, in a real offscreen window.

#include "Marivolt/PlaybackControls/AuroraView.hpp"
#include "Marivolt/PlaybackControls/tests/Golden.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

namespace marivolt {
namespace {

namespace ui = platform::ui;
namespace graphics = platform::graphics;
namespace dc = platform::declarative;
using namespace std::chrono_literals;

const graphics::Color kPink = graphics::Color::sRGB(1, 0.36, 0.6);
const graphics::Color kTeal = graphics::Color::sRGB(0.24, 0.84, 0.79);
const graphics::Color kBlue = graphics::Color::sRGB(0.23, 0.44, 0.88);

// Tests drive the beats by hand: services() hands the view the manual clock and a seeded
// generator, show() puts the view in a window, and step() moves time on and runs the work this
// queued. A view has a timer only while it is in a window, so a test that skips show() sees the
// bands at their starting places.
class AuroraViewTest : public ::testing::Test {
protected:
    platform::core::ManualClock clock;
    // Must stay below clock: members are built in order and destroyed in reverse, so the override
    // ends before the clock it refers to goes away.
    platform::core::ScopedDefaultClock scoped{clock};
    // GoogleTest builds a new fixture for each test, so each one starts from the same seed.
    std::mt19937 generator{7};

    AuroraServices services() {
        // The closure draws from the fixture's generator through this, and the clock goes in by
        // address, so a view made here must not beat once the fixture is gone. Views made in one
        // test share the sequence, so the order of creation decides which numbers each gets.
        return {&clock, [this] { return std::uniform_real_distribution<double>(0, 1)(generator); }};
    }
    std::shared_ptr<NSAuroraView> make(std::vector<graphics::Color> spots, double speed) {
        auto view = std::make_shared<NSAuroraView>(std::move(spots), speed, services());
        // The two sides differ, so a band that was turned without swapping its width and height
        // would fail the frame checks.
        view->setFrame({0, 0, 120, 80});
        return view;
    }
    std::shared_ptr<ui::Window> show(const std::shared_ptr<NSAuroraView>& view) {
        auto window = ui::Window::make({0, 0, 120, 80});
        window->setContentView(view);
        return window;
    }
    // Keeps the order of the container's sublayers, so index i is the band of colour i. The
    // returned pointers share ownership: a replaced band stays alive while a test holds it, and a
    // new one can't turn up at the same address.
    static std::vector<std::shared_ptr<ui::GradientLayer>> bands(const NSAuroraView& view) {
        std::vector<std::shared_ptr<ui::GradientLayer>> out;
        for (const auto& layer : view.containerLayer()->sublayers())
            if (auto band = std::dynamic_pointer_cast<ui::GradientLayer>(layer))
                out.push_back(band);
        return out;
    }
    void step(std::chrono::milliseconds ms) {
        clock.advance(ms);
        // Advancing the clock alone isn't enough: work posted to the main executor has to run
        // before the test looks at the bands.
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // Runs while the clock and the generator still exist, so queued work that refers to them can
    // finish.
    void TearDown() override { platform::core::MainExecutor::shared().runUntilIdle(); }
};

TEST_F(AuroraViewTest, ThreeColoursGiveThreeBandsInOrderWithTransparentEnds) {
    auto view = make({kPink, kTeal, kBlue}, 1);
    ASSERT_EQ(view->layer()->sublayers().size(), 1u);
    EXPECT_EQ(view->layer()->sublayers().front(), view->containerLayer());
    auto all = bands(*view);
    ASSERT_EQ(all.size(), 3u);
    const graphics::Color expected[] = {kPink, kTeal, kBlue};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& colors = all[i]->colors();
        // Each band has three stops: its colour faded out, the full colour, and its colour faded
        // out again.
        ASSERT_EQ(colors.size(), 3u);
        EXPECT_EQ(colors[1], expected[i]);
        EXPECT_EQ(colors[0].alpha, 0);
        EXPECT_EQ(colors[2].alpha, 0);
        // The transparent stop keeps the colour's own red instead of dropping to black, so the
        // fade changes the alpha and not the tint.
        EXPECT_EQ(colors[0].red, expected[i].red);
        EXPECT_EQ(all[i]->startPoint().x, 0);
        // The start is a random fraction and the end lies one unit further on, so their difference
        // can carry a rounding error.
        EXPECT_NEAR(all[i]->endPoint().y - all[i]->startPoint().y, 1, 1e-12);
        // The rectangle below is the band before the turn. The container's centre is (60, 40) and
        // the band is 80 wide and 120 high, so its origin is (60 - 40, 40 - 60) = (20, -20).
        EXPECT_EQ(all[i]->transform(), graphics::AffineTransform::rotation(1.5707963267948966));
        // Turned a quarter about its centre, the band covers the 120 x 80 container exactly.
        EXPECT_EQ(all[i]->frame(), graphics::Rect(20, -20, 80, 120));
    }
    // A band made after a colour change starts covering the container.
    view->updateSpots({kBlue});
    EXPECT_EQ(bands(*view).front()->frame(), graphics::Rect(20, -20, 80, 120));
    // A resize keeps every band covering the container (a wide header, as behind a profile).
    view->setFrame({0, 0, 600, 150});
    // The same sum for 600 x 150: the centre is (300, 75) and the swapped size 150 x 600, which
    // gives (300 - 75, 75 - 300) = (225, -225).
    EXPECT_EQ(bands(*view).front()->frame(), graphics::Rect(225, -225, 150, 600));
}

TEST_F(AuroraViewTest, BandsPaintAcrossTheWholeWidthOfAWideView) {
    // One opaque band at the middle of its range: a wide view is tinted at its leading and
    // trailing quarters too, not only in a square in its middle.
    generator.seed(3);
    auto view = make({kBlue}, 1);
    view->setFrame({0, 0, 400, 60});
    // The view is in no window, so no beat can move the bands off these fixed points before the
    // picture is taken.
    for (const auto& band : bands(*view)) {
        band->setStartPoint({0, 0});
        band->setEndPoint({0, 1});
    }
    auto image = ui::Renderer::renderToImage(*view, 1, graphics::Color::white());
    // The backdrop is white, where red and green read 255. The blue band has little red and a
    // middling green, so a visible tint pulls at least one of them below 235. Its blue component
    // is high and would tell less.
    const auto tinted = [&](int x) {
        const auto p = image.pixel(x, 30);
        return p.r < 235 || p.g < 235;
    };
    // A 60-point square in the middle would cover x = 170 to 230 only, so the checks at 100 and
    // 300 are the ones that tell a full-width band from a square one.
    EXPECT_TRUE(tinted(100));
    EXPECT_TRUE(tinted(200));
    EXPECT_TRUE(tinted(300));
}

TEST_F(AuroraViewTest, SpeedTwoBeatsEveryHalfSecondWithTheScaledSpring) {
    auto view = make({kPink, kTeal}, 2);
    auto window = show(view);
    // The interval is one second divided by the speed: 1 / 2 = 0.5.
    EXPECT_EQ(view->timerInterval(), 0.5);
    // One millisecond short of the first beat, so nothing may be animating yet; the next step
    // lands exactly on it.
    step(499ms);
    for (const auto& band : bands(*view))
        EXPECT_TRUE(band->animationKeys().empty());
    step(1ms);
    std::vector<std::string> firstKeys;
    for (const auto& band : bands(*view)) {
        auto keys = band->animationKeys();
        ASSERT_EQ(keys.size(), 2u);
        // rfind with position 0 can match only at the very beginning, which makes this a prefix
        // test. The end point's animation is listed before the start point's.
        EXPECT_EQ(keys[0].rfind("end-", 0), 0u);
        EXPECT_EQ(keys[1].rfind("start-", 0), 0u);
        for (const auto& key : keys) {
            auto animation = band->pointAnimation(key);
            ASSERT_TRUE(animation);
            // std::get throws if the curve holds another kind, so a beat that isn't a spring fails
            // here too.
            const auto& spring = std::get<ui::Spring>(animation->curve);
            EXPECT_DOUBLE_EQ(spring.mass, 5);
            EXPECT_DOUBLE_EQ(spring.damping, 15);
            // One animation lasts exactly one beat, so the next one takes over as it ends.
            EXPECT_DOUBLE_EQ(animation->duration, 0.5);
            // The model points never move, so a finished animation has to stay in place and hold
            // its last value. Otherwise the band would jump back to where it was made.
            EXPECT_FALSE(animation->removedOnCompletion);
            EXPECT_EQ(animation->fillMode, ui::PointAnimation::FillMode::forwards);
        }
        firstKeys.insert(firstKeys.end(), keys.begin(), keys.end());
    }
    step(500ms);
    for (const auto& band : bands(*view)) {
        auto keys = band->animationKeys();
        ASSERT_EQ(keys.size(), 2u); // the last beat's pair only
        // Finished animations aren't removed by themselves, so the beat has to drop the old pair.
        // The keys also differ from beat to beat, which is how the new pair is told from the
        // first.
        for (const auto& key : keys)
            EXPECT_EQ(std::find(firstKeys.begin(), firstKeys.end(), key), firstKeys.end());
    }
}

TEST_F(AuroraViewTest, ABeatSpringsFromWhatIsShownAndLeavesTheModelPointsAlone) {
    auto view = make({kPink}, 1);
    auto window = show(view);
    auto band = bands(*view).front();
    const auto model = std::make_pair(band->startPoint(), band->endPoint());
    step(1000ms);
    // Time is now 1999 ms: the first beat came at 1000 and the second is due at 2000.
    step(999ms); // the first spring just before its end (cut off there, not at its target)
    // Has to be read before the next step, because the second beat replaces the animations that
    // these points come from.
    const auto shown = band->presentationPoints();
    step(1ms); // the second beat starts from what is shown
    for (const auto& key : band->animationKeys()) {
        auto animation = *band->pointAnimation(key);
        const auto from = animation.keyPath == "startPoint" ? shown.start : shown.end;
        // The tolerance covers what the spring still moves in the millisecond between the reading
        // and the beat.
        EXPECT_NEAR(animation.from->y, from.y, 0.01) << key;
    }
    EXPECT_EQ(std::make_pair(band->startPoint(), band->endPoint()), model);
}

TEST_F(AuroraViewTest, RandomPlacesStayInRangeOneUnitApartOverManyBeats) {
    // The process's own generator.
    auto view = std::make_shared<NSAuroraView>(std::vector{kPink, kTeal, kBlue}, 10, AuroraServices{&clock, {}});
    auto window = show(view);
    // Speed 10 gives an interval of 0.1 s, so each step is one beat: 200 beats of three bands
    // check 600 pairs.
    for (int beat = 0; beat < 200; ++beat) {
        step(100ms);
        for (const auto& band : bands(*view)) {
            // NAN marks a point not seen yet. Comparisons with it are false, so a band missing
            // either animation fails the range checks below.
            double start = NAN, end = NAN;
            for (const auto& key : band->animationKeys()) {
                auto animation = *band->pointAnimation(key);
                EXPECT_EQ(animation.to.x, 0);
                (animation.keyPath == "startPoint" ? start : end) = animation.to.y;
            }
            // The end is the start plus one, so its range is the start's moved up by one: a start
            // of -0.5 goes with an end of 0.5, and 0.5 with 1.5.
            ASSERT_GE(start, -0.5);
            ASSERT_LE(start, 0.5);
            ASSERT_GE(end, 0.5);
            ASSERT_LE(end, 1.5);
            ASSERT_NEAR(end - start, 1, 1e-12);
        }
    }
}

TEST_F(AuroraViewTest, TheCoordinatorComparesColoursAndSpeedsBeforeTouchingTheView) {
    AuroraRepresentable representable;
    representable.spots = {dc::Color(kPink), dc::Color(kTeal)};
    representable.speed = 1;
    representable.services = services();
    AuroraCoordinator coordinator = representable.makeCoordinator();
    dc::EnvironmentValues environment;
    AuroraRepresentable::Context context{coordinator, environment, {}};
    auto view = representable.makeView(context);
    ASSERT_EQ(coordinator.view, view);
    auto window = show(view);
    // Holding the old bands keeps them alive, so the pointer comparisons below can't be fooled by
    // a reused address.
    const auto before = bands(*view);
    // Rises by one for each new timer, which shows a restart even when the interval stays the
    // same.
    const auto generation = view->timerGeneration();

    representable.updateView(*view, context); // the same values again
    EXPECT_EQ(bands(*view), before);
    EXPECT_EQ(view->timerGeneration(), generation);

    representable.spots[1] = dc::Color(kBlue); // one colour changed: every band is new
    representable.updateView(*view, context);
    auto after = bands(*view);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    EXPECT_EQ(after[1]->colors()[1], kBlue);

    representable.speed = 4; // a new speed: a new timer at once
    representable.updateView(*view, context);
    // Only one more than at the beginning, so the colour change above replaced the bands without
    // restarting the timer.
    EXPECT_EQ(view->timerGeneration(), generation + 1);
    EXPECT_EQ(view->timerInterval(), 0.25);

    // 0 or less is stored, but the view keeps its rhythm.
    for (double speed : {0.0, -1.0}) {
        representable.speed = speed;
        representable.updateView(*view, context);
        // The coordinator remembers the value as given while the view keeps the last positive
        // speed, so the two differ from here on.
        EXPECT_EQ(coordinator.speed, speed);
        EXPECT_EQ(view->speed(), 4);
        EXPECT_EQ(view->timerInterval(), 0.25);
        EXPECT_EQ(view->timerGeneration(), generation + 1);
    }
    // Leaves no animation behind, so the pairs counted after the step can come only from a new
    // beat.
    for (auto& band : bands(*view))
        band->removeAllAnimations();
    step(250ms);
    for (const auto& band : bands(*view))
        EXPECT_EQ(band->animationKeys().size(), 2u); // still beating every 0.25 s
}

TEST_F(AuroraViewTest, AViewThatNeverHadAPositiveSpeedHasNoTimer) {
    auto view = make({kPink}, 0);
    auto window = show(view);
    // The view is in a window here, so it is the speed of 0 that keeps the timer from being made.
    EXPECT_FALSE(view->timerInterval());
    EXPECT_FALSE(view->isTimerScheduled());
    step(5000ms);
    EXPECT_TRUE(bands(*view).front()->animationKeys().empty());
}

TEST_F(AuroraViewTest, NoWakeUpOutsideAWindowAndNoneAfterTheViewIsGone) {
    // Later counts are compared with this one rather than with 0, since other timers may already
    // be pending on the clock.
    const auto idle = clock.pendingTimerCount();
    auto view = make({kPink}, 1);
    // Outside a window the layers use a scale of 2; in a window they take the screen's, and they
    // go back to 2 on leaving.
    EXPECT_DOUBLE_EQ(view->layer()->contentsScale(), 2.0);
    EXPECT_DOUBLE_EQ(view->containerLayer()->contentsScale(), 2.0);
    EXPECT_EQ(clock.pendingTimerCount(), idle); // not shown: no timer
    step(3000ms);
    EXPECT_TRUE(bands(*view).front()->animationKeys().empty());

    auto window = show(view);
    EXPECT_TRUE(view->isTimerScheduled());
    const double scale = window->screen() ? window->screen()->backingScaleFactor() : 1.0;
    EXPECT_DOUBLE_EQ(view->containerLayer()->contentsScale(), scale);
    EXPECT_DOUBLE_EQ(bands(*view).front()->contentsScale(), scale);
    step(1000ms);
    EXPECT_EQ(bands(*view).front()->animationKeys().size(), 2u);

    view->removeFromSuperview();
    window->setContentView(std::make_shared<ui::View>());
    EXPECT_FALSE(view->isTimerScheduled());
    EXPECT_DOUBLE_EQ(view->containerLayer()->contentsScale(), 2.0);
    // The last beat's animations stay on the band after they end, so they are cleared first;
    // otherwise the empty check below couldn't tell old from new.
    bands(*view).front()->removeAllAnimations();
    step(3000ms);
    EXPECT_TRUE(bands(*view).front()->animationKeys().empty());

    // Back in a window it beats again; released, its timer goes with it.
    window->setContentView(view);
    EXPECT_TRUE(view->isTimerScheduled());
    // Out and straight back in without a step between, so a timer left over from the stay before
    // would show up in the final count.
    window->setContentView(std::make_shared<ui::View>());
    window->setContentView(view);
    // The window's content view and the local pointer both have to let go before this can expire,
    // so a timer that kept the view alive would be caught.
    std::weak_ptr<NSAuroraView> weak = view;
    window->setContentView(std::make_shared<ui::View>());
    view.reset();
    step(10ms);
    EXPECT_TRUE(weak.expired());
    step(3000ms);
    EXPECT_LE(clock.pendingTimerCount(), idle + 0); // no repeating timer left behind
}

TEST_F(AuroraViewTest, ThreeSeededBandsLookTheSameInLightAndDark) {
    struct Case {
        const char* name;
        std::vector<graphics::Color> colors;
        graphics::Color background;
    };
    const Case cases[] = {
        {"aurora-light", {graphics::Color::sRGB(0.23, 0.44, 0.88), graphics::Color::sRGB(0.12, 0.65, 0.63),
                          graphics::Color::sRGB(0.88, 0.28, 0.5)}, graphics::Color::white()},
        {"aurora-dark", {graphics::Color::sRGB(1, 0.36, 0.6), graphics::Color::sRGB(1, 0.54, 0.45),
                         graphics::Color::sRGB(0.24, 0.84, 0.79)}, graphics::Color::sRGB(0.08, 0.08, 0.09)},
    };
    for (const auto& c : cases) {
        // Seeding again for each case gives both pictures the same band places, so they differ
        // only in colours and background. With no window there is no beat to move them.
        generator.seed(11);
        auto view = make(c.colors, 1);
        auto image = ui::Renderer::renderToImage(*view, 1, c.background);
        testing::expectMatchesGolden(image, c.name);
    }
}

} // namespace
} // namespace marivolt
