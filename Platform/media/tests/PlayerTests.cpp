#include "MediaFixtures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/Composition.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace platform::media {
namespace {

using namespace std::chrono_literals;
using testing::ClipSpec;

// Waits for work arriving from the decoding threads (never for the clock, which only the test
// moves).
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    return core::MainExecutor::shared().runUntil(done, timeout);
}

struct CollectingSink : FrameSink {
    std::vector<VideoFrame> frames;
    int clears = 0;
    void presentFrame(const VideoFrame& frame) override { frames.push_back(frame); }
    void clearFrame() override { ++clears; }
};

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::toolAvailable("ffmpeg")) {
            return;
        }
        folder = new testing::TemporaryFolder();
        for (int fps : {60, 24, 20}) {
            ClipSpec spec;
            spec.frameRate = fps;
            spec.rotation = 90;
            clips[fps] = testing::makeClip(*folder, "clip" + std::to_string(fps), spec);
        }
        ClipSpec longer;
        longer.seconds = 10;
        longer.source = "testsrc=size=640x360";
        longClip = testing::makeClip(*folder, "long", longer);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        MEDIA_REQUIRE_FFMPEG();
        configuration.clock = &clock;
        configuration.decoderThreads = 2;
    }

    std::shared_ptr<PlayerItem> item(int fps) {
        return PlayerItem::make(URLAsset::make(clips[fps].string()));
    }

    // Moves the clock in steps, letting the decoder keep ahead of the time after every step: the
    // frame that covers the current time must be decoded. With `frameInterval` (the clip's frame
    // duration) a frame that starts before the current time covers it until the next one, which
    // the decoder may only make once the player has taken frames off its full queue. Within a step
    // of the item's end the item's last pictures must be decoded too: a player waits at an item's
    // end for pictures not decoded yet, which a step of the manual clock would otherwise leave.
    void play(Player& player, double seconds, double step = 1.0 / 120, double frameInterval = 0) {
        for (double t = 0; t < seconds - 1e-9; t += step) {
            clock.advance(
                std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(step)));
            waitFor([&] {
                auto item = player.currentItem();
                if (!item || item->status() == PlayerItem::Status::failed) {
                    return true;
                }
                MediaTime buffered = player.bufferedUntil();
                if (!buffered.isValid()) {
                    return false;
                }
                double now = player.currentTime().seconds();
                double end = item->duration().isNumeric() ? item->duration().seconds() : 0;
                if (end > 0 && now + step >= end && buffered.seconds() + 1e-6 < end) {
                    return false;
                }
                return buffered > player.currentTime() ||
                       (frameInterval > 0 && buffered.seconds() + frameInterval > now + 1e-9);
            });
        }
    }

    core::ManualClock clock;
    Player::Configuration configuration;
    static testing::TemporaryFolder* folder;
    static std::map<int, std::filesystem::path> clips;
    static std::filesystem::path longClip;
};
testing::TemporaryFolder* PlayerTest::folder = nullptr;
std::map<int, std::filesystem::path> PlayerTest::clips;
std::filesystem::path PlayerTest::longClip;

TEST_F(PlayerTest, LooperCountsLoopsOnTheManualClock) {
    for (int fps : {60, 24, 20}) {
        SCOPED_TRACE(fps);
        auto player = QueuePlayer::make({}, configuration);
        auto templateItem = item(fps);
        auto looper = PlayerLooper::make(player, templateItem);
        ASSERT_EQ(looper->loopingPlayerItems().size(), std::size_t(PlayerLooper::kCopies));
        ASSERT_EQ(player->items(), looper->loopingPlayerItems());
        std::vector<int> counts;
        auto observation = looper->observeLoopCount([&](int n) { counts.push_back(n); });

        player->setDefaultRate(1.0f);
        player->play();
        auto first = player->currentItem();
        ASSERT_TRUE(waitFor([&] { return first->status() != PlayerItem::Status::unknown; }));
        ASSERT_EQ(first->status(), PlayerItem::Status::readyToPlay);
        double duration = first->duration().seconds();
        EXPECT_NEAR(duration, testing::parseRational(testing::ffprobeValue(clips[fps], "stream=duration")),
                    1e-6);
        EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::playing);

        // Three loops and a bit, in steps of the clock that let the decoder keep up: at an item's
        // end the player waits for its last pictures, which one jump over two ends would leave
        // to a loaded machine's decoding threads, and the count would then stay behind.
        core::Clock::TimePoint start = clock.now();
        play(*player, duration * 2 + 0.01, 0.05, 1.0 / fps);
        EXPECT_EQ(looper->loopCount(), 2);
        play(*player, duration + 0.09, 0.05, 1.0 / fps);
        EXPECT_EQ(looper->loopCount(), 3);
        EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
        double elapsed = std::chrono::duration<double>(clock.now() - start).count();
        EXPECT_NEAR(player->currentTime().seconds(), elapsed - 3 * duration, 1e-4)
            << "each loop starts where the last ended";
        EXPECT_EQ(player->items().size(), std::size_t(PlayerLooper::kCopies));
        EXPECT_NE(player->currentItem(), first);

        looper->disableLooping();
        EXPECT_EQ(player->items().size(), 1u);
        play(*player, duration, 0.05, 1.0 / fps);
        EXPECT_EQ(looper->loopCount(), 3);
        EXPECT_FALSE(player->currentItem());
    }
}

