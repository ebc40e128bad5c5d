/*
 * Drives a whole player through its reasons to pause: a covered window, sleep, screen lock, power,
 * hosting and the global state. The tests start the player on fakes, change an input, let the
 * executor or the manual clock run, and read the outcome from the current content, whose playing
 * flag, pause count and ramps show what reached the renderer. Sleep, lock and power pause as soon
 * as the event is handled, while cover has to last half a second first. Waking adds a check that
 * playback really moves, so tests that wake the player must allow for its 3 s wait and 600 ms
 * probe.
 */
#include "MarivoltWallpaper/tests/PlayerFixture.hpp"

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace marivolt::wallpaper::testing;
using namespace std::chrono_literals;
using platform::system::SystemEvent;

namespace {

struct PlayerPausingTest : PlayerFixture {
    void SetUp() override { configure({makeItem("A"), makeItem("B")}, PlaybackMode::loops(2)); }
    void send(SystemEvent event) {
        events->send(event);
        drain();
    }
    // False also when nothing is loaded, so a false result alone does not prove a paused renderer.
    bool playing() { return current() && current()->playing; }
};

} // namespace

TEST_F(PlayerPausingTest, BriefCoverDoesNotPauseAndLongerCoverPausesAfterHalfASecond) {
    start();
    ASSERT_TRUE(playing());
    const int pauses = current()->pauses;

    // 300 ms is inside the half-second wait. Being seen again must cancel that wait, or the pause
    // would fire during the following second.
    window->setVisible(false);
    advance(300ms);
    window->setVisible(true);
    advance(1s);
    EXPECT_TRUE(playing());
    EXPECT_EQ(current()->pauses, pauses);

    window->setVisible(false);
    // 499 ms is still within the wait and 501 ms is past it, which pins the pause to half a second
    // after the cover began.
    advance(499ms);
    EXPECT_TRUE(playing());
    advance(2ms);
    EXPECT_FALSE(playing());
    EXPECT_TRUE(player->isOccluded.get());
    advance(500ms);
    window->setVisible(true);
    EXPECT_TRUE(playing()); // at once
}

TEST_F(PlayerPausingTest, ScreenLockPausesAtOnceAndUnlockResumes) {
    start();
    send(SystemEvent::screenLocked);
    EXPECT_FALSE(playing());
    send(SystemEvent::screenUnlocked);
    EXPECT_TRUE(playing());
}

TEST_F(PlayerPausingTest, SleepPausesAtOnceAndStalledPlaybackIsRebuiltThreeTimes) {
    start();
    auto before = current();
    send(SystemEvent::willSleep);
    EXPECT_FALSE(playing());
    EXPECT_TRUE(before->ramps.empty()); // a forced pause never ramps

    send(SystemEvent::didWake);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(player->hasWakeCheck());
    current()->progress = 4.0; // a video that never moves
    // Counted once, before the loop: attempt 1 goes from made to made + 1, and attempt 3 ends at
    // made + 3.
    const auto made = factory.made.size();

    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // A round is 3 s of waiting plus a 600 ms probe. Progress stays at 4.0 throughout, so the
        // probe finds the same value at both ends.
        advance(2999ms);
        EXPECT_EQ(factory.made.size(), made + attempt - 1);
        advance(1ms);   // the probe starts
        advance(600ms); // ... and finds no progress: the renderer is rebuilt
        EXPECT_EQ(factory.made.size(), made + attempt);
        // Time for the rebuilt renderer to be revealed. It is a new fake, so the stalled progress
        // and the playing flag have to be set on it again.
        advance(20ms);
        current()->progress = 4.0;
        current()->playing = true;
    }
    EXPECT_FALSE(player->hasWakeCheck());
    EXPECT_FALSE(player->needsPlaybackVerification);
    // The third rebuild was the last: 30 s would hold eight more rounds of 3.6 s, and none
    // happens.
    advance(30s);
    EXPECT_EQ(factory.made.size(), made + 3);
}

