/*
 * Drives speed changes and rate ramps on video views and checks what reaches the player. The tests
 * build a view through the shared fixture, let it prepare, and then advance a clock by hand, so
 * ramp steps fall at known times. The speed governs two things together, the player's default rate
 * and the frame duration of the capped composition, while a running ramp may hold the actual rate
 * away from that default. A subclass whose template fails covers the speeds that depend on the
 * cap.
 */
#include "VideoViewFixtures.hpp"

#include "PelwarnFoundation/Shared/SimpleError.hpp"

namespace marivolt {
namespace {

using namespace std::chrono_literals;
using platform::media::MediaTime;
using testing::seconds;
using testing::VideoViewTest;
using testing::waitFor;

// A video view whose capped template cannot be built, as when the system refuses the composition.
class TemplateFailingVideoView : public VideoView {
public:
    // Loading starts only once the object is complete, because a virtual call made from a base
    // constructor would not reach the override below.
    static std::shared_ptr<TemplateFailingVideoView> make(const std::string& url, double speed,
                                                          Options options) {
        std::shared_ptr<TemplateFailingVideoView> view(new TemplateFailingVideoView(speed, options));
        view->load(url);
        return view;
    }

protected:
    using VideoView::VideoView;
    platform::core::Task<std::shared_ptr<platform::media::MutableVideoComposition>>
    makeFrameRateCappedVideoComposition(std::shared_ptr<const platform::media::Asset>) override {
        // The co_return after this is never reached, but it makes the function a coroutine, so the
        // error travels in the task to whoever awaits it instead of leaving the call directly.
        throw pelwarn::SimpleError("Failed to create video composition");
        co_return nullptr;
    }
};

class VideoViewSpeedTest : public VideoViewTest {
protected:
    // A playing view with its first pictures on screen.
    std::shared_ptr<VideoView> playingView(double speed = 1.0, double clipSeconds = 10) {
        auto view = makeView(clip(24, clipSeconds), speed);
        view->play();
        // An ASSERT cannot be used here, because it returns without a value and this helper must
        // return the view.
        EXPECT_TRUE(waitShowing(*view));
        play(*view, 0.1);
        return view;
    }

