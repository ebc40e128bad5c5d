// The indeterminate spinner: its size by control size, its steps on the manual clock while it can
// be seen, and no display link held while it is out of a window or under a hidden ancestor.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/ProgressView.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Window.hpp"

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;

// Finds the spinner inside a hosted view tree and checks its size, its stepping and its colours.
// The fixture puts a manual clock in place of the default one, so a spinner moves only when a test
// advances time, and notes how many animations the shared display link already runs. The search is
// depth first, starts with the view itself and gives null when there is no spinner; the pointer it
// returns is borrowed from the tree, which must outlive it.
SpinnerView* findSpinner(ui::View& view) {
    if (auto* spinner = dynamic_cast<SpinnerView*>(&view))
        return spinner;
    for (auto& child : view.subviews())
        if (auto* found = findSpinner(*child))
            return found;
    return nullptr;
}

struct ProgressViewFixture : ::testing::Test {
    core::ManualClock clock;
    // Declared after the clock it refers to, so it is destroyed first and the default never points
    // at a dead clock.
    core::ScopedDefaultClock scoped{clock};
    // The link is shared, so the tests compare with this count rather than with zero.
    int linkBefore = ui::DisplayLink::shared().runningAnimations();
};

TEST_F(ProgressViewFixture, EachControlSizeHasItsSide) {
    const std::pair<ControlSize, double> cases[] = {
        {ControlSize::mini, 12}, {ControlSize::small, 16}, {ControlSize::regular, 20}, {ControlSize::large, 32}};
    for (auto [size, side] : cases) {
        auto view = host(AnyView(ProgressView(size)).fixedSize(), {100, 100});
        auto* spinner = findSpinner(*view);
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->frame().size, (Size{side, side})) << int(size);
    }
}

TEST_F(ProgressViewFixture, StepsTwelveTimesASecondOnlyWhileItCanBeSeen) {
    auto window = ui::Window::make(Rect(0, 0, 60, 60), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(AnyView(ProgressView(ControlSize::small)));
    hosting->setFrame(Rect(0, 0, 60, 60));
    hosting->updateNow();
    auto* spinner = findSpinner(*hosting);
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isAnimating()); // not in a window yet
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), linkBefore);

    window->setContentView(hosting);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), linkBefore + 1);
    const int first = spinner->leadTick();
    const auto before = ui::Renderer::renderToImage(*hosting, kScale);
    // 1000 / 12 is 83 in whole numbers, just short of a twelfth of a second (83.33 ms); the extra
    // millisecond crosses it, so 84 ms gives one step.
    clock.advance(std::chrono::milliseconds(1000 / 12 + 1));
    EXPECT_EQ(spinner->leadTick(), (first + 1) % SpinnerView::kTicks);
    // Drawn anew by the link's tick alone, without being asked from outside.
    const auto after = ui::Renderer::renderToImage(*hosting, kScale);
    EXPECT_FALSE(before == after); // the bright tick moved on
    // Adds 916 ms to the 84 already passed: exactly 1000 in all.
    clock.advance(std::chrono::milliseconds(1000 - 1000 / 12 - 1));
    EXPECT_EQ(spinner->leadTick(), first); // once round in a second
    EXPECT_TRUE(before == ui::Renderer::renderToImage(*hosting, kScale));

    // Hides the ancestor, not the spinner itself, which has to notice through its parent.
    hosting->setHidden(true);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), linkBefore);
    hosting->setHidden(false);
    EXPECT_TRUE(spinner->isAnimating());

    // The local shared pointer still holds the hosting view, so the spinner can be asked after the
    // window lets go.
    window->setContentView(nullptr);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), linkBefore);
}

TEST_F(ProgressViewFixture, ThePictureFollowsTheColourScheme) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        auto content = AnyView(ProgressView(ControlSize::large))
                           .padding(4)
                           .background(Color::system(ui::SystemColor::windowBackground))
                           .environment<ColorSchemeKey>(scheme);
        // The 32-point spinner with 4 points of padding on each side fills the 40-point picture.
        expectMatchesGolden(render(content, {40, 40}),
                            scheme == ColorScheme::dark ? "progress-large-dark" : "progress-large-light");
    }
}

} // namespace
} // namespace platform::declarative::test
