/*
 * Measures laid-out text widths to check how a font change animates: the size passes through the
 * values in between, while the weight switches at once. The title view hands out a setter for its
 * own state, the fixture calls it inside a one-second linear animation, and a manual clock
 * supplies the time. After each change or clock step the hosting view has to be updated before a
 * width is read.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/MenuBar/AnimatableSystemFont.hpp"
#include "Platform/core/Clock.hpp"

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

namespace declarative = platform::declarative;
using namespace std::chrono_literals;

// A title whose font is chosen by a state the test toggles.
struct Title : declarative::View<Title> {
    // Filled by body, so it is an empty function until the first update; make has to run before
    // toggle.
    std::shared_ptr<std::function<void(bool)>> set;
    int largeWeight = 400;
    declarative::State<bool> large{false, "large"};
    declarative::AnyView body() const {
        auto state = large;
        *set = [state](bool value) { state.set(value); };
        return animatableSystemFont(declarative::AnyView(declarative::Text("Now playing")).fixedSize(),
                                    *large ? 20.0 : 13.0, *large ? largeWeight : 400);
    }
    bool operator==(const Title& other) const { return largeWeight == other.largeWeight; }
};

struct AnimatableSystemFontTest : ::testing::Test {
    // The application has to exist before make creates a view, which is why view starts out null.
    AnimatableSystemFontTest() { agentTestApplication(); }
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<std::function<void(bool)>> set = std::make_shared<std::function<void(bool)>>();
    std::shared_ptr<declarative::HostingView> view;

    void make(int largeWeight) {
        view = std::make_shared<declarative::HostingView>(declarative::AnyView(Title{{}, set, largeWeight}));
        view->setFrame({0, 0, 300, 60});
        view->updateNow();
    }
    // Searches the subviews at all depths and leaves out the hosting view itself, whose fixed
    // width of 300 would hide the text's width.
    double width() const {
        double widest = 0;
        std::function<void(const platform::ui::View&)> walk = [&](const platform::ui::View& v) {
            for (const auto& child : v.subviews()) {
                widest = std::max(widest, child->frame().size.width);
                walk(*child);
            }
        };
        walk(*view);
        return widest;
    }
    void toggle(bool on) {
        declarative::withAnimation(declarative::Animation::linear(1), [&] { (*set)(on); });
        view->updateNow();
    }
    void at(std::chrono::milliseconds t) {
        clock.advance(t);
        view->updateNow();
    }
};

TEST_F(AnimatableSystemFontTest, TheSizeMovesThroughTheIntermediateSizes) {
    make(400);
    const double small = width();
    toggle(true);
    at(500ms);
    const double middle = width();
    // Brings the total to 1100 ms, past the end of the animation. The earlier reading at 500 ms
    // was at 13 + 7 / 2 = 16.5.
    at(600ms);
    const double large = width();
    EXPECT_GT(small, 0);
    EXPECT_NEAR(large / small, 20.0 / 13.0, 0.08);
    EXPECT_NEAR(middle / small, 16.5 / 13.0, 0.08) << "drawn at the size halfway";
}

TEST_F(AnimatableSystemFontTest, AWeightChangeShowsAtOnce) {
    make(400);
    toggle(true);
    at(1100ms);
    const double regular = width();
    // Builds a new view whose state is false again, so the second run also starts from the small
    // size.
    make(800);
    toggle(true);
    at(1100ms);
    const double heavy = width();
    toggle(false);
    at(100ms); // the size has moved a tenth of the way back, the weight is regular already
    const double early = width();
    EXPECT_GT(heavy, regular + 2);
    // A tenth of the way back from 20 to 13 is 20 - 0.7 = 19.3. Comparing with the regular width
    // shows that the heavy weight is already gone.
    EXPECT_NEAR(early, regular * 19.3 / 20, 3);
}

} // namespace
} // namespace marivolt::wallpaper::testing
