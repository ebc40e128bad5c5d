// Tooltips from synthesised pointer events on the manual clock: a pointer resting on a view with
// a help text for the delay shows the tip window below it; leaving, pressing and closing put it
// away, and a pressed view shows no tip again until the pointer has left it.
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/ToolTip.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// Drives the shared ToolTips object through a real window on a clock that moves only when a test
// advances it, so no test waits in real time. SetUp nests one view inside another, gives only the
// outer one a help text, and places a second view without help beside them. Tests send pointer
// events in window coordinates, advance the clock and look at the tip window. ToolTips::shared()
// outlives each fixture, so TearDown hides the tip and replaces the delay set here.
class ToolTipTest : public ::testing::Test {
public:
    void SetUp() override {
        window = Window::make(graphics::Rect{100, 100, 300, 200}, StyleMask::borderless);
        helped = std::make_shared<View>(graphics::Rect{20, 20, 100, 40});
        // In window coordinates this covers 30 to 50 on both axes, so a pointer at {40, 40} hits
        // the inner view and not its parent directly.
        inner = std::make_shared<View>(graphics::Rect{10, 10, 20, 20});
        helped->addSubview(inner);
        plain = std::make_shared<View>(graphics::Rect{150, 20, 100, 40});
        window->contentView()->addSubview(helped);
        window->contentView()->addSubview(plain);
        AccessibilityElement element;
        element.help = "Customize this wallpaper";
        setAccessibilityElement(*helped, element);
        window->orderFront();
        core::MainExecutor::shared().runUntilIdle();
        ToolTips::shared().setDelay(700ms);
    }
    void TearDown() override {
        ToolTips::shared().hide();
        setAccessibilityElement(*helped, std::nullopt);
        window->close();
        ToolTips::shared().setDelay(std::chrono::milliseconds(-1));
    }
    // Must stay public: the step lambdas call it through a ToolTipTest reference, which a derived
    // test body could not do with a protected member.
    void send(Event::Type type, graphics::Point at) {
        Event e;
        e.type = type;
        e.locationInWindow = at;
        window->sendEvent(e);
    }
    bool shown() const { return ToolTips::shared().tipWindow() != nullptr; }

    core::ManualClock clock;
    // Declared after the clock it refers to, so it is destroyed first and the default never points
    // at a dead clock.
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<Window> window;
    std::shared_ptr<View> helped, inner, plain;
};

TEST_F(ToolTipTest, ARestingPointerShowsTheTipBelowItAfterTheDelay) {
    send(Event::Type::mouseMoved, {40, 40}); // over the inner view: the enclosing view's text
    clock.advance(690ms);
    EXPECT_FALSE(shown());
    send(Event::Type::mouseMoved, {45, 42}); // moving on the same view keeps the count going
    // 690 + 20 = 710 ms since the first move, but only 20 ms since the second, so a restarted
    // count would fail here.
    clock.advance(20ms);
    ASSERT_TRUE(shown());
    EXPECT_EQ(ToolTips::shared().shownText(), "Customize this wallpaper");
    auto tip = ToolTips::shared().tipWindow();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->ignoresMouseEvents());
    auto frame = tip->frame();
    // The frame is in screen coordinates: window origin 100 plus the last pointer position, {45,
    // 42}, not the first.
    EXPECT_NEAR(frame.origin.x, 100 + 45, 1) << "starts at the pointer";
    EXPECT_GT(frame.origin.y, 100 + 42);
    EXPECT_LT(frame.origin.y, 100 + 42 + 40);
    auto width = Label::measure("Customize this wallpaper", Font::system(11)).width;
    EXPECT_GE(frame.size.width, width);
    EXPECT_EQ(toolTipText(*inner), "Customize this wallpaper");
    EXPECT_EQ(toolTipText(*plain), "");
}

TEST_F(ToolTipTest, LeavingPressingAndClosingPutTheTipAway) {
    struct Step {
        const char* what;
        std::function<void(ToolTipTest&)> act;
    };
    const Step steps[] = {
        {"onto a view without help",
         [](ToolTipTest& t) {
             t.send(Event::Type::mouseMoved, {160, 30});
         }},
        {"out of the window",
         [](ToolTipTest& t) {
             t.send(Event::Type::mouseExited, {-5, 30});
         }},
        {"a press",
         [](ToolTipTest& t) {
             t.send(Event::Type::leftMouseDown, {40, 40});
         }},
        {"a key",
         [](ToolTipTest& t) {
             t.send(Event::Type::keyDown, {40, 40});
         }},
        {"a scroll",
         [](ToolTipTest& t) {
             t.send(Event::Type::scrollWheel, {40, 40});
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Clears what the previous step left behind; after the press, the view would otherwise
        // still be refusing tips.
        send(Event::Type::mouseExited, {-5, -5});
        send(Event::Type::mouseMoved, {40, 40});
        clock.advance(700ms);
        ASSERT_TRUE(shown());
        // Fetched before the step, because tipWindow() is null once the tip is gone.
        auto tip = ToolTips::shared().tipWindow();
        step.act(*this);
        EXPECT_FALSE(shown());
        EXPECT_FALSE(tip->isVisible());
    }
    // A tip still pending does not show once the pointer has gone.
    send(Event::Type::mouseExited, {-5, -5});
    send(Event::Type::mouseMoved, {40, 40});
    clock.advance(300ms);
    send(Event::Type::mouseMoved, {160, 30});
    // 1.3 s after entering the helped view, well past the 700 ms at which an uncancelled tip would
    // have appeared.
    clock.advance(1s);
    EXPECT_FALSE(shown());
}

TEST_F(ToolTipTest, APressedViewShowsNoTipUntilThePointerLeavesIt) {
    send(Event::Type::mouseMoved, {40, 40});
    send(Event::Type::leftMouseDown, {40, 40});
    // Still over the same view, so this move must not lift the suppression.
    send(Event::Type::mouseMoved, {42, 41});
    clock.advance(2s);
    EXPECT_FALSE(shown());
    send(Event::Type::mouseMoved, {160, 30});
    send(Event::Type::mouseMoved, {40, 40});
    clock.advance(700ms);
    EXPECT_TRUE(shown());
    // TearDown closes the window again, so this relies on a second close being harmless.
    window->close();
    EXPECT_FALSE(shown()) << "the window's tip goes with it";
}

} // namespace
} // namespace platform::ui
