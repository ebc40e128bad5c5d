// A player item's kept span (reverse and forward playback end times) and its preferred maximum
// resolution, on a real clip and the manual clock.

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/media/tests/MediaFixtures.hpp"

#include <gtest/gtest.h>

using namespace platform::media;
using namespace platform::media::testing;
using namespace std::chrono_literals;
namespace graphics = platform::graphics;

namespace {

struct CollectingSink : FrameSink {
    std::vector<VideoFrame> frames;
    // Frames are stored in the order they arrive, so frames.back() is the latest picture shown.
    void presentFrame(const VideoFrame& frame) override { frames.push_back(frame); }
    void clearFrame() override {}
};

class PlayerKeptSpanTest : public ::testing::Test {
protected:
    void SetUp() override {
        MEDIA_REQUIRE_FFMPEG();
        ClipSpec spec;
        // At 25 fps pictures start 0.04 s apart, which fixes the times expected below: picture 12
        // starts at 0.48 s and covers 0.5 s, picture 31 starts at 1.24 s and covers 1.25 s.
        spec.frameRate = 25;
        spec.seconds = 2;
        clip_ = makeClip(folder_, "clip", spec);
        // The player gets a pointer to this member; clock_ is declared before player_, so it is
        // destroyed after the fixture's reference to the player is released.
        configuration_.clock = &clock_;
    }

    // Builds the whole chain from item to sink. The cap is set before the player exists and the
    // sink before the player is attached, so even the first picture is made under the cap and
    // collected. Returning after that picture lets callers read frames.back().
    void start(graphics::Size layerSize, graphics::Size cap = {}) {
        item_ = PlayerItem::make(URLAsset::make(clip_.string()));
        item_->setPreferredMaximumResolution(cap);
        player_ = Player::make(item_, configuration_);
        layer_ = PlayerLayer::make();
        layer_->setFrameSink(sink_);
        layer_->setFrame(graphics::Rect(0, 0, layerSize.width, layerSize.height));
        layer_->setPlayer(player_);
        ASSERT_TRUE(
            platform::core::MainExecutor::shared().runUntil([&] { return !sink_->frames.empty(); }, 20s));
    }

    TemporaryFolder folder_;
    std::filesystem::path clip_;
    platform::core::ManualClock clock_;
    Player::Configuration configuration_;
    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<Player> player_;
    std::shared_ptr<PlayerLayer> layer_;
    std::shared_ptr<CollectingSink> sink_ = std::make_shared<CollectingSink>();
};

TEST_F(PlayerKeptSpanTest, APictureLargerThanTheCapIsMadeAtTheCapKeepingItsShape) {
    struct Case {
        graphics::Size layer;
        graphics::Size cap;
        graphics::Size expected;
    };
    // One scale serves both sides: a 1000x1000 layer under a 1280x720 cap shrinks by 0.72 to
    // 720x720. A 640x360 layer already fits and is not enlarged, and an empty cap sets no limit.
    for (const auto& c :
         {Case{{1600, 900}, {1280, 720}, {1280, 720}}, Case{{1000, 1000}, {1280, 720}, {720, 720}},
          Case{{640, 360}, {1280, 720}, {640, 360}}, Case{{1600, 900}, {}, {1600, 900}}}) {
        // The sink outlives each case; with old pictures left in it, the wait in start() would end
        // at once on the previous case's size.
        sink_->frames.clear();
        start(c.layer, c.cap);
        EXPECT_EQ(sink_->frames.back().targetSize.width, c.expected.width)
            << c.layer.width << "x" << c.layer.height;
        EXPECT_EQ(sink_->frames.back().targetSize.height, c.expected.height);
    }
}

TEST_F(PlayerKeptSpanTest, TheItemEndsAtTheForwardEndAndSeeksStayInsideTheSpan) {
    start({320, 180});
    item_->setReversePlaybackEndTime(MediaTime(1, 2));
    item_->setForwardPlaybackEndTime(MediaTime(5, 4));
    int ends = 0;
    auto observation = item_->observeDidPlayToEnd([&] { ++ends; });
    bool settled = false;
    player_->seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [&](bool) { settled = true; });
    // Checked before the executor runs again, so the clamped time must hold as soon as seek()
    // returns, not only once it completes.
    EXPECT_DOUBLE_EQ(player_->currentTime().seconds(), 0.5) << "a seek before the span starts it";
    auto& main = platform::core::MainExecutor::shared();
    ASSERT_TRUE(main.runUntil([&] { return settled; }, 20s));
    EXPECT_NEAR(sink_->frames.back().time.seconds(), 0.48, 1e-6) << "the picture shown at 0.5 s";
    player_->play();
    // The 0.75 s span takes 38 steps of 20 ms; the limit of 100 ends the loop if the end is never
    // reported.
    for (int i = 0; i < 100 && ends == 0; ++i) {
        clock_.advance(20ms);
        // Real time for the decoder to keep up with the manual clock.
        main.runUntil([] { return false; }, 10ms);
    }
    EXPECT_EQ(ends, 1);
    // Step 38 carries the clock 0.76 s past the start, so the time must be held at the end rather
    // than reach 1.26 s.
    EXPECT_NEAR(player_->currentTime().seconds(), 1.25, 1e-6);
    EXPECT_EQ(player_->rate(), 0) << "paused at the forward end";
    EXPECT_NEAR(sink_->frames.back().time.seconds(), 1.24, 1e-6) << "the last picture of the span";
    EXPECT_DOUBLE_EQ(item_->duration().seconds(), 2.0) << "the item's own duration is unchanged";
    EXPECT_NEAR(item_->copy()->forwardPlaybackEndTime().seconds(), 1.25, 1e-9) << "copies keep the span";
}

} // namespace