TEST_F(PlayerTest, RateChangesAndPausesTakeEffect) {
    auto player = Player::make(item(24), configuration);
    std::vector<Player::TimeControlStatus> statuses;
    auto observation =
        player->observeTimeControlStatus([&](Player::TimeControlStatus s) { statuses.push_back(s); });
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentItem()->status() == PlayerItem::Status::readyToPlay; }));
    // The clock moves in steps the decoder keeps up with: one jump would fire every wake-up of the
    // span at once, and a loaded machine's decoding threads, not yet that far, would count as
    // behind and hold the time back (or, at the end, keep the player waiting for the last pictures).
    const double frame = 1.0 / 24;
    play(*player, 0.5, 0.05, frame);
    EXPECT_NEAR(player->currentTime().seconds(), 0.5, 1e-4);
    player->setRate(0.5f);
    play(*player, 0.4, 0.05, frame);
    EXPECT_NEAR(player->currentTime().seconds(), 0.7, 1e-4);
    player->pause();
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::paused);
    using S = Player::TimeControlStatus;
    // Waiting until the file is read (unless it was read before play() came), then playing.
    if (!statuses.empty() && statuses.front() == S::waitingToPlayAtSpecifiedRate) {
        statuses.erase(statuses.begin());
    }
    EXPECT_EQ(statuses, (std::vector<S>{S::playing, S::paused}));
    clock.advance(1s);
    EXPECT_NEAR(player->currentTime().seconds(), 0.7, 1e-4);
    player->setDefaultRate(1.5f);
    player->play();
    EXPECT_FLOAT_EQ(player->rate(), 1.5f);
    play(*player, 0.2, 0.05, frame);
    EXPECT_NEAR(player->currentTime().seconds(), 1.0, 1e-4);
    // A plain player pauses at the end and stays there.
    play(*player, 1.0, 0.05, frame);
    EXPECT_FLOAT_EQ(player->rate(), 0.0f);
    EXPECT_NEAR(player->currentTime().seconds(), player->currentItem()->duration().seconds(), 1e-4);
}

