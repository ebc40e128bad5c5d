// A scene view's audio feed: a view whose scene listens joins the shared tap while its ticks run
// and "scenesReactToSound" is on, its ticks carry the levels, and it leaves when any of that ends.
#include "SceneContentFixture.hpp"

using namespace marivolt::wallpaper::testing;

namespace {

class SceneAudioFeedTest : public SceneContentTest {
protected:
    void SetUp() override {
        SceneContentTest::SetUp();
        pacedViews = true;
        powerReading = {false, false};
        script(R"({"launches": [{"events": [{"op": "audio", "display": 0}]}]})");
    }

    std::shared_ptr<RecordingScene> listeningView() {
        auto view = makeView();
        EXPECT_TRUE(attached(view));
        view->play();
        EXPECT_TRUE(waitFor([&] { return view->wantsAudio(); })) << "the scene never said it listens";
        return view;
    }
    std::size_t ticksWithAudio() const { return count(received(), "tick 0 audio"); }
    void deliver() {
        std::vector<float> samples(960);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * static_cast<float>(std::sin(0.2 * double(i / 2)));
        audioCapture->deliverInterleaved(samples, 2);
    }
};

TEST_F(SceneAudioFeedTest, AListeningViewJoinsTheTapAndItsTicksCarryTheLevels) {
    soundOn = true;
    auto view = listeningView();
    EXPECT_EQ(logged("Scene wall-1/1: listens to sound"), 1u);
    EXPECT_TRUE(view->isListening());
    EXPECT_EQ(audio->listenerCount(), 1u);
    ASSERT_TRUE(waitFor([&] { return audio->tap() != nullptr; }));

    // Ticks before any sample carry nothing; once samples come, they carry the levels.
    clock.advance(100ms);
    settle(100ms);
    EXPECT_EQ(ticksWithAudio(), 0u);
    deliver();
    clock.advance(34ms);
    ASSERT_TRUE(waitFor([&] { return ticksWithAudio() >= 1; }, 5s)) << received();

    // Teardown leaves the tap, which closes 5 s later.
    view->dispose();
    EXPECT_FALSE(view->isListening());
    EXPECT_EQ(audio->listenerCount(), 0u);
    EXPECT_TRUE(audio->hasStopPending());
    clock.advance(5s);
    EXPECT_EQ(audio->tap(), nullptr);
}

TEST_F(SceneAudioFeedTest, SwitchingSoundOffLeavesAtOnceAndClosesTheTapImmediately) {
    soundOn = true;
    auto view = listeningView();
    ASSERT_TRUE(waitFor([&] { return audio->tap() != nullptr; }));

    // The next state (about once a second while ticking) sees the setting: the view leaves and
    // the tap closes at once, with no 5 s grace.
    soundOn = false;
    clock.advance(1s);
    EXPECT_FALSE(view->isListening());
    EXPECT_EQ(audio->tap(), nullptr);
    EXPECT_FALSE(audio->hasStopPending());
    EXPECT_EQ(std::count(audioLog.begin(), audioLog.end(), "Scene audio: stopped"), 1);
    ASSERT_TRUE(waitFor([&] { return audioCapture->liveStreamCount() == 0; }));

    // On again: the view listens again at the next state.
    soundOn = true;
    clock.advance(1s);
    EXPECT_TRUE(view->isListening());
    ASSERT_TRUE(waitFor([&] { return audio->tap() != nullptr; }));
    EXPECT_EQ(audioCapture->openCount(), 2);
}

TEST_F(SceneAudioFeedTest, NothingIsCapturedWhileSoundIsOffOrNoTicksRun) {
    soundOn = false;
    auto view = listeningView();
    clock.advance(2s);
    settle(100ms);
    EXPECT_FALSE(view->isListening());
    EXPECT_EQ(audioCapture->openCount(), 0) << "captured with \"scenesReactToSound\" off";
    EXPECT_EQ(ticksWithAudio(), 0u);

    // With sound on, a paused scene that has loaded stops ticking and so stops listening; the
    // tap waits 5 s for it.
    soundOn = true;
    clock.advance(1s);
    ASSERT_TRUE(view->isListening());
    view->pause();
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);
    clock.advance(40ms);
    EXPECT_FALSE(view->displayLink());
    EXPECT_FALSE(view->isListening());
    EXPECT_TRUE(audio->hasStopPending());
    view->play();
    EXPECT_TRUE(view->isListening()) << "ticks started again without listening";
    EXPECT_FALSE(audio->hasStopPending());
}

TEST_F(SceneAudioFeedTest, TwoListeningViewsShareTheTapAndOneComputationPerTick) {
    script(R"({"launches": [{"events": [{"op": "audio", "display": 0}],)"
           R"( "attachEvents": [{"op": "audio", "display": -1}]}]})");
    soundOn = true;
    auto first = listeningView();
    auto second = listeningView();
    ASSERT_NE(first->engineDisplay, second->engineDisplay) << "the views are not two displays of one engine";
    EXPECT_TRUE(first->isListening() && second->isListening());
    EXPECT_EQ(audio->listenerCount(), 2u);
    ASSERT_TRUE(waitFor([&] { return audio->tap() != nullptr; }));
    EXPECT_EQ(audioCapture->openCount(), 1) << "each view built a tap of its own";

    // Both views tick at the same moments: each moment's levels are computed once for both.
    const auto before = audio->computations();
    for (int i = 0; i < 3; ++i) {
        deliver();
        clock.advance(34ms);
    }
    const auto computed = audio->computations() - before;
    EXPECT_GE(computed, 2u);
    EXPECT_LE(computed, 3u) << "the two views' ticks computed the levels apart";
    const auto tickDisplay = "tick " + std::to_string(*second->engineDisplay) + " audio";
    ASSERT_TRUE(waitFor([&] { return ticksWithAudio() >= 2 && count(received(), tickDisplay) >= 2; }, 5s))
        << received();

    // One leaving keeps the tap.
    auto tap = audio->tap();
    second->dispose();
    EXPECT_EQ(audio->listenerCount(), 1u);
    EXPECT_FALSE(audio->hasStopPending());
    for (int i = 0; i < 60; ++i) { // 6 s of sound: past the delayed stop and the first retry
        deliver();
        clock.advance(100ms);
    }
    EXPECT_EQ(audio->tap(), tap);
    EXPECT_EQ(audioCapture->openCount(), 1);
}

} // namespace
