// View controllers (their view made on first use, children and parent, sheets of the view's
// window), the named window levels and the window's alpha animated and drawn into its content.
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/ViewController.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>

namespace platform::ui {
namespace {

using graphics::Rect;
using graphics::Size;
using namespace std::chrono_literals;

// Drives controllers, sheets and alpha animation through real windows and compares their state
// before and after each step. Work put off to a later turn runs when a test calls runUntilIdle on
// the main executor, so where that call stands decides what the checks around it see. The alpha
// tests also replace the default clock with a manual one, so an animation moves only as far as the
// test advances it.
struct CountingController : ViewController {
    int loads = 0;
    int didLoads = 0;
    void loadView() override {
        ++loads;
        // The odd size lets the test recognise this view by its frame.
        setView(std::make_shared<View>(Rect{0, 0, 120, 80}));
    }
    void viewDidLoad() override { ++didLoads; }
};

TEST(ViewController, ViewIsMadeOnceOnFirstUseAndChildrenMoveBetweenParents) {
    auto c = std::make_shared<CountingController>();
    // Has to come before the first view() call, which loads the view; asking whether it is loaded
    // must not load it.
    EXPECT_FALSE(c->isViewLoaded());
    auto first = c->view();
    EXPECT_EQ(c->view(), first);
    EXPECT_EQ(c->loads, 1);
    EXPECT_EQ(c->didLoads, 1);
    EXPECT_EQ(first->frame(), (Rect{0, 0, 120, 80}));

    auto a = ViewController::make();
    auto b = ViewController::make();
    auto child = ViewController::make();
    a->addChild(child);
    EXPECT_EQ(child->parent(), a);
    // b is still empty, so index 7 ends up as position 0. The child was not removed from a first:
    // inserting it does that.
    b->insertChild(child, 7); // past the end: appended
    EXPECT_TRUE(a->children().empty()) << "a child has one parent";
    EXPECT_EQ(b->children(), (std::vector<std::shared_ptr<ViewController>>{child}));
    child->removeFromParent();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(b->children().empty());
    child->removeFromParent(); // nothing left to leave
}

TEST(ViewController, PresentsAndDismissesASheetOfItsWindow) {
    auto host = ViewController::make();
    auto sheetContent = ViewController::make();
    sheetContent->title = "Details";
    sheetContent->preferredContentSize = {320, 180};
    // The refusal leaves sheetContent free, so the same controller can be presented below once the
    // host's view is in a window.
    EXPECT_FALSE(host->presentAsSheet(sheetContent)) << "no window: nothing";

    auto window = Window::make(Rect{40, 40, 500, 400});
    window->setContentView(host->view());
    window->makeKeyAndOrderFront();
    int ended = 0;
    // The notification center is shared by the process and the handler captures locals by
    // reference, so the token must be removed before this test returns.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(Window::didEndSheetNotification), window->notificationObject(), nullptr,
        [&](const foundation::Notification&) {
            ++ended;
            EXPECT_TRUE(host->presentedViewControllers().empty()) << "forgotten before the notification";
        });
    ASSERT_TRUE(host->presentAsSheet(sheetContent));
    auto sheet = window->attachedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet, sheetContent->sheetWindow());
    EXPECT_EQ(sheet->title(), "Details");
    EXPECT_EQ(sheet->frame().size, (Size{320, 180}));
    EXPECT_EQ(sheet->contentView(), sheetContent->view());
    EXPECT_EQ(sheetContent->presentingViewController(), host);
    EXPECT_FALSE(host->presentAsSheet(sheetContent)) << "presented already";

    // A controller this host never presented is refused, and the attached sheet stays up.
    EXPECT_FALSE(host->dismiss(*ViewController::make()));
    sheetContent->dismiss();
    EXPECT_EQ(window->attachedSheet(), sheet) << "the sheet ends on the next turn";
    // Runs the put-off end of the sheet; the window lets go of it, the notification fires once and
    // both links of the controller are cleared.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(sheetContent->sheetWindow(), nullptr);
    EXPECT_EQ(sheetContent->presentingViewController(), nullptr);

