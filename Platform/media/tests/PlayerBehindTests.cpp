// Players whose decoder cannot keep up with real time, on the manual clock: a DecodePacer grants
// the decoder a number of pictures per second of that clock, so the decoder is as slow as a test
// wants, whatever the machine.

#include "MediaFixtures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/DecodePacer.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/media/VideoComposition.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace platform::media {
namespace {

using namespace std::chrono_literals;
using testing::ClipSpec;

constexpr int kFps = 30;
constexpr long kLastFrame = 59; // of the 2 s clip

struct CollectingSink : FrameSink {
    std::vector<VideoFrame> frames;
    void presentFrame(const VideoFrame& frame) override { frames.push_back(frame); }
    void clearFrame() override {}
};

long indexOf(const MediaTime& time) {
    return std::lround(time.seconds() * kFps);
}

class PlayerBehindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::toolAvailable("ffmpeg")) {
            return;
        }
        folder = new testing::TemporaryFolder();
        // I B B P B B P ...: two pictures in three are ones nothing refers to.
        ClipSpec spec;
        spec.frameRate = kFps;
        spec.seconds = 2;
        spec.gop = 15;
        spec.encoderArguments = {"-bf", "2", "-x264-params", "b-pyramid=none:b-adapt=0:scenecut=0"};
        clip = testing::makeClip(*folder, "bframes", spec);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        MEDIA_REQUIRE_FFMPEG();
        configuration.clock = &clock;
        configuration.decoderThreads = 1;
        configuration.maxDecoderThreads = 3;
        configuration.decodePacer = pacer;
    }

    // Makes a looping player with a layer that collects what it is shown.
    void start() {
        player = QueuePlayer::make({}, configuration);
        layer = PlayerLayer::make();
        layer->setFrameSink(sink);
        layer->setFrame(graphics::Rect(0, 0, 64, 36));
        layer->setPlayer(player);
        looper = PlayerLooper::make(player, PlayerItem::make(URLAsset::make(clip.string())));
        loopObservation = looper->observeLoopCount([this](int) {
            loopStarts.push_back({clock.now(), sink->frames.size(), pacer->taken()});
        });
        behindObservation =
            player->observePlayingBehind([this](double pace) { behindPaces.push_back(pace); });
        pacer->grant(6); // the first pictures of the first item and of the second
        ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return layer->isReadyForDisplay(); }, 20s));
        player->play();
    }

    // Plays `seconds` of the clock in steps of 1/60 s; the decoder gets `perSecond` pictures a
    // second of it, and the real time to decode them before the next step.
    void play(double seconds, double perSecond) {
        const double step = 1.0 / 60;
        for (double t = 0; t < seconds - 1e-9; t += step) {
            clock.advance(
                std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(step)));
            owed += perSecond * step;
            long whole = long(std::floor(owed));
            owed -= double(whole);
            // A fast decoder does not save up what it did not need.
            pacer->grant(std::min(whole, std::max(0L, 8 - pacer->available())));
            long taken = pacer->taken();
            auto quietSince = std::chrono::steady_clock::now();
            core::MainExecutor::shared().runUntil(
                [&] {
                    if (pacer->taken() != taken) {
                        taken = pacer->taken();
                        quietSince = std::chrono::steady_clock::now();
                    }
                    // Every granted picture is being waited for, or the decoder is ahead.
                    MediaTime buffered = player->bufferedUntil();
                    return (pacer->available() == 0 && pacer->waiting() > 0) ||
                           (buffered.isValid() &&
                            buffered.seconds() > player->currentTime().seconds() + 1.5 / kFps) ||
                           std::chrono::steady_clock::now() - quietSince > 300ms;
                },
                20s);
            behindSeen.push_back(player->pace().behind());
        }
    }

    // The indexes of the pictures shown in loop `n` (0: the first item).
    std::vector<long> loopPictures(std::size_t n) const {
        std::size_t from = n == 0 ? 0 : loopStarts[n - 1].shown;
        std::size_t to = n < loopStarts.size() ? loopStarts[n].shown : sink->frames.size();
        std::vector<long> indexes;
        for (std::size_t i = from; i < to; ++i) {
            indexes.push_back(indexOf(sink->frames[i].time));
        }
        return indexes;
    }

    struct LoopStart {
        core::Clock::TimePoint at;
        std::size_t shown;
        long decoded;
    };

    core::ManualClock clock;
    std::shared_ptr<DecodePacer> pacer = std::make_shared<DecodePacer>();
    Player::Configuration configuration;
    std::shared_ptr<QueuePlayer> player;
    std::shared_ptr<PlayerLayer> layer;
    std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
    std::shared_ptr<PlayerLooper> looper;
    Observation loopObservation, behindObservation;
    std::vector<LoopStart> loopStarts;
    std::vector<double> behindPaces;
    std::vector<bool> behindSeen;
    double owed = 0;
    static testing::TemporaryFolder* folder;
    static std::filesystem::path clip;
};
testing::TemporaryFolder* PlayerBehindTest::folder = nullptr;
std::filesystem::path PlayerBehindTest::clip;

