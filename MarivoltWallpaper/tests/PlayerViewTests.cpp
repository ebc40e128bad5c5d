/*
 * Checks PlayerView's own rules with fake content: what is loaded, revealed, faded, parked, paused
 * and disposed, and when. setItem() gets content from the factory and keeps it transparent while
 * polling for readiness; the reveal then starts a fade, after which the previous view is disposed,
 * or paused and kept if it was parked. The fakes count the calls they get and the clock is moved
 * by hand, so tests can stop just before and just after a deadline. A poll step is 20 ms and the
 * ordinary fade 400 ms, which explains the many advances of 20 ms and 500 ms.
 */
#include "MarivoltWallpaper/Players/PlayerView.hpp"

#include "MarivoltWallpaper/tests/PlayerFakes.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace marivolt::wallpaper::testing;
using namespace std::chrono_literals;

namespace {

struct PlayerViewTest : ::testing::Test {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    FakeFactory factory;
    std::shared_ptr<PlayerView> view;

    void SetUp() override { view = make(); }
    void TearDown() override {
        view->dispose();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    // The first flag goes to the view, the second to its environment. TearDown() disposes only the
    // fixture's own view, so a test that makes another has to dispose it.
    std::shared_ptr<PlayerView> make(bool captures = false, bool aerialCreation = true) {
        auto made = PlayerView::make("ABC", captures, factory.environment(&clock, aerialCreation));
        made->setFrame({{0, 0}, {320, 200}});
        return made;
    }
    // Runs queued tasks without moving time, so a task that waits on the clock stays where it is.
    void run() { platform::core::MainExecutor::shared().runUntilIdle(); }
    void advance(std::chrono::nanoseconds by) { clock.advance(by); }
    // Loads an item and lets it reveal and finish its fade.
    std::shared_ptr<FakeContent> show(const PlaylistItem& item, bool park = false) {
        view->setItem(item, park);
        advance(20ms);
        advance(500ms);
        // The newest fake made, so this helper fits only items that make new content. For an item
        // revived from the parked slot nothing is made, and the result would be some other view.
        return factory.made.back();
    }
    bool isSubview(const std::shared_ptr<FakeContent>& content) const {
        return content->superview() == view.get();
    }
};

} // namespace

TEST_F(PlayerViewTest, NewContentStaysTransparentUntilReadyAndOldViewGoesAfterTheFade) {
    view->setPlaybackState(PlaybackState::playing);
    auto first = show(makeItem("A"));
    EXPECT_EQ(first->alphaValue(), 1);
    EXPECT_EQ(view->visibleContent.get().get(), first.get());

    // From here on fakes start unready, which holds the reveal open until ready is set by hand.
    factory.newContentIsReady = false;
    view->setItem(makeItem("B"), false);
    auto second = factory.made.back();
    EXPECT_EQ(second->alphaValue(), 0);
    EXPECT_EQ(view->pendingReveal(), second);
    // A full second of polls passes without a ready answer, and the old view is neither removed
    // nor paused.
    advance(1s);
    EXPECT_EQ(second->alphaValue(), 0);
    EXPECT_EQ(view->outgoingViews().size(), 1u);
    EXPECT_TRUE(first->playing); // the old picture keeps playing underneath

    second->ready = true;
    advance(20ms);
    EXPECT_EQ(view->pendingReveal(), nullptr);
    EXPECT_EQ(view->visibleContent.get().get(), second.get());
    EXPECT_EQ(first->disposes, 0); // still fading over it
    // The fade counts from the reveal: 399 ms is inside its 400 ms, 401 ms is past it.
    advance(399ms);
    EXPECT_EQ(first->disposes, 0);
    advance(2ms);
    EXPECT_EQ(first->disposes, 1);
    EXPECT_FALSE(isSubview(first));
    EXPECT_TRUE(view->outgoingViews().empty());
}

TEST_F(PlayerViewTest, ContentThatNeverReportsReadyIsRevealedAfterFiveSeconds) {
    factory.newContentIsReady = false;
    view->setItem(makeItem("A"), false);
    // The limit counts from setItem(): still hidden at 4980 ms, revealed at 5000 ms although ready
    // never turned true.
    advance(4980ms);
    EXPECT_EQ(view->pendingReveal(), factory.made.back());
    EXPECT_TRUE(view->isRevealPending());
    advance(20ms);
    EXPECT_EQ(view->pendingReveal(), nullptr);
    EXPECT_FALSE(view->isRevealPending());
    EXPECT_EQ(view->visibleContent.get().get(), factory.made.back().get());
}

TEST_F(PlayerViewTest, ReplacingAnUnrevealedViewDisposesItAtOnceUnlessParked) {
    factory.newContentIsReady = false;
    view->setItem(makeItem("A"), false);
    auto first = factory.made.back();
    // Nothing of the first view was ever shown, so there is no picture to fade from and it goes
    // within this call. With parking requested, the next one is kept instead, together with its
    // item.
    view->setItem(makeItem("B"), false);
    EXPECT_EQ(first->disposes, 1);
    EXPECT_FALSE(isSubview(first));

    auto second = factory.made.back();
    view->setItem(makeItem("C"), true);
    EXPECT_EQ(second->disposes, 0);
    EXPECT_EQ(view->parkedView(), second);
    EXPECT_EQ(view->parkedItem(), makeItem("B"));
}

TEST_F(PlayerViewTest, LoadingTheSameItemOrNilOverNilDoesNothing) {
    view->setItem(std::nullopt, false);
    EXPECT_TRUE(factory.made.empty());
    show(makeItem("A"));
    view->setItem(makeItem("A"), false);
    // The same item is no change even with parking requested, so the current view does not move to
    // the parked slot.
    view->setItem(makeItem("A"), true);
    EXPECT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(view->parkedView(), nullptr);
}

TEST_F(PlayerViewTest, ParkingSwapRevivesTheParkedViewWithoutLoadingAgain) {
    view->setPlaybackState(PlaybackState::playing);
    auto desktop = show(makeItem("desk"));
    // The helper runs 500 ms past the reveal, long enough to include the pause of the view being
    // parked.
    auto lock = show(makeItem("lock"), true);

    // The desktop view is parked: still a subview, paused 0.4 s after the reveal, then invisible.
    EXPECT_EQ(view->parkedView(), desktop);
    EXPECT_TRUE(isSubview(desktop));
    EXPECT_EQ(desktop->disposes, 0);
    EXPECT_FALSE(desktop->playing);
    EXPECT_EQ(desktop->alphaValue(), 0);

    // Back to the desktop item: the same view comes back, the Lock Screen view is parked in turn,
    // and a video that showed frames is revealed on the first poll even when it is not ready.
    desktop->ready = false;
    view->setItem(makeItem("desk"), true);
    EXPECT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(view->contentView(), desktop);
    EXPECT_EQ(view->parkedView(), lock);
    advance(20ms);
    EXPECT_EQ(view->pendingReveal(), nullptr);
    EXPECT_EQ(view->visibleContent.get().get(), desktop.get());
    EXPECT_TRUE(view->revealIsSurfaceSwitch());
    advance(500ms);
    EXPECT_EQ(desktop->alphaValue(), 1);
    EXPECT_EQ(lock->alphaValue(), 0);
    // A swap disposes neither view, even after its fade has ended. The hidden one lives until
    // discardParked().
    EXPECT_EQ(lock->disposes, 0);
    EXPECT_EQ(desktop->disposes, 0);

    view->discardParked();
    EXPECT_EQ(lock->disposes, 1);
    EXPECT_FALSE(isSubview(lock));
    EXPECT_EQ(view->contentView(), desktop);
}

TEST_F(PlayerViewTest, ParkedViewPausesAfterTheHostsSurfaceSwitchFade) {
    struct Case {
        bool hosted;
        std::string mode;
        std::chrono::milliseconds pauseAfter;
    };
    // The wait depends on hosting and mode together: 400 ms for a local view, 600 ms for a hosted
    // one on the default surface, 1100 ms when locked or idle. In the locked case the desktop
    // still plays 1099 ms after the reveal and is paused at 1101 ms.
    const Case cases[] = {{false, "default", 400ms},
                          {true, "default", 600ms},
                          {true, "locked", 1100ms},
                          {true, "idle", 1100ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + (c.hosted ? " hosted" : " local"));
        auto local = make();
        local->setPlaybackState(PlaybackState::playing);
        local->setRemotelyHosted(c.hosted);
        local->setHostEnvironment(c.mode, std::nullopt);
        local->setItem(makeItem("desk"), false);
        // 20 ms to the reveal and 500 ms for the fade, so the first load has settled before the
        // swap begins.
        advance(520ms);
        auto desktop = factory.made.back();
        local->setItem(makeItem("lock"), true);
        advance(20ms); // revealed now
        advance(c.pauseAfter - 1ms);
        EXPECT_TRUE(desktop->playing);
        advance(2ms);
        EXPECT_FALSE(desktop->playing);
        local->dispose();
    }
}

TEST_F(PlayerViewTest, PlaybackStateTable) {
    auto current = show(makeItem("A"));
    auto parked = show(makeItem("B"), true);
    // current is now B, parked is A.
    std::swap(current, parked);

    view->setPlaybackState(PlaybackState::paused);
    EXPECT_EQ(current->pauses, 1);
    view->setPlaybackState(PlaybackState::paused); // skipped
    EXPECT_EQ(current->pauses, 1);

    int parkedPauses = parked->pauses;
    view->setPlaybackState(PlaybackState::playing);
    // A repeated playing is passed on although a repeated paused is not: two calls give two plays,
    // while the pause count stayed at 1.
    view->setPlaybackState(PlaybackState::playing); // forced again
    EXPECT_EQ(current->plays, 2);
    EXPECT_EQ(parked->plays, 0); // only the current view resumes

    view->setPaused(true);
    EXPECT_EQ(current->pauses, 2);
    // A pause reaches the parked view as well, while playing above reached only the current one.
    EXPECT_EQ(parked->pauses, parkedPauses + 1);
    EXPECT_TRUE(view->actualIsPaused.get());
    view->setPaused(true); // skipped
    EXPECT_EQ(current->pauses, 2);

    const int currentStops = current->stops, parkedStops = parked->stops;
    view->setPlaybackState(PlaybackState::stopped);
    EXPECT_EQ(current->stops, currentStops + 1);
    EXPECT_EQ(parked->stops, parkedStops + 1);
    EXPECT_EQ(view->actualPlaybackState.get(), PlaybackState::stopped);

    // clear() keeps the state: a later load applies it to the new content.
    view->setPlaybackState(PlaybackState::playing);
    view->clear();
    auto next = show(makeItem("C"));
    // What matters is that the kept state arrives at the new content, not how often it is applied.
    EXPECT_GE(next->plays, 1);
}

TEST_F(PlayerViewTest, LockRampsOnVideosAndImmediatePausesOtherwise) {
    view->setPlaybackState(PlaybackState::playing);
    auto video = show(makeItem("V"));
    view->lockRampPause();
    ASSERT_EQ(video->ramps.size(), 1u);
    EXPECT_EQ(video->ramps[0], &LockRamp::pausing);
    // The view counts as paused as soon as the ramp starts, while the settled time stays empty
    // until the ramp's completion has run.
    EXPECT_TRUE(view->isPaused());
    EXPECT_EQ(view->lockRampSettledAt.get(), std::nullopt);
    // Pausing again while it ramps ends the ramp in a pause at once.
    view->setPaused(true);
    EXPECT_FALSE(video->ramping);
    // The fake keeps the completion for the test to call, so the settled time can be checked
    // before and after it.
    video->rampCompletion();
    EXPECT_TRUE(view->lockRampSettledAt.get().has_value());

    EXPECT_TRUE(view->lockRampResume());
    EXPECT_EQ(video->ramps.back(), &LockRamp::resuming);
    EXPECT_FALSE(view->isPaused());
    // A repeat during the ramp has to answer like the first call, since the resume is still being
    // handled by that ramp.
    EXPECT_TRUE(view->lockRampResume()); // not paused, still ramping up

    auto still = show(makeItem("S", MarivoltType::unsupported("marivolt.stillImage")));
    int pauses = still->pauses;
    // Stills do not ramp: resuming answers false, and pausing goes straight to the content's own
    // pause.
    EXPECT_FALSE(view->lockRampResume());
    view->lockRampPause();
    EXPECT_EQ(still->pauses, pauses + 1);
    EXPECT_TRUE(still->ramps.empty());
}

TEST_F(PlayerViewTest, PrimaryFlagAndLoopHandlerPassToTheNewVideo) {
    int loops = 0;
    view->onLoopCompleted = [&] { ++loops; };
    auto first = show(makeItem("A"));
    // Set once, while the first item is showing. Loading the second has to hand the flag over, so
    // that the two are not primary together.
    view->setPrimary(true);
    ASSERT_TRUE(first->loopHandler);
    auto second = show(makeItem("B"));
    EXPECT_TRUE(second->primary);
    EXPECT_FALSE(first->primary);
    // The callback was set before either load, yet the handler of the later content still reaches
    // it.
    second->loopHandler();
    EXPECT_EQ(loops, 1);
}

TEST_F(PlayerViewTest, StallProbe) {
    struct Case {
        const char* name;
        bool active;
        bool failed;
        std::optional<double> start;
        double moved;
        bool stalled;
    };
    // The border lies between 0.04 s and 0.05 s of progress over the 600 ms: 10.0 to 10.04 is a
    // stall, 10.0 to 10.05 is not. Content that is not playing, or has no progress to give, is not
    // called stalled, because a time that stands still proves nothing there.
    const Case cases[] = {
        {"moved 0.04 s", true, false, 10.0, 0.04, true},
        {"moved 0.05 s", true, false, 10.0, 0.05, false},
        {"moved 0.5 s", true, false, 10.0, 0.5, false},
        {"not playing", false, false, 10.0, 0.0, false},
        {"failed", true, true, 10.0, 0.0, true},
        {"no progress", true, false, std::nullopt, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto probed = make();
        probed->setPlaybackState(PlaybackState::playing);
        probed->setItem(makeItem(c.name), false);
        advance(520ms);
        auto content = factory.made.back();
        // Set once the load and fade are over, so that nothing the view does during them
        // overwrites these values.
        content->playing = c.active;
        content->failed = c.failed;
        content->progress = c.start;
        // The lambda holds its own shared pointer, so the view stays alive while the probe waits.
        auto task = platform::core::spawnOnMain([probed] { return probed->isStalled(600ms); });
        // Lets the probe read its starting progress and reach its wait. If the progress moved
        // before this, the probe would find 10.5 at both ends and take the 0.5 s case for a stall.
        run();
        // Without a starting value there is nothing to add to, and dereferencing an empty optional
        // is undefined.
        if (c.start) {
            *content->progress += c.moved;
        }
        advance(600ms);
        ASSERT_TRUE(task.isDone());
        EXPECT_EQ(task.result(), c.stalled);
        probed->dispose();
    }
}

TEST_F(PlayerViewTest, SnapshotsOnlyWithoutAerialCreation) {
    for (bool aerialCreation : {true, false}) {
        auto capturing = make(true, aerialCreation);
        capturing->setItem(makeItem("A"), false);
        run();
        // Capturing is on in both rounds, so the aerial flag alone decides whether a snapshot is
        // stored by itself.
        EXPECT_EQ(capturing->snapshotImage.get().has_value(), !aerialCreation);
        // snapshot(for:) answers either way, for the current and the parked item.
        capturing->setItem(makeItem("B"), true);
        auto parked = platform::core::spawnOnMain([capturing] { return capturing->snapshot(makeItem("A")); });
        // This item was never loaded, so neither the current nor the parked view can answer for
        // it.
        auto other = platform::core::spawnOnMain([capturing] { return capturing->snapshot(makeItem("Z")); });
        run();
        EXPECT_TRUE(parked.result().has_value());
        EXPECT_FALSE(other.result().has_value());
        capturing->dispose();
    }
}

TEST_F(PlayerViewTest, UnsupportedContentClearsTheView) {
    auto shown = show(makeItem("A"));
    view->setItem(makeItem("X", MarivoltType::unsupported("broken")), false);
    EXPECT_EQ(view->contentView(), nullptr);
    EXPECT_EQ(view->item(), std::nullopt);
    // No clock step lies in between: the old view is dropped at once, without the usual fade.
    EXPECT_EQ(shown->disposes, 1);
}

TEST_F(PlayerViewTest, HostingFlagsReachEveryContentView) {
    auto desktop = show(makeItem("A"));
    auto lock = show(makeItem("B"), true);
    // A is parked and B is current here, and both must learn of the change. C is loaded afterwards
    // and has to be given the values the view kept.
    view->setRemotelyHosted(true);
    view->setHostEnvironment("locked", "Dark");
    EXPECT_FALSE(desktop->locallyVisible);
    EXPECT_FALSE(lock->locallyVisible);
    EXPECT_EQ(desktop->hostMode, "locked");
    auto next = show(makeItem("C"));
    EXPECT_FALSE(next->locallyVisible);
    EXPECT_EQ(next->hostMode, "locked");
}

TEST_F(PlayerViewTest, DisposeIsFinalAndCancelsPendingWork) {
    factory.newContentIsReady = false;
    view->setItem(makeItem("A"), false);
    auto content = factory.made.back();
    ASSERT_TRUE(view->isRevealPending());
    view->dispose();
    // The second call must do nothing; the content's count stays at 1.
    view->dispose();
    EXPECT_EQ(content->disposes, 1);
    EXPECT_FALSE(view->isRevealPending());
    // A disposed view ignores further calls: no content is made for B, and the state stays stopped
    // even after asking for playing.
    view->setItem(makeItem("B"), false);
    view->setPlaybackState(PlaybackState::playing);
    EXPECT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(view->actualPlaybackState.get(), PlaybackState::stopped);
    // Past the 5 s limit at which unready content is revealed anyway. Alpha stays 0 because
    // dispose() ended that wait too.
    advance(6s);
    EXPECT_EQ(content->alphaValue(), 0);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(PlayerViewTest, TheAgentsFactoryWarnsAsTheViewWhenItCannotShowAKind) {
    auto sink = std::make_shared<platform::foundation::MemoryLogSink>();
    // The sink is shared by the whole process, so the previous one is kept and put back at the
    // end.
    auto previous = platform::foundation::SystemLog::setSink(sink);
    // The fake factory is bypassed: only the clock and the aerial flag are replaced, so the
    // refusals and their messages come from the default environment.
    auto environment = PlayerView::defaultEnvironment();
    environment.clock = &clock;
    environment.aerialCreationEnabled = [] { return true; };
    auto agentView = PlayerView::make("XYZ", false, environment);
    struct Case {
        MarivoltType type;
        std::string warning;
    } cases[] = {
        {MarivoltType::shader(), "[PlayerView XYZ]: Can't play shader scenes on this Mac or in this build"},
        {MarivoltType::fromRawValue("hologram"), "[PlayerView XYZ]: Unsupported marivolt type: hologram"},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty log, so its warnings cannot be left over from the case
        // before.
        sink->clear();
        agentView->setItem(makeItem("S", c.type), false);
        EXPECT_EQ(agentView->contentView(), nullptr);
        std::vector<std::string> warnings;
        // Keeps only error entries that name both the view and the refused kind, so other messages
        // cannot fail the comparison.
        for (const auto& entry : sink->entries())
            if (entry.type == platform::foundation::LogType::error &&
                entry.message.find("PlayerView") != std::string::npos &&
                entry.message.find(c.type.rawValue()) != std::string::npos)
                warnings.push_back(entry.message);
        // An empty list would let the loop below pass without comparing anything.
        ASSERT_FALSE(warnings.empty()) << c.warning;
        // Only the end is compared, so text in front of the bracketed view name is allowed.
        for (const auto& warning : warnings)
            EXPECT_TRUE(warning.ends_with(c.warning)) << warning;
    }
    agentView->dispose();
    platform::foundation::SystemLog::setSink(previous);
}