TEST_F(PlayerTest, SeeksLandWhereAsked) {
    auto player = Player::make(item(24), configuration);
    // Pictures decoded before the layer came were made for no layer; the layer still gets its own.
    ASSERT_TRUE(waitFor([&] { return player->bufferedUntil().isValid(); }));
    auto layer = PlayerLayer::make();
    layer->setFrame(graphics::Rect(0, 0, 90, 160));
    layer->setVideoGravity(VideoGravity::resizeAspectFill);
    layer->setPlayer(player);
    ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }))
        << "a paused player shows its first picture";
    EXPECT_EQ(layer->currentFrame()->time, MediaTime::zero());
    EXPECT_EQ(layer->currentFrame()->image->width(), 90) << "the turned picture, filled into the layer";
    EXPECT_EQ(layer->currentFrame()->image->height(), 160);

    std::vector<bool> results;
    player->seek(MediaTime::fromSeconds(0.6, 600), MediaTime::zero(), MediaTime::zero(),
                 [&](bool finished) { results.push_back(finished); });
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_NEAR(player->currentTime().seconds(), 0.6, 1e-6);
    EXPECT_NEAR(layer->currentFrame()->time.seconds(), 14.0 / 24, 1e-6) << "the frame shown at 0.6 s";

    // A seek superseded by another reports false; the second one lands.
    results.clear();
    player->seek(MediaTime::fromSeconds(0.2, 600), MediaTime::zero(), MediaTime::zero(),
                 [&](bool finished) { results.push_back(finished); });
    player->seek(MediaTime::fromSeconds(1.0, 600), MediaTime::positiveInfinity(),
                 MediaTime::positiveInfinity(), [&](bool finished) { results.push_back(finished); });
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_NEAR(player->currentTime().seconds(), 1.0, 1e-6);
    EXPECT_LE(layer->currentFrame()->time.seconds(), 1.0);

    player->play();
    play(*player, 0.1);
    EXPECT_NEAR(player->currentTime().seconds(), 1.1, 1e-3);
    EXPECT_NEAR(layer->currentFrame()->time.seconds(), 26.0 / 24, 1e-6);

    // A new size and gravity: the next pictures are made for them, from where playback stands.
    player->pause();
    layer->setFrame(graphics::Rect(0, 0, 200, 100));
    layer->setVideoGravity(VideoGravity::resizeAspect);
    ASSERT_TRUE(waitFor([&] { return layer->currentFrame()->image->width() != 90; }));
    EXPECT_EQ(layer->currentFrame()->image->width(), 56);
    EXPECT_EQ(layer->currentFrame()->image->height(), 100);
    EXPECT_EQ(layer->currentFrame()->destination, graphics::Rect(72, 0, 56, 100));
    EXPECT_NEAR(layer->currentFrame()->time.seconds(), 26.0 / 24, 1e-6);
}

// Readiness is announced when it changes: the first picture of a player makes the layer ready
// (later pictures say nothing more), and taking the player away makes it not ready.
TEST_F(PlayerTest, LayerAnnouncesEachChangeOfReadiness) {
    auto player = Player::make(item(24), configuration);
    auto layer = PlayerLayer::make();
    layer->setFrame(graphics::Rect(0, 0, 64, 64));
    std::vector<bool> changes;
    auto observation = layer->observeReadyForDisplay([&](bool ready) { changes.push_back(ready); });
    layer->setPlayer(player);
    ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
    player->play();
    play(*player, 0.2);
    EXPECT_GE(layer->framesPresented(), 3u);
    EXPECT_EQ(changes, std::vector<bool>{true});
    layer->setPlayer(nullptr);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    layer->setPlayer(player);
    ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    observation.invalidate();
    layer->setPlayer(nullptr);
    EXPECT_EQ(changes.size(), 3u);
}

// The composition's frame duration caps the pictures composed: a 60 fps clip with a 1/30 s frame
// duration shows only every other frame, at 30 per second of media time.
TEST_F(PlayerTest, VideoCompositionCapsComposedFrames) {
    for (bool capped : {false, true}) {
        SCOPED_TRACE(capped);
        auto playerItem = item(60);
        if (capped) {
            auto composition = MutableVideoComposition::make();
            composition->setFrameDuration(MediaTime(2000, 60000));
            playerItem->setVideoComposition(composition->immutableCopy());
        }
        auto player = Player::make(playerItem, configuration);
        auto layer = PlayerLayer::make();
        auto sink = std::make_shared<CollectingSink>();
        layer->setFrameSink(sink);
        layer->setFrame(graphics::Rect(0, 0, 64, 64));
        layer->setPlayer(player);
        player->play();
        ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
        play(*player, 1.0, 1.0 / 120);
        ASSERT_GT(sink->frames.size(), 25u);
        int odd = 0;
        for (const VideoFrame& f : sink->frames) {
            long index = std::lround(f.time.seconds() * 60);
            odd += index % 2;
            EXPECT_EQ(f.image->width(), 36) << "the turned picture fitted into the layer";
            EXPECT_EQ(f.image->height(), 64);
        }
        if (capped) {
            EXPECT_EQ(odd, 0);
            EXPECT_LE(sink->frames.size(), 32u);
        } else {
            EXPECT_GT(odd, 20);
            EXPECT_GT(sink->frames.size(), 50u);
        }
    }
}