TEST_F(PlayerPausingTest, PlaybackThatMovesAfterWakeEndsTheCheck) {
    start();
    send(SystemEvent::willSleep);
    send(SystemEvent::didWake);
    // The probe compares the progress at 3 s with that at 3.6 s. 1.0 against 1.7 is movement, so
    // the check ends and the one renderer made at the start stays.
    current()->progress = 1.0;
    advance(3s);
    current()->progress = 1.7;
    advance(600ms);
    EXPECT_FALSE(player->hasWakeCheck());
    EXPECT_FALSE(player->needsPlaybackVerification);
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST_F(PlayerPausingTest, MissedScreensWakeIsRepairedByTheNextLoginOrWake) {
    start();
    send(SystemEvent::screensDidSleep);
    EXPECT_FALSE(playing());
    // The session event makes the player ask for the display's real state instead of assuming it
    // woke. While the answer is still asleep, the pause holds.
    displayAsleep = true;
    send(SystemEvent::sessionDidBecomeActive);
    EXPECT_TRUE(player->isDisplayAsleep());
    displayAsleep = false; // the display is on again, its wake-up was lost
    send(SystemEvent::sessionDidBecomeActive);
    EXPECT_FALSE(player->isDisplayAsleep());
    EXPECT_TRUE(playing());
}

TEST_F(PlayerPausingTest, PowerReasons) {
    using Source = PowerPlaybackMonitor::Source;
    struct Case {
        Source source;
        bool lowPower;
        bool onBatterySetting;
        bool lowPowerSetting;
        std::optional<std::string> reason;
    };
    // Battery comes before Low Power Mode when both apply, an unknown source does not count as
    // battery, and with both settings off neither condition gives a reason.
    const Case cases[] = {
        {Source::battery, false, true, false, "battery"},
        {Source::battery, true, true, true, "battery"},
        {Source::external, true, true, true, "Low Power Mode"},
        {Source::unknown, false, true, false, std::nullopt},
        {Source::unknown, true, true, true, "Low Power Mode"},
        {Source::battery, true, false, false, std::nullopt},
    };
    start();
    for (const auto& c : cases) {
        settings.pauseDesktopOnBattery().set(c.onBatterySetting);
        settings.pauseDesktopInLowPowerMode().set(c.lowPowerSetting);
        power->state = PowerPlaybackMonitor::State{c.source, c.lowPower};
        drain();
        EXPECT_EQ(player->powerPauseReason(), c.reason);
        EXPECT_EQ(playing(), !c.reason.has_value());
    }
}

TEST_F(PlayerPausingTest, PausedWallpapersDoNoPeriodicWork) {
    configure({makeItem("A", MarivoltType::shader(), 30.0)}, PlaybackMode::loops(1));
    start();
    // Checked while playing, so that the zero timer counts below mean this timer was stopped and
    // not that it never existed.
    EXPECT_TRUE(player->hasAdvanceTimer());
    advance(1s);
    struct Case {
        const char* name;
        std::function<void()> pause;
        std::function<void()> resume;
    };
    const Case cases[] = {
        {"system asleep", [&] { send(SystemEvent::willSleep); }, [&] { send(SystemEvent::didWake); }},
        {"screens asleep", [&] { send(SystemEvent::screensDidSleep); },
         [&] { send(SystemEvent::screensDidWake); }},
        {"covered", [&] { window->setVisible(false); }, [&] { window->setVisible(true); }},
        {"paused", [&] { setGlobalState(PlaybackState::paused); },
         [&] { setGlobalState(PlaybackState::playing); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.pause();
        advance(2s); // the debounce and any fade run out
        EXPECT_EQ(clock.pendingTimerCount(), 0u);
        // Ten idle minutes show that nothing schedules new work later on either.
        advance(10min);
        EXPECT_EQ(clock.pendingTimerCount(), 0u);
        c.resume();
        advance(10s); // a wake check, if any, runs its course
    }
}

TEST_F(PlayerPausingTest, HundredSleepWakeCyclesLeaveOneContentView) {
    start();
    for (int cycle = 0; cycle < 100; ++cycle) {
        send(SystemEvent::willSleep);
        // Sleep and wake lengths follow different divisors so that they mix. Cycle 35 sleeps 5 s
        // and stays awake 4 s, longer than the 3.6 s a wake check needs; cycle 36 sleeps 100 ms
        // and wakes for 500 ms, so the next sleep interrupts its check.
        advance(cycle % 7 == 0 ? 5s : 100ms);
        send(SystemEvent::didWake);
        current()->progress = double(cycle % 3); // sometimes stalled, sometimes not
        advance(cycle % 5 == 0 ? 4s : 500ms);
    }
    send(SystemEvent::willSleep);
    advance(2s);
    send(SystemEvent::didWake);
    // The last check sees 1.0 and then 2.0, finds movement and ends without a rebuild. The 2 s
    // after it also outlast any fade, so the count below sees only what is meant to stay.
    current()->progress = 1.0;
    advance(3s);
    current()->progress = 2.0;
    advance(2s);
    EXPECT_EQ(liveContentViews(), 1);
    EXPECT_EQ(player->playerView()->subviews().size(), 1u);
    EXPECT_TRUE(playing());
    player->destroy();
    drain();
    EXPECT_EQ(liveContentViews(), 0);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(PlayerPausingTest, HostedLockScreenKeepsMovingWhileTheDesktopIsPaused) {
    configure({makeItem("A"), makeItem("B")}, PlaybackMode::loops(2), PlaybackState::paused);
    start();
    EXPECT_FALSE(playing());
    player->beginRemoteHosting();
    EXPECT_FALSE(window->onScreen);
    EXPECT_FALSE(playing());

    player->setHostMode("locked", std::nullopt);
    // The locked mode overrides the paused global state, using the renderer the desktop already
    // had.
    EXPECT_TRUE(playing());
    EXPECT_EQ(player->playerView()->parkedView(), nullptr); // the same item on both surfaces
    EXPECT_FALSE(player->hasParkedTracking());
    EXPECT_EQ(factory.made.size(), 1u);
    // The same item on both surfaces: crossing the lock boundary ramps instead of cutting.
    player->setHostMode("default", std::nullopt);
    ASSERT_FALSE(current()->ramps.empty());
    // The list holds pointers to two fixed ramp objects, so comparing addresses tells the
    // direction.
    EXPECT_EQ(current()->ramps.back(), &LockRamp::pausing);
    EXPECT_FALSE(playing());
    player->setHostMode("locked", std::nullopt);
    EXPECT_EQ(current()->ramps.back(), &LockRamp::resuming);
    player->setHostMode("default", std::nullopt);
    const auto ramps = current()->ramps.size();
    player->setHostMode("idle", std::nullopt); // default to idle never ramps
    // Earlier ramps stay in the list, so the count is compared. Idle plays despite the paused
    // global state, as locked does, but starts without a ramp.
    EXPECT_EQ(current()->ramps.size(), ramps);
    EXPECT_TRUE(playing());

    // A suspended host never ramps either.
    player->setHostMode("default", std::nullopt);
    player->isHostSuspended = true;
    const auto before = current()->ramps.size();
    player->setHostMode("locked", std::nullopt);
    EXPECT_EQ(current()->ramps.size(), before);
    EXPECT_FALSE(playing());
}

TEST_F(PlayerPausingTest, HostedLockScreenShowsItsOwnContentAndParksTheDesktop) {
    start();
    // The desktop shows A. A different lock item needs a renderer of its own, so A moves to the
    // parked slot and is tracked there, unlike above, where one item serves both surfaces.
    model->lockScreenContent = makeItem("L");
    drain();
    player->beginRemoteHosting();
    player->setHostMode("locked", std::nullopt);
    advance(20ms);
    EXPECT_EQ(player->loadedContent()->marivoltId, "L");
    EXPECT_EQ(player->playerView()->parkedItem()->marivoltId, "A");
    EXPECT_TRUE(player->hasParkedTracking());
    player->setHostMode("default", std::nullopt);
    EXPECT_EQ(player->loadedContent()->marivoltId, "A");
    EXPECT_EQ(factory.made.size(), 2u); // the desktop view came back from the parked slot
}

TEST_F(PlayerPausingTest, CoveredHostedDisplayPausesOnlyOnTheDesktop) {
    start();
    player->beginRemoteHosting();
    EXPECT_EQ(coverage->subscriberCount(), 1);
    // While hosted, cover is learnt from this source by display id, since the local window is off
    // screen.
    coverage->setCovered({*screen.displayID});
    drain();
    EXPECT_TRUE(player->isOccluded.get());
    EXPECT_FALSE(playing());
    player->setHostMode("locked", std::nullopt);
    // The display is still in the covered set at this point: locked mode disregards the cover, it
    // does not wait for it to end.
    EXPECT_FALSE(player->isOccluded.get());
    EXPECT_TRUE(playing());
    coverage->setCovered({});
    player->endRemoteHosting();
    EXPECT_EQ(coverage->subscriberCount(), 0);
}

TEST_F(PlayerPausingTest, WindowStaysHiddenUntilTheLastHostEnds) {
    start();
    EXPECT_TRUE(window->onScreen);
    player->beginRemoteHosting();
    // Hosts are counted: two begins need two ends before the window returns.
    player->beginRemoteHosting();
    EXPECT_FALSE(window->onScreen);
    player->endRemoteHosting();
    advance(1s);
    EXPECT_FALSE(window->onScreen);
    window->visible = false; // covered meanwhile, without a notification
    player->endRemoteHosting();
    EXPECT_TRUE(window->onScreen);
    // Nothing announced the cover, so the player has to look for itself when the window returns.
    // The usual half second still applies: not occluded at 499 ms, occluded at 501 ms.
    EXPECT_FALSE(player->isOccluded.get());
    advance(499ms);
    EXPECT_FALSE(player->isOccluded.get());
    advance(2ms);
    EXPECT_TRUE(player->isOccluded.get());
    EXPECT_FALSE(playing());
}

TEST_F(PlayerPausingTest, SuspendedHostPausesAndResumingVerifiesPlayback) {
    start();
    player->beginRemoteHosting();
    player->isHostSuspended = true;
    // The flags are written first and then applied by this call.
    player->updatePausedState(false);
    EXPECT_FALSE(playing());
    player->isHostSuspended = false;
    // With this set, resuming starts the same check that follows a system wake.
    player->needsPlaybackVerification = true;
    player->updatePausedState(false);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(player->hasWakeCheck());
}