// A decoder at a fifth of real time (six pictures a second of a 30 fps clip): even skipping the
// pictures nothing refers to, it delivers about 0.6 of real time. Every loop still shows the clip
// in order up to its last picture, and takes as long as the decoder needs for its pictures.
TEST_F(PlayerBehindTest, EveryLoopReachesTheLastFrameAtTheDecodersPace) {
    start();
    play(18, 6);
    ASSERT_GE(loopStarts.size(), 3u) << "loops of about 3.3 s";
    for (std::size_t n = 0; n < loopStarts.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<long> shown = loopPictures(n);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), 0);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "each picture once";
        EXPECT_EQ(shown.back(), kLastFrame) << "the loop ends on the clip's last picture";
    }
    Player::Statistics statistics = player->statistics();
    ASSERT_GE(statistics.lastFramesOfLoops.size(), 3u);
    for (const MediaTime& last : statistics.lastFramesOfLoops) {
        EXPECT_EQ(indexOf(last), kLastFrame);
    }
    // The loop period follows the decoder: a loop lasts as long as its pictures take at six a
    // second (give or take the few the next item's decoder takes ahead).
    for (std::size_t n = 1; n + 1 < loopStarts.size(); ++n) {
        SCOPED_TRACE(n);
        double period = std::chrono::duration<double>(loopStarts[n + 1].at - loopStarts[n].at).count();
        double decoding = double(loopStarts[n + 1].decoded - loopStarts[n].decoded) / 6;
        EXPECT_NEAR(period, decoding, 0.75);
        EXPECT_GT(period, 2.4) << "slower than the clip's 2 s";
        EXPECT_LT(period, 6.0) << "faster than decoding every picture (10 s) would allow";
    }
    EXPECT_TRUE(statistics.behind);
    EXPECT_GT(statistics.framesDroppedAtDecoder, 60);
    EXPECT_EQ(statistics.decoderThreads, 3) << "threads added up to the most allowed";
    EXPECT_NEAR(statistics.decoderPace, statistics.playbackPace, 0.2);
    EXPECT_GT(statistics.playbackPace, 0.3);
    EXPECT_LT(statistics.playbackPace, 0.9);
    ASSERT_FALSE(behindPaces.empty()) << "said once per item that it plays behind";
    EXPECT_LE(behindPaces.size(), loopStarts.size() + 1);
    for (double pace : behindPaces) {
        EXPECT_GT(pace, 0.2);
        EXPECT_LT(pace, 0.95);
    }
}

// A decoder that starts with more threads than the processors the player may use (a 4K clip on
// a computer of two or three) keeps them when it falls behind: taking one away made it slower.
TEST_F(PlayerBehindTest, FallingBehindKeepsTheThreadsTheDecoderStartedWith) {
    configuration.decoderThreads = 3;
    configuration.maxDecoderThreads = 2;
    start();
    play(4, 6);
    Player::Statistics statistics = player->statistics();
    ASSERT_TRUE(statistics.behind);
    EXPECT_EQ(player->pace().threads(), 3);
    EXPECT_EQ(statistics.decoderThreads, 3);
    EXPECT_GT(statistics.framesDroppedAtDecoder, 0) << "it skips instead";
}

