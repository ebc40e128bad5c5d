/*
 * Checks the window that carries a wallpaper between the desktop and its icons, and the screen
 * list given to the player manager. The tests depend on a two-screen layout: an 800 by 600 main
 * screen with a 640 by 480 one to its left. Frame changes are observed both on the window and
 * through log lines, which a memory sink collects for the length of each window test.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/Agent/AgentServices.hpp"
#include "MarivoltWallpaper/Players/WallpaperWindow.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/ui/Screen.hpp"

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

using platform::foundation::MemoryLogSink;
using platform::foundation::SystemLog;

class WallpaperWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application comes first, since the screens are read from the toolkit it sets up.
        agentTestApplication();
        screens = platform::ui::Screen::screens();
        ASSERT_EQ(screens.size(), 2u);
        // Setting a sink hands back the one it replaces, kept so that TearDown can restore it for
        // later tests.
        previous = SystemLog::setSink(sink);
    }
    void TearDown() override { SystemLog::setSink(previous); }

    std::size_t linesContaining(const std::string& text) const {
        std::size_t count = 0;
        // An entry adds one at most, however often the text occurs in it.
        for (const auto& entry : sink->entries())
            count += entry.message.find(text) != std::string::npos;
        return count;
    }

    std::vector<std::shared_ptr<platform::ui::Screen>> screens;
    std::shared_ptr<MemoryLogSink> sink = std::make_shared<MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previous;
};

TEST_F(WallpaperWindowTest, SitsJustAboveTheDesktopAndTakesNothing) {
    auto window = WallpaperWindow::make(screens[0]);
    EXPECT_EQ(window->level(), platform::ui::WindowLevel::desktop + 1);
    EXPECT_LT(window->level(), platform::ui::WindowLevel::desktopIcon);
    // 0x251 is 0x200 + 0x40 + 0x10 + 0x1. The literal pins the numeric value, so a changed flag
    // constant fails here even while the named check below still holds.
    EXPECT_EQ(window->collectionBehavior(), 0x251u);
    using namespace platform::ui::CollectionBehavior;
    EXPECT_EQ(window->collectionBehavior(), canJoinAllSpaces | stationary | ignoresCycle | fullScreenNone);
    EXPECT_EQ(window->styleMask(), platform::ui::StyleMask::borderless);
    // Opaque and black: nothing lies behind a desktop-level window that must show through, and an
    // opaque window is neither cleared before every picture nor blended by the X server.
    EXPECT_TRUE(window->isOpaque());
    EXPECT_EQ(window->backgroundColor(), platform::graphics::Color::black());
    EXPECT_FALSE(window->hasShadow());
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_FALSE(window->canBecomeKey());
    EXPECT_FALSE(window->canBecomeMain());
    EXPECT_FALSE(window->acceptsFirstResponder());
    EXPECT_TRUE(window->canBecomeVisibleWithoutLogin);
    EXPECT_TRUE(window->isSnapshotRestorationDisabled());
    EXPECT_FALSE(window->isRestorable);
    EXPECT_FALSE(window->canHide);
    EXPECT_FALSE(window->isVisible()) << "the player orders it front";
    EXPECT_EQ(window->frame(), screens[0]->frame());
}

TEST_F(WallpaperWindowTest, FollowsItsScreenAndSetsTheFrameOnlyWhenItDiffers) {
    auto window = WallpaperWindow::make(screens[0]);
    // Drops whatever was logged while the window was made, so the counts below start at zero.
    sink->clear();
    window->updateFrame();
    EXPECT_EQ(linesContaining("Updating frame"), 0u) << "equal frames: nothing to do";

    // Assigning also moves the window: the new frame is expected without a call to updateFrame.
    window->assign(screens[1]);
    EXPECT_EQ(window->assignedScreen(), screens[1]);
    EXPECT_EQ(window->frame(), screens[1]->frame());
    EXPECT_LT(window->frame().origin.x, 0) << "a display left of the main one";
    EXPECT_EQ(linesContaining("Assigning screen"), 1u);
    EXPECT_EQ(linesContaining("Updating frame from (0, 0, 800, 600) to (-640, 0, 640, 480)"), 1u);

    // Moves the window without touching its assigned screen, so the next update finds a difference
    // to correct.
    window->setFrame(platform::graphics::Rect{10, 10, 100, 100});
    window->updateFrame();
    EXPECT_EQ(window->frame(), screens[1]->frame()) << "put back to the display's frame";
}

} // namespace
} // namespace marivolt::wallpaper::testing

namespace marivolt::wallpaper::testing {
namespace {

// The player manager's screens: bottom-left origin, the same object while nothing changes.
TEST(AgentScreensTest, ScreensInThePlayerManagersCoordinates) {
    agentTestApplication();
    auto first = agentScreens();
    ASSERT_EQ(first.size(), 2u);
    auto toolkit = platform::ui::Screen::screens();
    EXPECT_EQ(first[0]->uuid, toolkit[0]->uuid());
    EXPECT_EQ(first[0]->x, 0);
    EXPECT_EQ(first[0]->y, 0);
    EXPECT_EQ(first[0]->width, 800);
    EXPECT_EQ(first[1]->x, -640);
    // With y growing upwards from the main screen's bottom edge, the shorter screen starts at 600
    // - 480 = 120, though the toolkit puts its top at 0.
    EXPECT_EQ(first[1]->y, 120) << "a 480-high screen top-aligned with a 600-high one";
    EXPECT_EQ(first[1]->height, 480);
    auto second = agentScreens();
    // Compares the pointers, not the fields: an equal but newly made screen value would fail.
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(first[1], second[1]);
}

} // namespace
} // namespace marivolt::wallpaper::testing
