// The shared audio tap on the fake capture and the manual clock: listeners and the delayed stop,
// the shared computation, silence and the retry back-off, the receive step and the window, the
// layout, failures, the default output changing and the user's consent.
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/Scenes/SceneAudio.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Alert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace platform;
using namespace std::chrono_literals;
using Status = system::AudioCapturePermission::Status;

namespace {

// Gives each test a fake capture, a manual clock and a real setup queue. Taps are built and closed
// on that queue and reported on the main executor, so a test has to call settle or waitFor before
// it looks at the fake's counters.
class SceneAudioTest : public ::testing::Test {
protected:
    // Without a permission object the tap is built with no question of consent, which most tests
    // here rely on.
    std::shared_ptr<SceneAudio> makeAudio(system::AudioCapturePermission* permission = nullptr) {
        SceneAudio::Environment environment;
        environment.capture = capture;
        environment.clock = &clock;
        environment.setupQueue = setupQueue;
        environment.permission = permission;
        // Warnings and other messages are kept apart, so a test also checks the level at which a
        // line was logged.
        environment.log = [this](bool warning, const std::string& text) {
            (warning ? warnings : infos).push_back(text);
        };
        return SceneAudio::make(std::move(environment));
    }

    // The 3 s are real time and only bound a failing test; the manual clock stands still
    // meanwhile.
    bool waitFor(const std::function<bool()>& done) {
        return core::MainExecutor::shared().runUntil(done, 3s);
    }
    // Lets the setup queue finish what it was given and the main executor take the results.
    void settle() {
        for (int round = 0; round < 3; ++round) { // a build's result may close a tap in turn
            std::atomic<bool> drained{false};
            // The queue is serial, so once this marker has run, everything posted before it has
            // run too.
            setupQueue->post([&] { drained = true; });
            waitFor([&] { return drained.load(); });
            // Takes in results that may post new work to the setup queue, which the next round
            // then waits for.
            core::MainExecutor::shared().runUntilIdle();
        }
    }
    std::shared_ptr<SceneAudio::Tap> tapOf(SceneAudio& audio) {
        // A failure is recorded but the test goes on, and the result is then null.
        EXPECT_TRUE(waitFor([&] { return audio.tap() != nullptr; })) << "no tap was built";
        return audio.tap();
    }
    // A tone of `frames` stereo frames, interleaved.
    static std::vector<float> tone(std::size_t frames, float amplitude = 0.5f) {
        // Both channels get the same value. A step of 0.13 radians per frame is about 993 Hz at
        // 48000 Hz.
        std::vector<float> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = amplitude * static_cast<float>(std::sin(0.13 * double(i)));
        return samples;
    }
    // 480 stereo frames, or 10 ms at 48000 Hz. They are in the tap when this returns, stamped with
    // the manual clock's time.
    void deliver() { capture->deliverInterleaved(tone(480), 2); }
    std::size_t logged(const std::vector<std::string>& lines, const std::string& text) const {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
    }