// A player that never counts as behind (as one starved of the processor, whose wake-ups come too
// seldom for their lateness to count) with a decoder at half of real time: the clock reaches each
// item's end with half of it undecoded. The loop still waits for and shows its last pictures
// instead of ending where the decoder stood.
TEST_F(PlayerBehindTest, ALoopThatIsNotBehindStillEndsOnItsLastPicture) {
    configuration.paceRules.enterAfter = std::chrono::hours(1);
    start();
    play(10, 15);
    ASSERT_GE(loopStarts.size(), 2u);
    Player::Statistics statistics = player->statistics();
    EXPECT_FALSE(statistics.behind);
    ASSERT_GE(statistics.lastFramesOfLoops.size(), 2u);
    for (const MediaTime& last : statistics.lastFramesOfLoops) {
        EXPECT_EQ(indexOf(last), kLastFrame) << "a loop cut before the clip's last picture";
    }
    for (std::size_t n = 0; n < loopStarts.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<long> shown = loopPictures(n);
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(shown.back(), kLastFrame);
    }
}

// Skipping starts when the decoder falls behind and ends two seconds after it keeps up again,
// once each: neither a decoder that is briefly late nor one that keeps up only while it skips
// switches it on and off at every picture.
TEST_F(PlayerBehindTest, DropPolicyTurnsOnAndOffWithHysteresis) {
    start();
    play(1.0, 500); // keeps up
    EXPECT_FALSE(player->pace().behind());
    play(0.15, 0); // a short hiccup
    play(0.5, 500);
    EXPECT_FALSE(player->pace().behind()) << "a short hiccup is not falling behind";
    EXPECT_EQ(player->pace().fallsBehind(), 0);

    behindSeen.clear();
    play(1.5, 6);
    EXPECT_TRUE(player->pace().behind());
    EXPECT_GT(player->pace().threads(), 1) << "threads asked for (the decoder takes them at a key frame)";
    std::size_t slowSteps = behindSeen.size();
    play(3.0, 500);
    EXPECT_FALSE(player->pace().behind());
    // One switch on, one off; off no earlier than two seconds into keeping up.
    std::vector<std::size_t> switches;
    for (std::size_t i = 1; i < behindSeen.size(); ++i) {
        if (behindSeen[i] != behindSeen[i - 1]) {
            switches.push_back(i);
        }
    }
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_LT(switches[0], slowSteps);
    EXPECT_GE(switches[1], slowSteps + 2 * 60 - 2);
    EXPECT_LE(switches[1], slowSteps + 2 * 60 + 30);

    // A relapse soon after doubles the time it takes to trust the decoder again.
    play(1.5, 6);
    ASSERT_TRUE(player->pace().behind());
    play(3.0, 500);
    EXPECT_TRUE(player->pace().behind()) << "three seconds in time are not enough after a relapse";
    play(1.5, 500);
    EXPECT_FALSE(player->pace().behind());
}