// A composition of half a second from the middle of a clip loops on its own length and shows
// the source's pictures from that span, on the composition's timeline.
TEST_F(PlayerTest, LoopsACompositionSpan) {
    auto source = URLAsset::make(clips[24].string());
    auto sourceTrack = source->tracks(MediaType::video).at(0);
    auto composition = MutableComposition::make();
    auto track = composition->addMutableTrack(MediaType::video);
    track->insertTimeRange({MediaTime(300, 600), MediaTime(300, 600)}, *sourceTrack, MediaTime::zero());
    track->setPreferredTransform(sourceTrack->info().preferredTransform);

    auto player = QueuePlayer::make({}, configuration);
    auto layer = PlayerLayer::make();
    layer->setFrame(graphics::Rect(0, 0, 180, 320));
    layer->setPlayer(player);
    auto looper = PlayerLooper::make(player, PlayerItem::make(composition));
    ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
    EXPECT_EQ(layer->currentFrame()->time, MediaTime::zero());
    EXPECT_EQ(layer->currentFrame()->image->width(), 180);
    EXPECT_EQ(layer->currentFrame()->image->height(), 320);
    EXPECT_EQ(player->currentItem()->duration(), MediaTime(300, 600));

    player->play();
    play(*player, 1.2, 0.025);
    EXPECT_EQ(looper->loopCount(), 2);
    EXPECT_NEAR(player->currentTime().seconds(), 0.2, 1e-3);
    EXPECT_LT(layer->currentFrame()->time.seconds(), 0.5) << "times stay on the composition's timeline";
}

TEST_F(PlayerTest, FailedFilesReportFailure) {
    std::ofstream(*folder / "broken.mov") << "not a movie at all";
    for (std::string url : {(*folder / "broken.mov").string(), std::string("https://example.com/clip.mov")}) {
        SCOPED_TRACE(url);
        auto broken = PlayerItem::make(URLAsset::make(url));
        std::vector<PlayerItem::Status> seen;
        auto observation = broken->observeStatus([&](PlayerItem::Status s) { seen.push_back(s); });
        auto player = QueuePlayer::make({}, configuration);
        auto looper = PlayerLooper::make(player, broken);
        player->play();
        auto current = player->currentItem();
        ASSERT_TRUE(waitFor([&] { return current->status() != PlayerItem::Status::unknown; }));
        EXPECT_EQ(current->status(), PlayerItem::Status::failed);
        ASSERT_TRUE(current->error());
        EXPECT_FALSE(std::string(current->error()->what()).empty());
        EXPECT_EQ(looper->status(), PlayerLooper::Status::failed);
        EXPECT_NE(player->timeControlStatus(), Player::TimeControlStatus::playing);
        clock.advance(5s);
        EXPECT_EQ(looper->loopCount(), 0);
        EXPECT_EQ(player->currentTime(), MediaTime::zero());
        EXPECT_TRUE(seen.empty()) << "the template itself is never played";
    }
}

// A movie cut short keeps its index, so it opens and plays up to the cut; there it fails
// instead of freezing on its last picture.
TEST_F(PlayerTest, FileCutShortFailsWhereItEnds) {
    ClipSpec spec;
    spec.seconds = 2;
    auto whole = testing::makeClip(*folder, "whole", spec);
    auto cut = *folder / "cut.mp4";
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 6 / 10);

    auto player = Player::make(PlayerItem::make(URLAsset::make(cut.string())), configuration);
    auto current = player->currentItem();
    player->play();
    ASSERT_TRUE(waitFor([&] { return current->status() != PlayerItem::Status::unknown; }));
    EXPECT_EQ(current->status(), PlayerItem::Status::readyToPlay);
    play(*player, 2.0, 0.05);
    EXPECT_EQ(current->status(), PlayerItem::Status::failed);
    ASSERT_TRUE(current->error());
    EXPECT_EQ(current->error()->code(), MediaError::Code::decoderFailure);
    EXPECT_LT(player->currentTime().seconds(), 1.9) << "the time stops with the failure";

    VideoDecoder decoder(cut);
    long frames = 0;
    EXPECT_THROW(
        while (decoder.next()) { ++frames; }, MediaError);
    EXPECT_GT(frames, 5) << "the pictures before the cut are there";
}