    // Steps the clock 16 ms at a time until the ramp ends, recording the player's rate after each.
    std::vector<float> stepRamp(VideoView& view, double limit = 10) {
        std::vector<float> rates;
        // The limit counts clock seconds, so a ramp that fails to end stops the loop after about
        // 10 / 0.016 = 625 steps instead of hanging. The rate is read after the advance, so the
        // last entry is the one the ramp finished on.
        for (double t = 0; view.isRamping() && t < limit; t += 0.016) {
            clock.advance(16ms);
            if (view.player()) {
                rates.push_back(view.player()->rate());
            }
        }
        return rates;
    }
};

TEST_F(VideoViewSpeedTest, SpeedChangesMoveTheCompositionAndTheRate) {
    auto view = playingView(1.0, 1.2);
    EXPECT_FALSE(view->playbackComposition()) << "24 fps at 1.0 needs no cap";

    EXPECT_TRUE(view->setPlaybackSpeed(1.5));
    EXPECT_EQ(view->playbackSpeed(), 1.5);
    ASSERT_TRUE(view->playbackComposition());
    // 3000/60000 is 0.05 s of media; at speed 1.5 that passes in 1/30 s of clock time, which holds
    // the output at 30 pictures a second.
    EXPECT_EQ(view->playbackComposition()->frameDuration(), MediaTime(3000, 60000));
    EXPECT_EQ(view->player()->defaultRate(), 1.5f);
    EXPECT_EQ(view->player()->rate(), 1.5f);
    for (const auto& item : view->player()->items()) {
        EXPECT_EQ(item->videoComposition(), view->playbackComposition());
    }
    // Copies the looper makes later carry it too.
    int loopsBefore = view->looper()->loopCount();
    // One second at 1.5 covers 1.5 s of media, more than the 1.2 s clip, so at least one loop must
    // end in it.
    play(*view, 1.0);
    // The condition is never true, so this simply gives pending work 50 ms to finish before the
    // loop count is read.
    waitFor([] { return false; }, 50ms);
    EXPECT_GT(view->looper()->loopCount(), loopsBefore);
    for (const auto& item : view->player()->items()) {
        EXPECT_EQ(item->videoComposition(), view->playbackComposition());
    }

    // 1.7 counts as 1.0; the current speed again is a success that changes nothing.
    EXPECT_TRUE(view->setPlaybackSpeed(1.7));
    EXPECT_EQ(view->playbackSpeed(), 1.0);
    EXPECT_FALSE(view->playbackComposition());
    // 0.25 is a marker that no speed in this test would set. If setting the current speed again
    // reapplied the rate, the check below would read 1.0.
    view->player()->setRate(0.25f);
    EXPECT_TRUE(view->setPlaybackSpeed(1.0));
    EXPECT_EQ(view->player()->rate(), 0.25f) << "the same speed does not touch the player";

    // A paused view takes the new default rate without starting.
    view->pause();
    EXPECT_TRUE(view->setPlaybackSpeed(0.75));
    EXPECT_EQ(view->player()->defaultRate(), 0.75f);
    EXPECT_EQ(view->player()->rate(), 0.0f);
}

TEST_F(VideoViewSpeedTest, SpeedNeedingAnUnpreparedCapIsRefused) {
    auto view = keep(TemplateFailingVideoView::make(clip(60).string(), 0.5, options()));
    std::vector<std::string> errors;
    view->onPlaybackError = [&](const std::string& message) { errors.push_back(message); };
    ASSERT_TRUE(waitPrepared(*view));
    ASSERT_TRUE(view->player()) << "60 x 0.5 = 30 plays without a cap";
    EXPECT_FALSE(view->compositionTemplate());
    EXPECT_FALSE(view->playbackComposition());

    EXPECT_FALSE(view->setPlaybackSpeed(0.75)); // 45 > 30.001
    // A refusal must leave the old speed and default rate in place, so that the reported speed
    // still matches what the player does.
    EXPECT_EQ(view->playbackSpeed(), 0.5);
    EXPECT_EQ(view->player()->defaultRate(), 0.5f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "This playback speed is unavailable because its frame-rate limit could not be prepared.");
    EXPECT_TRUE(view->setPlaybackSpeed(0.5));
    EXPECT_EQ(errors.size(), 1u);

    // At a speed that needs the cap the view never gets a player.
    auto capped = keep(TemplateFailingVideoView::make(clip(60).string(), 1.0, options()));
    std::vector<std::string> cappedErrors;
    // The handler has to be attached before waitPrepared, or the error raised during preparation
    // would go uncounted.
    capped->onPlaybackError = [&](const std::string& message) { cappedErrors.push_back(message); };
    capped->play();
    ASSERT_TRUE(waitPrepared(*capped));
    EXPECT_FALSE(capped->player());
    ASSERT_EQ(cappedErrors.size(), 1u);
    EXPECT_EQ(cappedErrors[0],
              "Unable to prepare playback within the frame-rate limit: Failed to create video composition");
}

TEST_F(VideoViewSpeedTest, DownwardRampEasesToAPauseWithoutStoppingEarly) {
    auto view = playingView();
    int completions = 0;
    view->rampRate(LockRamp::pausing, [&] { ++completions; });
    EXPECT_TRUE(view->isRamping());
    EXPECT_FALSE(view->isActivelyPlaying()) << "a pausing ramp counts as not playing at once";

    auto rates = stepRamp(*view);
    EXPECT_FALSE(view->isRamping());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(view->player()->rate(), 0.0f);
    // 5 s / 0.016 s is about 312 steps. The bound of 250 leaves slack but still catches a ramp
    // that stops well before its end.
    ASSERT_GT(rates.size(), 250u) << "about one step per 16 ms over 5 s";
    // The last entry is 0, which would break the lower bound checked in the loop. Before that
    // final pause no step may drop below minimumRampRate, since a rate of 0 would already have
    // stopped the player.
    rates.pop_back(); // the final pause
    for (std::size_t i = 0; i < rates.size(); ++i) {
        EXPECT_GE(rates[i], VideoView::minimumRampRate) << i;
        if (i > 0) {
            EXPECT_LE(rates[i], rates[i - 1]) << i;
        }
    }
    EXPECT_LT(rates.back(), 0.01f);
    EXPECT_GT(rates.front(), 0.9f);
}

TEST_F(VideoViewSpeedTest, UpwardRampLandsOnTheSpeedReadAfresh) {
    auto view = playingView(1.5);
    view->pause();
    view->rampRate(LockRamp::resuming);
    EXPECT_TRUE(view->isActivelyPlaying()) << "a resuming ramp counts as playing at once";
    // 30 steps of 16 ms make 480 ms, which has to fall inside the ramp: the rate has left 0 but
    // not yet reached 1.5.
    for (int i = 0; i < 30; ++i) {
        clock.advance(16ms);
    }
    float midway = view->player()->rate();
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 1.5f);