// A decoder that keeps up shows what it shows today: every picture, each when it is due, loops of
// exactly the clip's duration; nothing is skipped and no thread is added.
TEST_F(PlayerBehindTest, DecoderThatKeepsUpKeepsTheTimeline) {
    start();
    core::Clock::TimePoint began = clock.now();
    play(4.5, 500);
    ASSERT_EQ(loopStarts.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        std::vector<long> expected;
        for (long i = 0; i <= kLastFrame; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(loopPictures(n), expected) << n;
        EXPECT_NEAR(std::chrono::duration<double>(loopStarts[n].at - began).count(), 2.0 * double(n + 1),
                    1.0 / 60 + 1e-6);
    }
    Player::Statistics statistics = player->statistics();
    EXPECT_FALSE(statistics.behind);
    EXPECT_EQ(statistics.framesDroppedAtDecoder, 0);
    EXPECT_EQ(statistics.decoderThreads, 1);
    EXPECT_NEAR(statistics.playbackPace, 1.0, 0.02);
    EXPECT_NEAR(statistics.picturesPerSecond, 30, 2);
    EXPECT_TRUE(behindPaces.empty());
}

// A composition that caps the clip at half its rate shows every other picture, as it always has;
// the ones it drops are not decoded where nothing refers to them (the B frames of this clip).
TEST_F(PlayerBehindTest, PicturesTheCapDropsAreNotDecoded) {
    auto item = PlayerItem::make(URLAsset::make(clip.string()));
    auto composition = MutableVideoComposition::make();
    composition->setFrameDuration(MediaTime(4000, 60000));
    item->setVideoComposition(composition->immutableCopy());
    pacer->release();
    player = QueuePlayer::make({item}, configuration);
    layer = PlayerLayer::make();
    layer->setFrameSink(sink);
    layer->setFrame(graphics::Rect(0, 0, 64, 36));
    layer->setPlayer(player);
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return layer->isReadyForDisplay(); }, 20s));
    player->play();
    play(1.9, 0);
    std::vector<long> shown, even;
    for (const VideoFrame& f : sink->frames) {
        shown.push_back(indexOf(f.time));
    }
    for (long i = 0; i < 57; i += 2) {
        even.push_back(i);
    }
    EXPECT_EQ(shown, even);
    // Of the 57 pictures up to 1.9 s, the odd B frames (about a third) were never decoded.
    EXPECT_LE(player->framesDecoded(), 46);
    EXPECT_EQ(player->statistics().framesDroppedAtDecoder, 0) << "not counted as dropped: the cap drops them";
}

// Two displays showing the same item behind real time still share one decode: both wait for the
// same pictures and show the same ones.
TEST_F(PlayerBehindTest, PlayersOfOneVideoShareOneDecodeWhileBehind) {
    auto makeItem = [&] {
        auto asset = URLAsset::make(clip.string());
        asset->duration(); // read as the players' host does before it makes its items
        return PlayerItem::make(asset);
    };
    long openedBefore = VideoDecoder::openedCount();
    auto left = Player::make(makeItem(), configuration);
    auto right = Player::make(makeItem(), configuration);
    auto leftLayer = PlayerLayer::make(), rightLayer = PlayerLayer::make();
    auto leftSink = std::make_shared<CollectingSink>(), rightSink = std::make_shared<CollectingSink>();
    leftLayer->setFrameSink(leftSink);
    rightLayer->setFrameSink(rightSink);
    leftLayer->setFrame(graphics::Rect(0, 0, 64, 36));
    rightLayer->setFrame(graphics::Rect(0, 0, 32, 18));
    leftLayer->setPlayer(left);
    rightLayer->setPlayer(right);
    pacer->grant(3);
    ASSERT_TRUE(core::MainExecutor::shared().runUntil(
        [&] { return leftLayer->isReadyForDisplay() && rightLayer->isReadyForDisplay(); }, 20s));
    left->play();
    right->play();
    const double step = 1.0 / 60;
    for (int k = 0; k < 4 * 60; ++k) {
        clock.advance(std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(step)));
        owed += 6 * step;
        long whole = long(std::floor(owed));
        owed -= double(whole);
        pacer->grant(whole);
        core::MainExecutor::shared().runUntil([&] { return pacer->available() == 0 && pacer->waiting() > 0; },
                                              200ms);
    }
    EXPECT_EQ(VideoDecoder::openedCount() - openedBefore, 1) << "one decoder for both";
    EXPECT_TRUE(left->pace().behind());
    EXPECT_TRUE(right->pace().behind());
    ASSERT_GT(leftSink->frames.size(), 10u);
    std::vector<long> leftShown, rightShown;
    for (const VideoFrame& f : leftSink->frames) {
        leftShown.push_back(indexOf(f.time));
    }
    for (const VideoFrame& f : rightSink->frames) {
        rightShown.push_back(indexOf(f.time));
    }
    EXPECT_EQ(leftShown, rightShown);
    EXPECT_NEAR(left->currentTime().seconds(), right->currentTime().seconds(), 1e-6);
    EXPECT_TRUE(std::is_sorted(leftShown.begin(), leftShown.end()));
}

} // namespace
} // namespace platform::media