TEST_F(PlayerTest, DecodingStaysAheadByAFewFramesOnly) {
    auto player = Player::make(PlayerItem::make(URLAsset::make(longClip.string())), configuration);
    auto layer = PlayerLayer::make();
    layer->setFrame(graphics::Rect(0, 0, 320, 180));
    layer->setPlayer(player);
    ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
    // Give the worker every chance to run ahead; it must stop at its small queue.
    waitFor([] { return false; }, 300ms);
    EXPECT_LE(player->framesDecoded(), 5);
    player->play();
    play(*player, 0.5, 0.05);
    EXPECT_LE(player->framesDecoded(), 12 + 5);
}

// Counts the timers set on a manual clock (every wake-up of a player is one).
class CountingClock final : public core::Clock {
public:
    explicit CountingClock(core::ManualClock& clock) : clock_(clock) {}
    TimePoint now() const override { return clock_.now(); }
    WallTime wallNow() const override { return clock_.wallNow(); }
    core::WorkHandle callAt(TimePoint deadline, core::Work fire) override {
        ++timers;
        return clock_.callAt(deadline, std::move(fire));
    }
    int timers = 0;

private:
    core::ManualClock& clock_;
};

// A player sleeps between pictures: one wake-up per picture it shows, whatever the clip's rate,
// and a composition's cap lowers that rate too.
TEST_F(PlayerTest, WakesOncePerPictureShown) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<PlayerItem>()> make;
        double pictureRate;
    };
    std::vector<Case> cases = {
        {"24 fps", [&] { return PlayerItem::make(URLAsset::make(longClip.string())); }, 24},
        {"60 fps capped to 30",
         [&] {
             auto capped = item(60);
             auto composition = MutableVideoComposition::make();
             composition->setFrameDuration(MediaTime(2000, 60000));
             capped->setVideoComposition(composition->immutableCopy());
             return capped;
         },
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingClock counting(clock);
        Player::Configuration counted = configuration;
        counted.clock = &counting;
        auto player = Player::make(c.make(), counted);
        auto layer = PlayerLayer::make();
        layer->setFrame(graphics::Rect(0, 0, 64, 64));
        layer->setPlayer(player);
        ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
        player->play();
        std::uint64_t shownBefore = layer->framesPresented();
        int timersBefore = counting.timers;
        // The decoder keeps a picture or two ahead, as it does in real time.
        double frame = 1.0 / c.pictureRate;
        for (double t = 0; t < 1.0 - 1e-9; t += 1.0 / 120) {
            clock.advance(
                std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 120)));
            ASSERT_TRUE(waitFor([&] {
                MediaTime buffered = player->bufferedUntil();
                return buffered.isValid() && buffered.seconds() >= player->currentTime().seconds() + frame;
            }));
        }
        int wakes = counting.timers - timersBefore;
        EXPECT_NEAR(wakes, c.pictureRate, c.pictureRate * 0.1);
        EXPECT_NEAR(double(layer->framesPresented() - shownBefore), c.pictureRate, 1.0);
    }
}

// The next item's pipeline opens only shortly before the current item ends, and the hand-over
// still shows the next item's first picture at the very instant the last item ended.
TEST_F(PlayerTest, NextItemOpensLateAndTakesOverOnTheFrame) {
    configuration.nextItemLead = 300ms;
    auto player = QueuePlayer::make({}, configuration);
    auto layer = PlayerLayer::make();
    layer->setFrame(graphics::Rect(0, 0, 64, 64));
    layer->setPlayer(player);
    auto looper = PlayerLooper::make(player, item(24));
    ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
    const double duration = player->currentItem()->duration().seconds();
    const double frame = 1.0 / 24;
    player->play();
    auto at = [&](double seconds) {
        return std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds));
    };
    core::Clock::TimePoint start = clock.now();
    // Half a frame into every frame of two loops and a bit: the shown picture is that frame.
    int loopFrames = int(std::lround(duration * 24));
    for (int k = 0; k < 2 * loopFrames + 5; ++k) {
        int loop = k / loopFrames, index = k % loopFrames;
        double itemTime = index * frame;
        // Before each step the decoder gets the (real) time it needs for the pictures of the next
        // step, as the lead gives it in real playback; the step itself never waits.
        ASSERT_TRUE(waitFor([&] {
            auto next = player->items().size() > 1 ? player->items()[1] : nullptr;
            MediaTime current = player->bufferedUntil();
            bool currentReady =
                current.isValid() && current.seconds() + frame > player->currentTime().seconds();
            bool nextReady = player->openPipelineCount() < 2 || player->bufferedUntil(next).isValid();
            return currentReady && nextReady;
        }));
        clock.advanceTo(start + at(loop * duration + itemTime + frame / 2));
        ASSERT_EQ(looper->loopCount(), loop) << "step " << k;
        ASSERT_NEAR(layer->currentFrame()->time.seconds(), itemTime, 1e-6) << "step " << k;
        double left = duration - (itemTime + frame / 2);
        if (left > 0.3 + 1e-6) {
            EXPECT_EQ(player->openPipelineCount(), 1u) << "step " << k << ": the next item is not open yet";
        } else {
            EXPECT_EQ(player->openPipelineCount(), 2u) << "step " << k;
        }
    }
}

