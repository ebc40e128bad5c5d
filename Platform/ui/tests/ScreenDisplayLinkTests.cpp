/*
 * Drives display links with a hand-advanced clock and counts callbacks, so tick rates and shutdown
 * are checked without waiting for real time. A link ticks only after it is added to a clock's run
 * loop, and its ticks reach the callback through the shared main executor. The last test checks a
 * link obtained from the main screen instead.
 */
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Screen.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

struct LinkCase {
    const char* name;
    ScreenDisplayLink::FrameRateRange range;
    double screenRate;
    int ticksPerSecond;
};

TEST(ScreenDisplayLink, TicksAtThePreferredRateNeverAboveTheScreensRefresh) {
    const LinkCase cases[] = {
        {"30 on a 60 Hz screen", {30, 30, 30}, 60, 30},
        {"20 on a 60 Hz screen", {20, 20, 20}, 60, 20},
        {"30 on a 24 Hz screen", {30, 30, 30}, 24, 24},
        {"no preference: the screen's rate", {}, 50, 50},
    };
    for (const auto& c : cases) {
        core::ManualClock clock;
        int ticks = 0;
        ScreenDisplayLink link(7, "Display", c.screenRate, [&] { ++ticks; });
        link.setPreferredFrameRateRange(c.range);
        clock.advance(1s);
        EXPECT_EQ(ticks, 0) << c.name << ": a link not yet added ticked";
        link.addToMainRunLoop(clock);
        clock.advance(1s);
        // One tick of slack covers a tick that falls right at the end of the second; the reported
        // rate below must match exactly.
        EXPECT_NEAR(ticks, c.ticksPerSecond, 1) << c.name;
        EXPECT_DOUBLE_EQ(link.framesPerSecond(), c.ticksPerSecond) << c.name;
    }
}

TEST(ScreenDisplayLink, AnInvalidatedLinkWakesNothingEvenWithATickAlreadyPosted) {
    core::ManualClock clock;
    // With draining off, advancing the clock leaves the tick queued, so invalidate() can land
    // between its posting and its running.
    clock.setDrainsMainExecutor(false);
    int ticks = 0;
    auto link = std::make_shared<ScreenDisplayLink>(7, "Display", 60, [&] { ++ticks; });
    link->setPreferredFrameRateRange({30, 30, 30});
    link->addToMainRunLoop(clock);
    // At 30 per second a tick is due about every 33.3 ms, so 40 ms reaches the first but not the
    // second at 66.7 ms.
    clock.advance(40ms); // one tick posted to the main executor, not yet run
    link->invalidate();
    core::MainExecutor::shared().runUntilIdle();
    clock.advance(1s);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(link->isValid());
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    link->addToMainRunLoop(clock); // an invalidated link does not come back
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    // A link dropped by its own target stops with it.
    std::shared_ptr<ScreenDisplayLink> self;
    // The lambda captures self by reference, so its first run drops the test's only pointer to the
    // link while that link's callback is executing. The count is still 0 from above, hence exactly
    // 1 below.
    self = std::make_shared<ScreenDisplayLink>(7, "Display", 60, [&] {
        ++ticks;
        self.reset();
    });
    self->addToMainRunLoop(clock);
    clock.setDrainsMainExecutor(true);
    clock.advance(1s);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(ScreenDisplayLink, TheScreensLinkCarriesItsDisplay) {
    auto screen = Screen::main();
    ASSERT_TRUE(screen);
    auto link = screen->displayLink([] {});
    EXPECT_EQ(link->displayID(), screen->displayID());
    EXPECT_EQ(link->screenName(), screen->localizedName());
    EXPECT_GT(link->screenRefreshRate(), 0);
    EXPECT_FALSE(link->isRunning());
}

} // namespace
} // namespace platform::ui
