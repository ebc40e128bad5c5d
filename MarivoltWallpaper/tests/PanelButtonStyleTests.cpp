/*
 * Draws a small button in a real window, moves and presses the pointer on it and reads the result
 * back from the rendered picture. A test calls show() for the style and the enabled flag, then
 * mouse() for the pointer, and then reads two alpha values or compares the whole picture with a
 * stored one. The pointer's position outlives a call to show(), so each case begins by moving it
 * away. The last test checks the opacity rule alone, without a window.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/MenuBar/PanelButtonStyle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

namespace declarative = platform::declarative;
using platform::ui::Event;

// A 40 x 20 button whose label is a red 10 x 10 square in the middle of a clear frame: the
// middle shows the label's opacity, the corner the hover fill.
class PanelButtonTest : public ::testing::Test {
protected:
    PanelButtonTest() {
        agentTestApplication();
        window = platform::ui::Window::make({0, 0, 40, 20});
        hosting = std::make_shared<declarative::HostingView>();
        hosting->setFrame({0, 0, 40, 20});
        window->setContentView(hosting);
        window->orderFront();
    }
    ~PanelButtonTest() override {
        window->close();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // The button's action is empty, since only its look is tested. The enabled flag is put around
    // the styled button, so the style has to take it from its surroundings.
    void show(PanelButtonStyle style, bool enabled) {
        auto label = declarative::AnyView(declarative::ZStack(
            declarative::Alignment::center(),
            {declarative::AnyView(declarative::Color::clear()),
             declarative::AnyView(declarative::Color(platform::graphics::Color::sRGB(1, 0, 0)))
                 .frame(10, 10)}));
        auto button = declarative::buttonStyle(declarative::Button(label.frame(40, 20), [] {}), style);
        hosting->setRootView(panelEnabled(button, enabled));
        hosting->updateNow();
    }
    // The default point is the middle of the button. Queued work runs and the view is updated
    // before returning, so a read() right after it sees the new state.
    void mouse(Event::Type type, platform::graphics::Point at = {20, 10}) {
        Event event;
        event.type = type;
        event.locationInWindow = at;
        event.clickCount = 1;
        window->sendEvent(event);
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    // (middle alpha, corner alpha)
    std::pair<int, int> read() {
        // At scale 2 the picture is 80 x 40 pixels, so (40, 20) is the middle. (2, 19) is the
        // point (1, 9.5), at the left edge halfway down, where a corner radius of 7 cuts nothing
        // off the fill.
        auto picture = platform::ui::Renderer::renderToImage(*hosting, 2);
        return {picture.pixel(40, 20).a, picture.pixel(2, 19).a};
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
};

// The middle is the label's opacity times 255: 0.88 gives 224, 0.6 gives 153 and 0.25 gives 64.
// Pressing dims the fill as well, from 26 to about 15. A disabled button shows no fill even under
// the pointer.
TEST_F(PanelButtonTest, OpacityAndFillFollowThePointerThePressAndTheEnabledFlag) {
    struct Case {
        const char* name;
        bool hoverFill, enabled, hover, press;
        int middle, corner;
    } cases[] = {
        {"enabled, away", true, true, false, false, 255, 0},
        {"hovered with fill", true, true, true, false, 255, 26},
        {"hovered without fill", false, true, true, false, 224, 0},
        {"pressed with fill", true, true, true, true, 153, 15},
        {"pressed without fill", false, true, true, true, 153, 0},
        {"disabled under the pointer", true, false, true, false, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(PanelButtonStyle{PanelButtonStyle::Shape::rounded(7), c.hoverFill}, c.enabled);
        // Outside the button, so that the hover of the case before ends first.
        mouse(Event::Type::mouseMoved, {100, 100});
        if (c.hover)
            mouse(Event::Type::mouseMoved);
        if (c.press)
            mouse(Event::Type::leftMouseDown);
        auto [middle, corner] = read();
        EXPECT_NEAR(middle, c.middle, 3);
        EXPECT_NEAR(corner, c.corner, 3);
        // Without the release the next case would begin with the button still pressed.
        if (c.press)
            mouse(Event::Type::leftMouseUp);
    }
    // Becoming enabled under the pointer shows the fill at once.
    show(PanelButtonStyle{PanelButtonStyle::Shape::rounded(7), true}, true);
    // The last case leaves the pointer over a disabled button, and no mouse event has followed, so
    // the fill must come from the new flag alone.
    EXPECT_NEAR(read().second, 26, 3);
}

// The hover fill's shapes on the 40 x 20 label, as pictures: the rounded rectangles of radius 7
// and 10 and the circle, which on a label wider than tall is the largest circle centred in it.
TEST_F(PanelButtonTest, TheHoverFillTakesItsShape) {
    struct Case {
        const char* name;
        PanelButtonStyle::Shape shape;
    } cases[] = {
        {"panel-button-rounded-7", PanelButtonStyle::Shape::rounded(7)},
        {"panel-button-rounded-10", PanelButtonStyle::Shape::rounded(10)},
        {"panel-button-circle", PanelButtonStyle::Shape::circle()},
    };
    // On a height of 20 a radius of 10 rounds the short sides completely, while the circle has a
    // diameter of 20 and covers only x = 10 to 30. The pictures of the two therefore differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(PanelButtonStyle{c.shape, true}, true);
        mouse(Event::Type::mouseMoved, {100, 100});
        mouse(Event::Type::mouseMoved);
        platform::graphics::testing::expectMatchesGoldenIn(
            std::filesystem::path(MARIVOLT_SOURCE_DIR) / "MarivoltWallpaper/tests/golden",
            platform::ui::Renderer::renderToImage(*hosting, 2), c.name, 3, 0.01);
    }
}

// The arguments are enabled, pressed, hovered and whether there is a hover fill. Disabled comes
// before pressed, and pressed before hovered. Hovering dims the label to 0.88 only without a fill,
// since with one the fill shows the hover and the label stays at 1.
TEST(PanelButtonStyleTest, OpacityRules) {
    EXPECT_EQ(PanelButtonStyle::opacity(false, true, true, false), 0.25);
    EXPECT_EQ(PanelButtonStyle::opacity(true, true, true, false), 0.6);
    EXPECT_EQ(PanelButtonStyle::opacity(true, false, true, false), 0.88);
    EXPECT_EQ(PanelButtonStyle::opacity(true, false, true, true), 1.0);
}

} // namespace
} // namespace marivolt::wallpaper::testing