    // A speed change during the ramp sets only the default rate; the ramp ends on it.
    EXPECT_TRUE(view->setPlaybackSpeed(0.75));
    EXPECT_EQ(view->player()->defaultRate(), 0.75f);
    // Exact equality is valid because the clock has not moved since midway was read.
    EXPECT_EQ(view->player()->rate(), midway) << "the ramp, not the speed change, sets the rate";
    EXPECT_TRUE(view->isRamping());
    auto rates = stepRamp(*view);
    EXPECT_FALSE(view->isRamping());
    EXPECT_EQ(view->player()->rate(), 0.75f);
    for (float r : rates) {
        EXPECT_GE(r, VideoView::minimumRampRate);
    }
}

TEST_F(VideoViewSpeedTest, RampsWithNothingToDoCompleteAtOnce) {
    // A downward ramp on a paused player.
    auto view = playingView();
    view->pause();
    int completions = 0;
    view->rampRate(LockRamp::pausing, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(view->isRamping());

    // Before the player exists: play or pause, then the completion.
    auto early = makeView(clip(24));
    int earlyCompletions = 0;
    early->rampRate(LockRamp::resuming, [&] { ++earlyCompletions; });
    EXPECT_EQ(earlyCompletions, 1);
    EXPECT_TRUE(early->isActivelyPlaying());
    // Without a player, the pause can only cancel the remembered wish to play; the player
    // installed later must therefore stay at rate 0.
    early->rampRate(LockRamp::pausing, [&] { ++earlyCompletions; });
    EXPECT_EQ(earlyCompletions, 2);
    EXPECT_FALSE(early->isActivelyPlaying());
    ASSERT_TRUE(waitPrepared(*early));
    EXPECT_EQ(early->player()->rate(), 0.0f);

    // On a disposed view nothing happens, not even the completion.
    early->dispose();
    early->rampRate(LockRamp::resuming, [&] { ++earlyCompletions; });
    EXPECT_EQ(earlyCompletions, 2);
}

TEST_F(VideoViewSpeedTest, CancelledRampsNeverComplete) {
    auto view = playingView();
    int first = 0, second = 0;
    view->rampRate(LockRamp::pausing, [&] { ++first; });
    // 100 ms leaves the first ramp unfinished, so the second one replaces it and the first
    // completion must be dropped, not called early.
    clock.advance(100ms);
    view->rampRate(LockRamp::resuming, [&] { ++second; });
    stepRamp(*view);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(view->player()->rate(), 1.0f);

    // play() ends a running ramp at once and plays at the speed.
    int third = 0;
    view->rampRate(LockRamp::pausing, [&] { ++third; });
    clock.advance(1s);
    view->play();
    EXPECT_FALSE(view->isRamping());
    EXPECT_EQ(view->player()->rate(), 1.0f);
    stepRamp(*view, 6);
    // stepRamp returned at once because no ramp was running, so the clock is moved here, past the
    // 5 s the cancelled ramp would have taken.
    clock.advance(6s);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(view->player()->rate(), 1.0f) << "the cancelled ramp never touches the player again";

    // Disposal cancels the ramp but keeps it reported.
    int fourth = 0;
    view->rampRate(LockRamp::pausing, [&] { ++fourth; });
    view->dispose();
    EXPECT_TRUE(view->isRamping());
    // The clock is advanced directly, since isRamping() stays true after disposal and stepRamp
    // would run on to its limit.
    clock.advance(6s);
    EXPECT_EQ(fourth, 0);
}

} // namespace
} // namespace marivolt
