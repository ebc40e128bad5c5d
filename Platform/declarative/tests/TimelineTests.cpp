// Timeline views on the manual clock: the entries of the animation schedule (with a minimum
// interval, paused) and of a periodic one, and the dates their content is built for.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/DisplayLink.hpp"

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;

struct TimelineFixture : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<std::vector<double>> builds = std::make_shared<std::vector<double>>();
    std::shared_ptr<HostingView> view;

    void show(TimelineSchedule schedule, bool inWindow = true) {
        auto b = builds;
        view = host(TimelineView(schedule,
                                 [b](const TimelineContext& context) {
                                     b->push_back(context.timeIntervalSinceReferenceDate());
                                     return box(10, 10);
                                 }),
                    {20, 20});
        view->graph().setInWindow(inWindow);
        view->updateNow();
        builds->clear();
    }
    /// Seconds of the manual clock's wall time since the reference date, `after` from its start.
    static double wall(double after) { return 1767225600.0 - 978307200.0 + after; }
};

TEST_F(TimelineFixture, AnimationScheduleBuildsAtMostOncePerMinimumInterval) {
    show(TimelineSchedule::animation(1.0 / 30));
    clock.advance(1s);
    // A 60 Hz link with a 1/30 s minimum: every other frame.
    EXPECT_GE(builds->size(), 29u);
    EXPECT_LE(builds->size(), 30u);
    for (std::size_t i = 1; i < builds->size(); ++i) {
        EXPECT_NEAR((*builds)[i] - (*builds)[i - 1], 1.0 / 30, 1e-3) << i;
    }
    EXPECT_NEAR(builds->back(), wall(1), 1.0 / 30);

    // Every frame without a minimum.
    show(TimelineSchedule::animation());
    clock.advance(500ms);
    EXPECT_GE(builds->size(), 29u);
    EXPECT_LE(builds->size(), 31u);
}

TEST_F(TimelineFixture, PausedOrOutOfTheWindowNothingTicks) {
    show(TimelineSchedule::animation(0, true));
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 0);
    clock.advance(1s);
    EXPECT_TRUE(builds->empty());

    show(TimelineSchedule::animation(), false);
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 0);
    clock.advance(1s);
    EXPECT_TRUE(builds->empty());
    view->graph().setInWindow(true);
    view->updateNow();
    clock.advance(100ms);
    EXPECT_FALSE(builds->empty());
    view->graph().setInWindow(false);
    view->updateNow();
    builds->clear();
    clock.advance(1s);
    EXPECT_TRUE(builds->empty());
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 0);
}

TEST_F(TimelineFixture, PeriodicScheduleBuildsAtItsEntriesWithTheirDates) {
    show(TimelineSchedule::periodic(clock.wallNow() + 500ms, 2));
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 0); // a timer, not the display link
    clock.advance(400ms);
    EXPECT_TRUE(builds->empty());
    clock.advance(5s);
    EXPECT_EQ(*builds, (std::vector<double>{wall(0.5), wall(2.5), wall(4.5)}));
    view.reset();
    clock.advance(5s); // gone: its timer with it
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

} // namespace
} // namespace platform::declarative::test
