// The page wrapper of a page stack on the manual clock: the page filling the wrapper, and the
// shade installed on first use, its strength read from the layer's presentation value and from
// a rendered picture as it fades in and out.
#include "PelwarnCore/Navigation/StackWrapperViewController.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

namespace core = platform::core;
using namespace std::chrono_literals;
using platform::graphics::Color;
using platform::graphics::Rect;
using platform::ui::View;
using platform::ui::ViewController;

// Members are built from top to bottom, so the manual clock is already the default one when the
// page, the stack and the wrapper are made, and it outlives them on the way down. Keep the two
// clock members first.
struct StackWrapper : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<ViewController> page = ViewController::make();
    std::shared_ptr<ViewController> stack = ViewController::make();
    std::shared_ptr<StackWrapperViewController> wrapper = StackWrapperViewController::make(page, stack);

    // Moves the time, then drains the main executor, so that work queued there is done before the
    // caller's next check.
    void advance(core::Clock::Duration d) {
        clock.advance(d);
        core::MainExecutor::shared().runUntilIdle();
    }
    // Reads the presentation value because the model opacity stays 0 through the whole fade and
    // would tell nothing.
    double shade() const { return wrapper->shadeView()->layer()->presentation().opacity; }
    void layOut(double w, double h) {
        wrapper->view()->setFrame(Rect{0, 0, w, h});
        wrapper->view()->layoutSubtreeIfNeeded();
    }
};

TEST_F(StackWrapper, ThePageFillsTheWrapperAtAnySize) {
    EXPECT_EQ(page->parent(), wrapper);
    EXPECT_EQ(wrapper->navigationController(), stack);
    // The second size is narrower and taller than the first, so a page laid out once, or following
    // one axis alone, fails on the second pass.
    for (auto [w, h] : {std::pair{640.0, 400.0}, std::pair{120.0, 900.0}}) {
        layOut(w, h);
        EXPECT_EQ(wrapper->containerView()->frame(), (Rect{0, 0, w, h}));
        EXPECT_EQ(page->view()->frame(), (Rect{0, 0, w, h}));
    }
    EXPECT_TRUE(wrapper->view()->layer()->masksToBounds());
    // The fixture's pointer is the strong reference given up here.
    stack.reset();
    EXPECT_EQ(wrapper->navigationController(), nullptr) << "the stack is held weakly";
}

TEST_F(StackWrapper, TheShadeIsInstalledByItsFirstUseAndFadesInEasingOut) {
    auto shadeView = wrapper->shadeView();
    EXPECT_EQ(shadeView->superview(), nullptr);
    EXPECT_EQ(shadeView->identifier, "ShadeView");
    EXPECT_EQ(shadeView->layer()->opacity(), 0);
    layOut(300, 200);

    wrapper->setShade(true);
    ASSERT_EQ(shadeView->superview(), wrapper->view().get());
    EXPECT_EQ(wrapper->view()->subviews().back(), shadeView) << "above the page";
    layOut(500, 240);
    EXPECT_EQ(shadeView->frame(), (Rect{0, 0, 500, 240})) << "pinned to all four edges";

    EXPECT_DOUBLE_EQ(shade(), 0);
    // 175 ms is the fade's midpoint, which makes it 350 ms long. A linear fade would read 0.5
    // here, so the lower bound of 0.6 rules it out. The next step ends at 375 ms, just past the
    // end.
    advance(175ms);
    const double half = shade();
    EXPECT_GT(half, 0.6) << "easing out runs ahead of the time at its midpoint";
    EXPECT_LT(half, 0.95);
    advance(200ms);
    EXPECT_DOUBLE_EQ(shade(), 1) << "held after its end";
    EXPECT_EQ(shadeView->layer()->opacity(), 0) << "the model value stays";

    // Drawn, the page (white) shows black at 55 % over it.
    page->view()->setWantsLayer(true);
    page->view()->layer()->setBackgroundColor(Color::white());
    auto picture = platform::ui::Renderer::renderToImage(*wrapper->view(), 1);
    ASSERT_EQ(picture.width(), 500);
    // The centre of the 500 x 240 picture, at four bytes a pixel. Red is the third byte: white
    // under black at 55 % leaves 0.45 * 255 = 114.75.
    const std::uint8_t* px = picture.row(120) + 250 * 4; // premultiplied BGRA
    EXPECT_NEAR(px[2], 0.45 * 255, 4);
    EXPECT_EQ(px[3], 255);
}

TEST_F(StackWrapper, ClearingStartsAtFullStrengthAndEasesIn) {
    layOut(300, 200);
    wrapper->setShade(true);
    // Longer than the 350 ms fade, so the clearing starts from a finished shade.
    advance(400ms);
    wrapper->setShade(false);
    EXPECT_DOUBLE_EQ(shade(), 1);
    advance(175ms);
    const double half = shade();
    // A linear fade from 1 would have come down to 0.5 by now.
    EXPECT_GT(half, 0.6) << "easing in lags behind the time at its midpoint";
    advance(200ms);
    EXPECT_DOUBLE_EQ(shade(), 0);
    // The fade added last governs, also when it is the first key again.
    wrapper->setShade(true);
    advance(400ms);
    // If the finished fade-out still governed, this would read 0.
    EXPECT_DOUBLE_EQ(shade(), 1);
}

} // namespace
} // namespace pelwarn