    core::ManualClock clock;
    std::shared_ptr<system::FakeAudioCapture> capture = system::FakeAudioCapture::make();
    std::shared_ptr<core::SerialExecutor> setupQueue = core::SerialExecutor::make("scene-audio-test-setup");
    std::vector<std::string> infos;
    std::vector<std::string> warnings;
    int a = 0, b = 0; // two listeners' identities
};

// MARK: Listeners

TEST_F(SceneAudioTest, TwoListenersShareOneComputationPer28msAndOneLeavingKeepsTheTap) {
    auto audio = makeAudio();
    audio->addListener(&a);
    audio->addListener(&b);
    auto tap = tapOf(*audio);
    ASSERT_TRUE(tap);
    EXPECT_EQ(capture->openCount(), 1) << "the second listener built a second tap";
    EXPECT_EQ(
        logged(infos,
               "Scene audio: listening to system output (48000 Hz, 1 tap stream(s) after 0 device input(s))"),
        1u);

    deliver();
    auto first = audio->latestLevels();
    auto second = audio->latestLevels();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // Both calls fall on the same moment of the manual clock, so the second gets the stored
    // result.
    EXPECT_EQ(audio->computations(), 1u);
    EXPECT_GT((*first)[0], 0.0f) << "a tone reads as silence";

    clock.advance(27ms);
    // New samples alone do not cause a new computation; only the age of the last one counts.
    deliver();
    ASSERT_TRUE(audio->latestLevels());
    EXPECT_EQ(audio->computations(), 1u) << "levels 27 ms old were computed again";
    // At exactly 28 ms the levels are computed again. The second call below then shares that
    // result, which makes two computations and not three.
    clock.advance(1ms);
    ASSERT_TRUE(audio->latestLevels());
    ASSERT_TRUE(audio->latestLevels());
    EXPECT_EQ(audio->computations(), 2u);

    audio->removeListener(&a, false);
    EXPECT_EQ(audio->tap(), tap);
    EXPECT_FALSE(audio->hasStopPending());
    // Twice the 5 s grace, to show that no stop was scheduled.
    clock.advance(10s);
    EXPECT_EQ(audio->tap(), tap);
}

TEST_F(SceneAudioTest, TheLastListenerLeavingClosesTheTap5sLaterUnlessOneJoinsAgain) {
    auto audio = makeAudio();
    audio->addListener(&a);
    auto tap = tapOf(*audio);
    EXPECT_TRUE(audio->observesDefaultOutput());

    // Back within 5 s: the same tap.
    audio->removeListener(&a, false);
    EXPECT_TRUE(audio->hasStopPending());
    clock.advance(4900ms);
    EXPECT_EQ(audio->tap(), tap);
    // A different listener joining cancels the pending stop just as well as the one that left.
    audio->addListener(&b);
    EXPECT_FALSE(audio->hasStopPending());
    // Goes past the moment at which the cancelled stop would have fired.
    clock.advance(10s);
    settle();
    EXPECT_EQ(audio->tap(), tap);
    EXPECT_EQ(capture->openCount(), 1);

    // Gone for 5 s: closed on the setup queue, the output listener removed.
    audio->removeListener(&b, false);
    clock.advance(4999ms);
    EXPECT_EQ(audio->tap(), tap);
    // Completes the 5 s exactly, counted from the second leave and not from the first.
    clock.advance(1ms);
    EXPECT_EQ(audio->tap(), nullptr);
    // The tap is already gone for callers, but its stream is closed on the setup queue, so the
    // counters are right only after this.
    settle();
    EXPECT_EQ(capture->closeCount(), 1);
    EXPECT_EQ(capture->liveStreamCount(), 0);
    EXPECT_FALSE(audio->observesDefaultOutput());
    EXPECT_EQ(capture->observationCount(), 0u);
    EXPECT_EQ(logged(infos, "Scene audio: stopped"), 1u);
    EXPECT_FALSE(audio->latestLevels());
}

TEST_F(SceneAudioTest, LeavingImmediatelyClosesAtOnceAndABuildWithNobodyLeftIsNotKept) {
    auto audio = makeAudio();
    audio->addListener(&a);
    tapOf(*audio);
    // Passing true skips the 5 s grace.
    audio->removeListener(&a, true);
    EXPECT_EQ(audio->tap(), nullptr);
    EXPECT_FALSE(audio->hasStopPending());
    settle();
    EXPECT_EQ(capture->liveStreamCount(), 0);

    // The view leaves while its tap is still being built: the new tap is closed, not kept.
    audio->addListener(&a);
    // Runs before the main executor has had a turn, so the build's result arrives when no listener
    // is left.
    audio->removeListener(&a, true);
    settle();
    // One open for the first tap and one for the build that was thrown away; that build was not
    // cancelled, only closed afterwards.
    EXPECT_EQ(capture->openCount(), 2);
    EXPECT_EQ(audio->tap(), nullptr);
    EXPECT_EQ(capture->liveStreamCount(), 0);
}

// MARK: Silence, failures and retries

TEST_F(SceneAudioTest, SilenceGivesNoLevelsAndRebuildsBackOffFrom3To60sUntilSamplesCome) {
    auto audio = makeAudio();
    audio->addListener(&a);
    tapOf(*audio);
    // Retry delays count from the start of the last build, not from the last sample.
    const auto built = *audio->lastStartAttempt();
    deliver();
    EXPECT_TRUE(audio->latestLevels());

    clock.advance(249ms);
    EXPECT_TRUE(audio->latestLevels()) << "samples 249 ms old are still fresh";
    // At exactly 250 ms the samples are stale. The levels stop, but no rebuild follows yet because
    // 3 s have not passed since the build.
    clock.advance(1ms);
    EXPECT_FALSE(audio->latestLevels()) << "a tap silent for 0.25 s gave levels";
    EXPECT_EQ(capture->openCount(), 1);

    // Rebuilds come once the delay since the last build has passed: 3, 6, 12, 24, 48, 60, 60 s.
    const double delays[] = {3, 6, 12, 24, 48, 60, 60};
    auto attempt = built;
    int opens = 1;
    for (double delay : delays) {
        // Lands exactly on the delay, where no rebuild may happen yet. The extra nanosecond below
        // takes it past the limit.
        clock.advanceTo(attempt + std::chrono::seconds(static_cast<int>(delay)));
        EXPECT_FALSE(audio->latestLevels());
        EXPECT_EQ(capture->openCount(), opens) << "rebuilt before " << delay << " s had passed";
        clock.advance(1ns);
        // Returns nothing but starts the rebuild, which settle then lets finish.
        EXPECT_FALSE(audio->latestLevels());
        settle();
        ++opens;
        EXPECT_EQ(capture->openCount(), opens) << "no rebuild " << delay << " s after the last";
        EXPECT_EQ(capture->liveStreamCount(), 1) << "the silent tap was not closed";
        // The rebuild has its own start time, and the next delay is measured from it.
        attempt = *audio->lastStartAttempt();
    }
    EXPECT_EQ(audio->retryDelay(), 60);

    // Samples bring the delay back to 3 s.
    tapOf(*audio);
    // A new tap alone does not reset the delay. Samples must arrive and be read through
    // latestLevels.
    deliver();
    EXPECT_TRUE(audio->latestLevels());
    EXPECT_EQ(audio->retryDelay(), 3);
}

TEST_F(SceneAudioTest, AFailedBuildIsLoggedOncePerAttemptAndRetriedOnlyWhileViewsListen) {
    system::FakeAudioCapture::Setup failing;
    // Fails while the stream is being opened, so this attempt leaves no stream to close.
    failing.openFailure = system::AudioCaptureFailure("sound server", 6);
    capture->setSetup(failing);
    auto audio = makeAudio();
    audio->addListener(&a);
    settle();
    EXPECT_EQ(audio->tap(), nullptr);
    EXPECT_FALSE(audio->isStarting());
    const std::string warning = "Scene audio: no tap (retrying while scenes listen): sound server 6";
    EXPECT_EQ(logged(warnings, warning), 1u);

    // Nothing happens until a view asks for levels after the delay.
    clock.advance(10s);
    // Would let a retry finish if the clock alone could start one. The open count of 1 shows that
    // it cannot.
    settle();
    EXPECT_EQ(capture->openCount(), 1);
    // 10 s is past the first delay of 3 s, so asking for levels starts the second attempt and the
    // delay becomes 6 s.
    EXPECT_FALSE(audio->latestLevels());
    settle();
    EXPECT_EQ(capture->openCount(), 2);
    EXPECT_EQ(logged(warnings, warning), 2u);

    // A start that fails closes what was built; then the capture recovers.
    system::FakeAudioCapture::Setup startFails;
    // Here the stream opens and then fails to start, so there is something to close, which the
    // live stream count checks.
    startFails.startFailure = system::AudioCaptureFailure("start", 3);
    capture->setSetup(startFails);
    // Past the 6 s now in force; after this failure the delay is 12 s.
    clock.advance(7s);
    EXPECT_FALSE(audio->latestLevels());
    settle();
    EXPECT_EQ(logged(warnings, "Scene audio: no tap (retrying while scenes listen): start 3"), 1u);
    EXPECT_EQ(capture->liveStreamCount(), 0);
    capture->setSetup({});
    // Past the 12 s delay, so this attempt meets the working setup.
    clock.advance(13s);
    EXPECT_FALSE(audio->latestLevels());
    auto tap = tapOf(*audio);
    deliver();
    EXPECT_TRUE(audio->latestLevels());

    // Without listeners a silent or missing tap is not retried.
    audio->removeListener(&a, true);
    // Longer than the highest delay of 60 s, so only the missing listener can be what prevents a
    // retry.
    clock.advance(120s);
    EXPECT_FALSE(audio->latestLevels());
    settle();
    // One first attempt, a failed retry, a failed start and the recovery.
    EXPECT_EQ(capture->openCount(), 4);
}

TEST_F(SceneAudioTest, TheDefaultOutputChangingRebuildsTheTapWhileViewsListen) {
    auto audio = makeAudio();
    capture->changeDefaultOutput(); // nobody listens: nothing registered, nothing happens
    settle();
    EXPECT_EQ(capture->openCount(), 0);

    audio->addListener(&a);
    auto tap = tapOf(*audio);
    // The clock has not moved since the build, so this rebuild does not wait for the retry delay.
    capture->changeDefaultOutput();
    settle();
    EXPECT_EQ(logged(infos, "Scene audio: output device changed; rebuilding the tap"), 1u);
    auto rebuilt = tapOf(*audio);
    EXPECT_NE(rebuilt, tap);
    EXPECT_EQ(capture->openCount(), 2);
    EXPECT_EQ(capture->liveStreamCount(), 1) << "the old tap was not closed";

    // A listener whose server went away is registered again with the next build.
    capture->endObservations();
    capture->changeDefaultOutput();
    settle();
    EXPECT_EQ(capture->openCount(), 2) << "an ended listener still rebuilt";
    // Past the 3 s delay. No samples were delivered, so the next request for levels rebuilds the
    // tap.
    clock.advance(4s);
    EXPECT_FALSE(audio->latestLevels()); // silent: rebuilt, and the listener made anew
    settle();
    capture->changeDefaultOutput();
    settle();
    // Two in all: one from the first change and one from the last. The change made while the
    // listener was gone left no line.
    EXPECT_EQ(logged(infos, "Scene audio: output device changed; rebuilding the tap"), 2u);
}

// MARK: The tap's rings

class SceneAudioTapTest : public SceneAudioTest {
protected:
    // Builds the tap directly, without the setup queue, so it is ready on return and a failure is
    // thrown straight to the test.
    std::shared_ptr<SceneAudio::Tap> makeTap(system::FakeAudioCapture::Setup setup = {}) {
        capture->setSetup(setup);
        return SceneAudio::Tap::make(*capture, clock,
                                     [this](const std::string& text) { warnings.push_back(text); });
    }
    // Counting values make each sample show its own position, so a gap or a wrong order is visible
    // in the result. Floats hold whole numbers of this size exactly.
    static std::vector<float> range(float from, std::size_t count) {
        std::vector<float> values(count);
        std::iota(values.begin(), values.end(), from);
        return values;
    }
    // Points into the caller's samples without copying them, so the vector must live until the
    // delivery is done. The size is given in bytes, not in frames.
    static system::AudioCaptureBuffer buffer(const std::vector<float>& samples, std::uint32_t channels) {
        return {samples.data(), static_cast<std::uint32_t>(samples.size() * sizeof(float)), channels};
    }
};

TEST_F(SceneAudioTapTest, MonoFillsBothChannelsPlanarFillsEachAndInterleavedSplits) {
    auto tap = makeTap();
    EXPECT_FALSE(tap->lastDelivery());
    const auto mono = range(1, 3);
    const auto left = range(10, 4);
    const auto right = range(20, 5); // the shorter buffer bounds the frames
    const auto stereo = std::vector<float>{1, -1, 2, -2};
    struct Case {
        const char* name;
        std::vector<system::AudioCaptureBuffer> buffers;
        std::vector<float> left, right;
    };
    // Frames come from samples per channel: the four interleaved values make 2 frames, while three
    // mono values make 3 that go to both sides.
    const Case cases[] = {
        {"mono", {buffer(mono, 1)}, {1, 2, 3}, {1, 2, 3}},
        {"no channel count counts as mono", {buffer(mono, 0)}, {1, 2, 3}, {1, 2, 3}},
        {"planar stereo", {buffer(left, 1), buffer(right, 1)}, {10, 11, 12, 13}, {20, 21, 22, 23}},
        {"interleaved stereo", {buffer(stereo, 2)}, {1, 2}, {-1, -2}},
        {"empty buffers are passed over", {{nullptr, 0, 1}, buffer(mono, 1)}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        // Zeros first, so each case reads only what it wrote.
        const std::vector<float> zeros(2 * SceneAudio::Tap::ringSize, 0.0f);
        // As many stereo frames as the ring holds, so nothing from the case before is left in
        // either channel.
        capture->deliverInterleaved(zeros, 2);
        capture->deliver(c.buffers);
        // One sample more than the case wrote. The extra one in front must be a zero from the
        // fill, which proves that no further frame was written: planar stereo gives {0, 10, 11,
        // 12, 13} on the left.
        const auto window = tap->window(c.left.size() + 1);
        auto expectedLeft = std::vector<float>{0};
        expectedLeft.insert(expectedLeft.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(window.left, expectedLeft) << c.name;
        auto expectedRight = std::vector<float>{0};
        expectedRight.insert(expectedRight.end(), c.right.begin(), c.right.end());
        EXPECT_EQ(window.right, expectedRight) << c.name;
    }
    // The clock was never moved, so the delivery time equals the current time.
    EXPECT_EQ(tap->lastDelivery(), clock.now());
}

TEST_F(SceneAudioTapTest, TheWindowEndsAtTheHeadAcrossTheRingsWrap) {
    auto tap = makeTap();
    // 8300 frames go into a ring of 8192, so the newest overwrite the oldest 108. The last 400 are
    // the values 7900 to 8299.
    const auto first = range(0, 8000);
    const auto more = range(8000, 300);
    capture->deliver(std::vector{buffer(first, 1)});
    capture->deliver(std::vector{buffer(more, 1)});
    const auto window = tap->window(400);
    EXPECT_EQ(window.left, range(7900, 400)) << "the window across the wrap is out of order";
    EXPECT_EQ(window.right, range(7900, 400));
    // A request larger than the ring is cut to the ring's size and then starts at the oldest value
    // still held, 8300 - 8192 = 108.
    const auto whole = tap->window(100000);
    ASSERT_EQ(whole.left.size(), SceneAudio::Tap::ringSize);
    EXPECT_EQ(whole.left.front(), 8300.0f - 8192.0f);
    EXPECT_EQ(whole.left.back(), 8299.0f);
}

TEST_F(SceneAudioTapTest, TheLayoutSkipsAndSwitchesOffTheOutputDevicesOwnInputs) {
    struct Case {
        int device, total;
        const char* layout;
        // The on/off flags the tap is expected to hand the capture, one per input stream; an empty
        // list means that it set none.
        std::vector<std::vector<bool>> usages;
    };
    // The device's streams come first and are switched off, the rest are the tap's. Where the
    // device claims more streams than exist, as with 3 of 2, the count is held to the total and no
    // tap stream remains.
    const Case cases[] = {
        {0, 1, "1 tap stream(s) after 0 device input(s)", {}},
        {2, 4, "2 tap stream(s) after 2 device input(s)", {{false, false, true, true}}},
        {3, 2, "0 tap stream(s) after 2 device input(s)", {{false, false}}},
    };
    for (const auto& c : cases) {
        // A new capture per case, so that the recorded flags come from this case alone.
        capture = system::FakeAudioCapture::make();
        system::FakeAudioCapture::Setup setup;
        setup.deviceInputStreams = c.device;
        setup.totalInputStreams = c.total;
        auto tap = makeTap(setup);
        EXPECT_EQ(tap->layout(), c.layout);
        EXPECT_EQ(capture->usages(), c.usages) << c.layout;
    }

    // The device's buffers come first and are passed over.
    capture = system::FakeAudioCapture::make();
    system::FakeAudioCapture::Setup setup;
    setup.deviceInputStreams = 2;
    setup.totalInputStreams = 4;
    // The failing status gives a warning and not an exception. The tap is still built and has to
    // pass over the device's buffers itself.
    setup.usageStatus = -50;
    auto tap = makeTap(setup);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Scene audio: couldn't switch off the output device's inputs: -50"}));
    const auto device = range(100, 2);
    const auto tapped = range(1, 2);
    // The first two buffers belong to the device. The third is one interleaved frame, so the left
    // ring gets 1 and the right one 2.
    capture->deliver(std::vector{buffer(device, 2), buffer(device, 2), buffer(tapped, 2)});
    EXPECT_EQ(tap->window(1).left, (std::vector<float>{1}));
    EXPECT_EQ(tap->window(1).right, (std::vector<float>{2}));
    // Holds only the device's buffers, so nothing is written and the window still ends with the
    // earlier frame.
    capture->deliver(std::vector{buffer(device, 2), buffer(device, 2)});
    EXPECT_EQ(tap->window(1).left, (std::vector<float>{1})) << "the device's own input reached the rings";
}

TEST_F(SceneAudioTapTest, FailuresCarryTheStepsTextAndLeaveNothingOpen) {
    EXPECT_EQ(makeTap()->sampleRate(), 48000);
    system::FakeAudioCapture::Setup unknownRate;
    // A rate of 0 stands for one the capture could not tell.
    unknownRate.sampleRate = 0;
    EXPECT_EQ(makeTap(unknownRate)->sampleRate(), 48000) << "an unknown rate is 48000";
    system::FakeAudioCapture::Setup rate;
    rate.sampleRate = 44100;
    EXPECT_EQ(makeTap(rate)->sampleRate(), 44100);

    struct Case {
        // Chooses whether the failure comes when the stream starts or already when it opens.
        bool atStart;
        system::AudioCaptureFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {false, {"sound server", 6}, "sound server 6"},
        {false, {"default sink", 5}, "default sink 5"},
        {false, {"record stream", -2}, "record stream -2"},
        {true, {"start", 3}, "start 3"},
    };
    for (const auto& c : cases) {
        // The live stream count then speaks for this case only.
        capture = system::FakeAudioCapture::make();
        system::FakeAudioCapture::Setup setup;
        (c.atStart ? setup.startFailure : setup.openFailure) = c.failure;
        try {
            makeTap(setup);
            ADD_FAILURE() << c.text << " did not fail";
        } catch (const SceneAudio::Failure& failure) {
            // The text is the failed step followed by its code, as the retry warnings show it.
            EXPECT_EQ(failure.description(), c.text);
        }
        // Matters most for the "start" case, where a stream was already open when the exception
        // was thrown.
        EXPECT_EQ(capture->liveStreamCount(), 0) << c.text;
    }
}

// MARK: Consent

class SceneAudioPermissionTest : public SceneAudioTest {
protected:
    // Each of these three members is made from the one before, so their order matters. The
    // settings file lies in the temporary folder, so the user's own answer is neither read nor
    // changed.
    foundation::TemporaryDirectory directory{"scene-audio-permission"};
    foundation::UserDefaults defaults{"scene-audio-permission", directory.path() / "agent.plist"};
    system::AudioCapturePermission permission{defaults};
    int asked = 0;
    std::function<void(bool)> answer;

    void SetUp() override {
        // Keeps the reply function instead of answering, so a test can leave the question open,
        // let time pass and answer when it wants.
        permission.setPrompt([this](std::function<void(bool)> reply) {
            ++asked;
            answer = std::move(reply);
        });
    }
};

TEST_F(SceneAudioPermissionTest, NotDeterminedAsksOnceAndAllowBuildsAtOnce) {
    auto audio = makeAudio(&permission);
    audio->addListener(&a);
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(capture->openCount(), 0) << "captured before the user answered";
    EXPECT_EQ(
        logged(warnings,
               "Scene audio: no tap (retrying while scenes listen): capture not allowed (not determined)"),
        1u);

    // A retry while the question is open asks nothing more.
    clock.advance(4s);
    EXPECT_FALSE(audio->latestLevels());
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(capture->openCount(), 0);

    // The clock does not move after this, so the tap that follows comes from the answer itself and
    // not from a later retry.
    answer(true);
    EXPECT_EQ(permission.status(), Status::granted);
    EXPECT_EQ(defaults.string(system::AudioCapturePermission::key), "granted");
    tapOf(*audio);
    EXPECT_EQ(capture->openCount(), 1);
}

TEST_F(SceneAudioPermissionTest, DeniedCapturesNothingAndAsksNoMore) {
    auto audio = makeAudio(&permission);
    audio->addListener(&a);
    settle();
    answer(false);
    settle();
    EXPECT_EQ(permission.status(), Status::denied);
    for (int i = 0; i < 5; ++i) {
        // Longer than the 60 s cap, so each of the five rounds makes an attempt whatever the delay
        // has grown to.
        clock.advance(61s);
        EXPECT_FALSE(audio->latestLevels());
        settle();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(capture->openCount(), 0);
    EXPECT_EQ(capture->observationCount(), 0u) << "a listener on the server without consent";
    EXPECT_EQ(
        logged(warnings, "Scene audio: no tap (retrying while scenes listen): capture not allowed (denied)"),
        5u);

    // The user changes the answer in the setting: the next retry captures, without a question.
    defaults.set(foundation::PropertyList(std::string("granted")), system::AudioCapturePermission::key);
    // The stored setting was changed behind the permission object's back, so this attempt shows
    // that the value is read again each time.
    clock.advance(61s);
    EXPECT_FALSE(audio->latestLevels());
    tapOf(*audio);
    EXPECT_EQ(asked, 1);
}

TEST_F(SceneAudioPermissionTest, GrantedCapturesWithoutAsking) {
    permission.setStatus(Status::granted);
    auto audio = makeAudio(&permission);
    audio->addListener(&a);
    tapOf(*audio);
    EXPECT_EQ(asked, 0);
    permission.setStatus(Status::notDetermined);
    // "Not determined" is kept as the absence of the key, not as a stored word.
    EXPECT_FALSE(defaults.object(system::AudioCapturePermission::key));
}

TEST(SceneAudioConsent, TheAgentAsksWithAnAlertWhoseFirstButtonAllows) {
    marivolt::wallpaper::testing::agentTestApplication();
    struct Case {
        std::size_t button;
        bool allowed;
    };
    // Button 0 is the first in the list of titles, "Allow", and button 1 is "Don't Allow".
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        // Optional, so that a callback that never came is told apart from a refusal.
        std::optional<bool> answer;
        SceneAudio::askForCapturePermission([&](bool allowed) { answer = allowed; });
        // Gives the main executor a turn, so that the alert is up before it is looked for.
        core::MainExecutor::shared().runUntilIdle();
        auto alert = SceneAudio::capturePermissionAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isShown());
        EXPECT_EQ(
            alert->messageText,
            "Allow Marivolt to hear the sound this computer plays, so that wallpapers can react to it?");
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Allow", "Don't Allow"}));
        alert->pressButton(c.button);
        core::MainExecutor::shared().runUntilIdle();
        EXPECT_EQ(answer, c.allowed);
        // The closed alert is let go, so the next round gets one of its own.
        EXPECT_FALSE(SceneAudio::capturePermissionAlert());
    }
}

} // namespace