// Players that show the same video at the same time (two displays, each with its own player
// and asset) decode it once and each get pictures of their own size; when one pauses, the other
// plays on and the paused one picks up where it stood.
TEST_F(PlayerTest, PlayersOfOneVideoShareOneDecoder) {
    auto makeItem = [&] {
        auto asset = URLAsset::make(longClip.string());
        asset->duration(); // read as a player's host does before it makes its items
        return PlayerItem::make(asset);
    };
    auto keepsUp = [](Player& p) {
        MediaTime buffered = p.bufferedUntil();
        return buffered.isValid() && buffered > p.currentTime();
    };
    long openedBefore = VideoDecoder::openedCount();
    auto left = Player::make(makeItem(), configuration);
    auto right = Player::make(makeItem(), configuration);
    auto leftLayer = PlayerLayer::make(), rightLayer = PlayerLayer::make();
    leftLayer->setFrame(graphics::Rect(0, 0, 160, 90));
    rightLayer->setFrame(graphics::Rect(0, 0, 64, 36));
    leftLayer->setPlayer(left);
    rightLayer->setPlayer(right);
    ASSERT_TRUE(waitFor([&] { return leftLayer->isReadyForDisplay() && rightLayer->isReadyForDisplay(); }));
    left->play();
    right->play();
    for (int step = 0; step < 24; ++step) {
        clock.advance(std::chrono::microseconds(41667));
        ASSERT_TRUE(waitFor([&] { return keepsUp(*left) && keepsUp(*right); }));
    }
    EXPECT_EQ(VideoDecoder::openedCount() - openedBefore, 1) << "one decoder for both players";
    EXPECT_EQ(leftLayer->currentFrame()->time, rightLayer->currentFrame()->time);
    EXPECT_EQ(leftLayer->currentFrame()->image->width(), 160);
    EXPECT_EQ(rightLayer->currentFrame()->image->width(), 64);

    // One display pauses; the other must not be held back by it.
    right->pause();
    MediaTime rightStood = rightLayer->currentFrame()->time;
    for (int step = 0; step < 48; ++step) {
        clock.advance(std::chrono::microseconds(41667));
        ASSERT_TRUE(waitFor([&] { return keepsUp(*left); })) << "step " << step;
    }
    EXPECT_NEAR(leftLayer->currentFrame()->time.seconds(), left->currentTime().seconds(), 1.0 / 24 + 1e-6);
    EXPECT_EQ(rightLayer->currentFrame()->time, rightStood);
    right->play();
    ASSERT_TRUE(waitFor([&] { return keepsUp(*right); }));
    clock.advance(std::chrono::microseconds(41667));
    ASSERT_TRUE(waitFor([&] { return rightLayer->currentFrame()->time > rightStood; }));
    EXPECT_NEAR(rightLayer->currentFrame()->time.seconds(), right->currentTime().seconds(), 1.0 / 24 + 1e-6);

    // A player told not to share decodes alone.
    configuration.sharesDecoding = false;
    long openedBeforeAlone = VideoDecoder::openedCount();
    auto alone = Player::make(makeItem(), configuration);
    ASSERT_TRUE(waitFor([&] { return alone->bufferedUntil().isValid(); }));
    EXPECT_EQ(VideoDecoder::openedCount() - openedBeforeAlone, 1);
}

} // namespace
} // namespace platform::media
