// The quick-look player's coordinator with real players on a clip made by the ffmpeg tool, and a
// cloud loader whose answer the test gives.
#include "Marivolt/LibraryScreen/Inspector/QuickLookPlayer.hpp"
#include "Marivolt/WallpaperDetail/tests/WallpaperDetailFixtures.hpp"
#include "Platform/core/Continuation.hpp"

namespace marivolt::detailtest {
namespace {

using platform::foundation::URL;
using PlayerPtr = std::shared_ptr<media::Player>;

// One coordinator and one layer view are made anew for each test, while the movie file is shared
// by the suite. The loader and release closures write into the fixture's vectors, so a test can
// check what was asked for and given back, and decide when a load ends.
class QuickLookPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testing::ffmpegAvailable()) {
            folder_ = new platform::foundation::TemporaryDirectory("quick-look");
            clip_ = new URL(URL::fileURL(testing::makeClip(folder_->path(), 24, 0.5)));
        }
    }
    // Without the tool both pointers are still null, and deleting null does nothing.
    static void TearDownTestSuite() {
        delete clip_;
        delete folder_;
    }
    void SetUp() override {
        if (!testing::ffmpegAvailable()) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
        ensureApplication();
        QuickLookPlayerCoordinator::playerConfiguration.clock = &clock;
        // The loader notes the record name, then suspends on a continuation kept in `pending`. The
        // load stays open until the test resumes that continuation with a player or an error.
        coordinator = std::make_shared<QuickLookPlayerCoordinator>(
            [this](platform::cloud::RecordID id) -> core::Task<PlayerPtr> {
                asked.push_back(id.recordName);
                auto body = [this](core::Continuation<PlayerPtr> c) { pending.push_back(c); };
                co_return co_await core::withContinuation<PlayerPtr>(body);
            },
            [this](const PlayerPtr& player) {
                // Recording the pointer lets a test compare the whole vector, which catches a
                // second release of the same player as well as a missing one.
                released.push_back(player);
                player->pause();
                player->replaceCurrentItem(nullptr);
            });
        view = std::make_shared<platform::ui::PlayerLayerView>();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no coordinator.
        if (coordinator) {
            coordinator->stop();
        }
        // The configuration is static and points at this fixture's clock, so it must be reset
        // before the fixture is destroyed.
        QuickLookPlayerCoordinator::playerConfiguration = {};
        drain();
    }
    PlayerPtr localPlayer() {
        auto player =
            media::Player::make(media::PlayerItem::make(media::URLAsset::make(clip_->absoluteString())));
        return player;
    }

    static inline platform::foundation::TemporaryDirectory* folder_ = nullptr;
    static inline URL* clip_ = nullptr;
    core::ManualClock clock;
    std::shared_ptr<QuickLookPlayerCoordinator> coordinator;
    std::shared_ptr<platform::ui::PlayerLayerView> view;
    std::vector<std::string> asked;
    // Continuations are never taken out, so the index is the order of the loads: the second load
    // of a test is at 1.
    std::vector<core::Continuation<PlayerPtr>> pending;
    std::vector<PlayerPtr> released;
};

TEST_F(QuickLookPlayerTest, LocalMovieIsMutedAndStopLeavesNothing) {
    coordinator->load(PreviewSource::localURL(*clip_), view);
    // This shared pointer keeps the player alive past `stop()`, so its rate and item can still be
    // read below.
    const auto player = coordinator->player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(view->player(), player);
    EXPECT_GT(player->rate(), 0);
    EXPECT_EQ(player->volume, 0);
    EXPECT_FALSE(player->preventsDisplaySleepDuringVideoPlayback);
    EXPECT_TRUE(coordinator->isObservingEnd());
    EXPECT_TRUE(asked.empty());

    coordinator->stop();
    EXPECT_EQ(coordinator->player(), nullptr);
    EXPECT_EQ(view->player(), nullptr);
    EXPECT_FALSE(coordinator->isObservingEnd());
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->currentItem(), nullptr);
}

TEST_F(QuickLookPlayerTest, CloudPreviewArrivingAfterCloseIsReleasedAtOnce) {
    coordinator->load(PreviewSource::cloudKit(platform::cloud::RecordID("R-large")), view);
    // The loader's task has to run up to its continuation first; before that `asked` and `pending`
    // may still be empty.
    drain();
    ASSERT_EQ(asked, std::vector<std::string>{"R-large"});
    EXPECT_TRUE(coordinator->isLoading());
    coordinator->stop();
    auto late = localPlayer();
    ASSERT_EQ(pending.size(), 1u);
    pending[0].resume(late);
    drain();
    // The late player goes through the release closure exactly once and reaches neither the
    // coordinator nor the view.
    EXPECT_EQ(released, std::vector<PlayerPtr>{late});
    EXPECT_EQ(coordinator->player(), nullptr);
    EXPECT_EQ(view->player(), nullptr);
}

TEST_F(QuickLookPlayerTest, CloudPreviewPlaysOrFailsWithOneLine) {
    coordinator->load(PreviewSource::cloudKit(platform::cloud::RecordID("R")), view);
    drain();
    auto player = localPlayer();
    pending.at(0).resume(player);
    drain();
    EXPECT_EQ(coordinator->player(), player);
    EXPECT_EQ(view->player(), player);
    EXPECT_GT(player->rate(), 0);

    coordinator->stop();
    EXPECT_EQ(released, std::vector<PlayerPtr>{player});
    ::testing::internal::CaptureStdout();
    coordinator->load(PreviewSource::cloudKit(platform::cloud::RecordID("S")), view);
    drain();
    pending.at(1).resumeThrowing(std::runtime_error("Failed to fetch preview video"));
    drain();
    // The comparison covers the whole captured output, so a second line or a repeated message
    // would fail too.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Failed to load preview: Failed to fetch preview video\n");
    EXPECT_EQ(coordinator->player(), nullptr);
}

} // namespace
} // namespace marivolt::detailtest