    // Ended by the window itself (closed by the user), the controller is forgotten as well.
    ASSERT_TRUE(host->presentAsSheet(sheetContent));
    // Unlike dismiss(), this takes effect within the call: the list is empty and the second
    // notification has arrived without running the executor.
    window->endSheet(*window->attachedSheet());
    EXPECT_TRUE(host->presentedViewControllers().empty());
    EXPECT_EQ(ended, 2);
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    window->close();
}

TEST(WindowLevels, NamedLevelsKeepTheOriginalOrder) {
    // This is 24 above the smallest 32-bit int, -2147483648, which leaves room for minimum beneath
    // it.
    EXPECT_EQ(WindowLevel::belowDesktop, -2147483624);
    EXPECT_EQ(WindowLevel::belowDesktop, WindowLevel::desktop - 1);
    // Listed from lowest to highest. The comparison is strict, so two levels sharing a value fail
    // too; a new level belongs at its place in this list.
    const int ascending[] = {WindowLevel::minimum,
                             WindowLevel::belowDesktop,
                             WindowLevel::desktop,
                             WindowLevel::desktopIcon,
                             WindowLevel::backstopMenu,
                             WindowLevel::normal,
                             WindowLevel::floating,
                             WindowLevel::modalPanel,
                             WindowLevel::utility,
                             WindowLevel::mainMenu,
                             WindowLevel::statusBar,
                             WindowLevel::popUpMenu,
                             WindowLevel::overlay,
                             WindowLevel::help,
                             WindowLevel::dragging,
                             WindowLevel::screenSaver,
                             WindowLevel::assistiveTechHigh,
                             WindowLevel::cursor,
                             WindowLevel::maximum};
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        EXPECT_LT(ascending[i - 1], ascending[i]) << i;
    }
}

class WindowAlpha : public ::testing::Test {
protected:
    // Declared before the scope that refers to it, so it is built first and destroyed last.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    // Runs before the members are destroyed, so leftover work finishes while the manual clock is
    // still the default.
    void TearDown() override { core::MainExecutor::shared().runUntilIdle(); }
};

TEST_F(WindowAlpha, AnimatesInAGroupAndDrawsTheContentFaded) {
    // The pixel check below relies on this: without a compositor the window itself must draw its
    // content faded.
    ASSERT_FALSE(Window::compositorAppliesOpacity()) << "the offscreen platform has no compositor";
    auto window = Window::make(Rect{60, 60, 200, 100});
    window->setBackgroundColor(graphics::Color::sRGB(1, 1, 1));
    window->orderFront();
    QApplication::processEvents();

    window->setAlphaValue(0.25); // outside a group: at once
    EXPECT_DOUBLE_EQ(window->presentedAlphaValue(), 0.25);
    // Back to full, so the animation starts from 1.
    window->setAlphaValue(1);

    bool done = false;
    AnimationContext::runAnimationGroup(
        {1.0, TimingFunction::linear()}, [&] { window->setAlphaValue(0); }, [&] { done = true; });
    EXPECT_EQ(window->alphaValue(), 0) << "the model value is the target";
    EXPECT_DOUBLE_EQ(window->presentedAlphaValue(), 1);
    // Half of the one-second linear run from 1 to 0, so the presented value is 1 - 0.5 = 0.5.
    clock.advance(500ms);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_NEAR(window->presentedAlphaValue(), 0.5, 1e-6);
    QApplication::processEvents(); // the redraw it asked for
    auto shot = window->grabScreenImage();
    ASSERT_FALSE(shot.isEmpty());
    // The middle of the 200 x 100 window. White at half opacity over black gives 255 * 0.5 =
    // 127.5, and the tolerance of 3 covers rounding.
    auto pixel = shot.pixel(100, 50);
    EXPECT_NEAR(pixel.r, 128, 3) << "white content drawn at half its opacity over black";
    EXPECT_FALSE(done);
    // 500 + 600 = 1100 ms is past the end of the run, so the value stops at exactly 0 and the
    // completion is called.
    clock.advance(600ms);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(done) << "the group waits for the window's alpha";
    EXPECT_EQ(window->presentedAlphaValue(), 0);
    window->close();
}

} // namespace
} // namespace platform::ui
