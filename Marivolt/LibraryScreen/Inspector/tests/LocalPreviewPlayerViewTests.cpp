// The local preview player with real players on clips made by the ffmpeg tool, in an offscreen
// window, on a manual clock.
#include "Marivolt/LibraryScreen/Inspector/LocalPreviewPlayerView.hpp"
#include "Marivolt/WallpaperDetail/tests/WallpaperDetailFixtures.hpp"

namespace marivolt::detailtest {
namespace {

using platform::foundation::URL;
using namespace std::chrono_literals;

class LocalPreviewPlayerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testing::ffmpegAvailable()) {
            folder_ = new platform::foundation::TemporaryDirectory("local-preview");
            first_ = new URL(URL::fileURL(testing::makeClip(folder_->path(), 24, 0.5)));
            second_ =
                new URL(URL::fileURL(testing::makeClip(folder_->path(), 24, 0.5, "160x90", "smptebars")));
        }
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
        delete folder_;
    }
    void SetUp() override {
        if (!testing::ffmpegAvailable()) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
        ensureApplication();
        LocalPreviewPlayerView::playerConfiguration.clock = &clock;
        LocalPreviewPlayerView::playerConfiguration.decoderThreads = 1;
        window = shownWindow();
        view = LocalPreviewPlayerView::make();
        view->setFrame({0, 0, 160, 100});
        window->contentView()->addSubview(view);
        drain();
    }
    void TearDown() override {
        if (view) {
            view->tearDown();
        }
        LocalPreviewPlayerView::playerConfiguration = {};
        drain();
    }
    // Lets the clock run in small steps. After each the main executor works until the player's
    // decoder is ahead of the clock again (or the player stopped): on a loaded machine the decoding
    // thread lags, and a player waits at the end of an item for frames it has not decoded yet.
    void run(std::chrono::milliseconds total) {
        for (auto done = 0ms; done < total; done += 20ms) {
            clock.advance(20ms);
            testing::waitFor(
                [&] {
                    const auto player = view->currentPlayer();
                    if (!player || !player->currentItem() || player->rate() == 0 ||
                        player->currentItem()->status() != media::PlayerItem::Status::readyToPlay) {
                        return true;
                    }
                    const auto buffered = player->bufferedUntil();
                    return buffered.isValid() && buffered > player->currentTime();
                },
                5s);
            drain();
        }
    }
    // Loads `url` and waits until its item is ready to play.
    void loadReady(const URL& url) {
        view->load(url);
        ASSERT_TRUE(testing::waitFor([&] {
            return view->currentPlayer()->currentItem()->status() == media::PlayerItem::Status::readyToPlay;
        }));
    }
    bool playing() const { return view->currentPlayer() && view->currentPlayer()->rate() > 0; }
    double seconds() const { return view->currentPlayer()->currentTime().seconds(); }

    static inline platform::foundation::TemporaryDirectory* folder_ = nullptr;
    static inline URL* first_ = nullptr;
    static inline URL* second_ = nullptr;
    core::ManualClock clock;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<LocalPreviewPlayerView> view;
};

TEST_F(LocalPreviewPlayerViewTest, SameURLKeepsThePlayerAndANewOneReplacesIt) {
    loadReady(*first_);
    ASSERT_TRUE(playing());
    const auto player = view->currentPlayer();
    EXPECT_EQ(player->volume, 0);
    EXPECT_FALSE(player->automaticallyWaitsToMinimizeStalling);
    EXPECT_FALSE(player->preventsDisplaySleepDuringVideoPlayback);
    run(200ms);
    const double position = seconds();
    EXPECT_GT(position, 0.1);
    view->update(*first_);
    EXPECT_EQ(view->currentPlayer(), player);
    EXPECT_DOUBLE_EQ(seconds(), position);

    view->update(*second_);
    ASSERT_NE(view->currentPlayer(), player);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->currentItem(), nullptr) << "the old item is let go with its end observer";
    EXPECT_EQ(view->currentURL(), *second_);
    EXPECT_TRUE(playing());
}

TEST_F(LocalPreviewPlayerViewTest, LoopsAndFollowsTheWindow) {
    loadReady(*first_);
    run(300ms);
    ASSERT_GT(seconds(), 0.2);
    run(400ms);
    EXPECT_TRUE(playing()) << "the end started it over";
    EXPECT_LT(seconds(), 0.45);

    view->removeFromSuperview();
    EXPECT_FALSE(playing());
    window->contentView()->addSubview(view);
    EXPECT_TRUE(playing());
}

TEST_F(LocalPreviewPlayerViewTest, EndWithoutAWindowSeeksToTheStartAndStaysPaused) {
    loadReady(*first_);
    run(440ms);
    ASSERT_GT(seconds(), 0.35);
    // Out of its window the view pauses; the player is set going anyway and reaches the end.
    view->removeFromSuperview();
    ASSERT_FALSE(playing());
    view->currentPlayer()->play();
    run(200ms);
    EXPECT_FALSE(playing());
    EXPECT_NEAR(seconds(), 0, 0.05);
}

TEST_F(LocalPreviewPlayerViewTest, TearDownLeavesNothing) {
    view->load(*first_);
    const auto player = view->currentPlayer();
    view->tearDown();
    EXPECT_EQ(view->currentPlayer(), nullptr);
    EXPECT_EQ(view->player(), nullptr) << "the layer shows nothing";
    EXPECT_FALSE(view->isObservingEnd());
    EXPECT_FALSE(view->currentURL().has_value());
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->currentItem(), nullptr);
}

} // namespace
} // namespace marivolt::detailtest
