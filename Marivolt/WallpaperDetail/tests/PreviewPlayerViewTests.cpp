// The preview player in a real offscreen window: what it installs and what it lets go while
// records change, its transparency until the first picture, and how it follows the window's
// visibility in automatic and manual mode; the real preview path for a record without a movie.
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/PreviewPlayer.hpp"
#include "Marivolt/WallpaperDetail/PreviewPlayerView.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/media/PlayerLayer.hpp"

namespace marivolt::detailtest {
namespace {

using platform::cloud::RecordID;

// Each test gets a window, a view and a gate of its own. The gate stands in for the view's loader,
// so a test decides when a load answers and with what, while the players handed over still come
// from the shared PreviewManager. That manager outlives a test, so whatever a test changes in it
// has to be undone in TearDown.
class PreviewPlayerViewTest : public ::testing::Test {
protected:
    // The clip is made once for the whole suite because it runs ffmpeg. Without the tool both
    // pointers stay null, and SetUp skips each test before looping() could dereference clip_.
    static void SetUpTestSuite() {
        if (testing::ffmpegAvailable()) {
            folder_ = new platform::foundation::TemporaryDirectory("preview-player");
            clip_ = new std::filesystem::path(testing::makeClip(folder_->path(), 24, 1.0));
        }
    }
    static void TearDownTestSuite() {
        delete clip_;
        delete folder_;
    }
    void SetUp() override {
        if (!testing::ffmpegAvailable()) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
        ensureApplication();
        // The shared manager now points into this fixture, so the configuration must be reset
        // before the clock is destroyed. It is set before looping() is called, so that players are
        // made with the manual clock.
        PreviewManager::shared().playerConfiguration.clock = &clock;
        PreviewManager::shared().playerConfiguration.decoderThreads = 1;
        window = shownWindow();
        view = PreviewPlayerView::make({0, 0, 160, 100});
        view->previewLoader = gate.loader();
        view->onPlayerReady = [this](std::shared_ptr<media::Player> p) { ready.push_back(p); };
        window->contentView()->addSubview(view);
        drain();
    }
    // GoogleTest calls this even after SetUp has skipped, when no view was made, hence the null
    // check.
    void TearDown() override {
        if (view) {
            view->tearDown();
        }
        PreviewManager::shared().loopers.clear();
        PreviewManager::shared().playerConfiguration = {};
        drain();
    }

    // Makes a player through the manager instead of a bare one, so that emptied() can also check
    // the looper entry.
    std::shared_ptr<media::QueuePlayer> looping() {
        return PreviewManager::shared().makeLoopingPlayer(
            platform::foundation::URL::fileURL(*clip_).absoluteString());
    }
    // Delivers a player for `name` and waits for its first picture on the view's layer.
    std::shared_ptr<media::QueuePlayer> show(const std::string& name) {
        // The drain lets the load reach the gate before deliver() answers it by name. The wait
        // below uses EXPECT because ASSERT cannot be used in a function that returns a value, and
        // the last drain lets the view react to the first picture.
        view->setRecordID(RecordID(name));
        drain();
        auto player = looping();
        gate.deliver(name, player);
        drain();
        EXPECT_TRUE(testing::waitFor([&] { return view->playerLayer()->isReadyForDisplay(); }));
        drain();
        return player;
    }
    // The three marks that PreviewManager::release leaves on a player: stopped, no items and no
    // looper entry. A player that is merely paused does not pass.
    static bool emptied(const media::QueuePlayer& player) {
        return player.rate() == 0 && player.items().empty() &&
               !PreviewManager::shared().loopers.count(&player);
    }

    static inline platform::foundation::TemporaryDirectory* folder_ = nullptr;
    static inline std::filesystem::path* clip_ = nullptr;
    // Members are destroyed in reverse order, so the clock and the gate outlive the view and the
    // players kept in ready.
    core::ManualClock clock;
    GatedLoader gate;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<PreviewPlayerView> view;
    std::vector<std::shared_ptr<media::Player>> ready;
};

TEST_F(PreviewPlayerViewTest, ASecondRecordWhileTheFirstLoadsDiscardsTheFirstPlayer) {
    view->setRecordID(RecordID("first"));
    drain();
    EXPECT_TRUE(view->isLoading());
    view->setRecordID(RecordID("second"));
    drain();
    // The second record starts its own load without waiting for the first to answer, so both
    // requests are at the gate and can be answered in either order.
    EXPECT_EQ(gate.requests, 2);

    // The first answer comes late: released, never installed.
    auto first = looping();
    gate.deliver("first", first);
    drain();
    EXPECT_TRUE(emptied(*first));
    EXPECT_FALSE(view->player());
    EXPECT_TRUE(ready.empty());

    auto second = looping();
    gate.deliver("second", second);
    drain();
    EXPECT_EQ(view->player(), second);
    EXPECT_EQ(view->playerLayer()->player(), second);
    // Exactly one call: the discarded first player must not have been announced to the owner
    // either.
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0], second);
    EXPECT_NE(second->rate(), 0.0f) << "auto-play in a visible window";

    // Transparent until the first picture is ready, then shown at once.
    EXPECT_FALSE(view->playerLayer()->isReadyForDisplay());
    EXPECT_EQ(view->opacity(), 0.0);
    ASSERT_TRUE(testing::waitFor([&] { return view->playerLayer()->isReadyForDisplay(); }));
    drain();
    EXPECT_EQ(view->opacity(), 1.0);

    // Removing the record tears down at once: transparent, the player released.
    view->setRecordID(std::nullopt);
    // There is no drain after setRecordID, so the teardown has to finish inside that call.
    EXPECT_EQ(view->opacity(), 0.0);
    EXPECT_FALSE(view->player());
    EXPECT_FALSE(view->playerLayer()->player());
    EXPECT_TRUE(emptied(*second));
}

TEST_F(PreviewPlayerViewTest, ALoadThatFailsLeavesItTransparentAndTheSameRecordIsNotLoadedAgain) {
    ::testing::internal::CaptureStdout();
    view->setRecordID(RecordID("broken"));
    drain();
    gate.fail("broken", std::make_exception_ptr(pelwarn::SimpleError("Failed to fetch preview video")));
    drain();
    // Setting the same id, directly or through an update of the wrapper, loads nothing.
    view->setRecordID(RecordID("broken"));
    PreviewPlayer wrapper;
    wrapper.recordID = RecordID("broken");
    wrapper.apply(*view);
    drain();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The comparison is exact and the capture spans all three settings of the record, so a
    // repeated message would fail here as well.
    EXPECT_EQ(out, "Failed to load preview: Failed to fetch preview video\n");
    EXPECT_EQ(gate.requests, 1);
    EXPECT_EQ(view->opacity(), 0.0);
    EXPECT_FALSE(view->player());

    // A cancelled load's failure is not reported.
    ::testing::internal::CaptureStdout();
    view->setRecordID(RecordID("other"));
    drain();
    // The record is removed before the gate fails its load, so the error arrives for a load nobody
    // wants any more.
    view->setRecordID(std::nullopt);
    gate.fail("other", std::make_exception_ptr(pelwarn::SimpleError("late")));
    drain();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(PreviewPlayerViewTest, AutoPlayPausesWhileMiniaturizedAndTurningItOffPausesAtOnce) {
    auto player = show("a");
    EXPECT_EQ(view->opacity(), 1.0);
    EXPECT_NE(player->rate(), 0.0f);

    // Window changes are checked after a drain, whereas setAutoPlay further down is checked
    // straight after the call.
    window->miniaturize();
    drain();
    EXPECT_FALSE(view->visibility().isVisible());
    EXPECT_EQ(player->rate(), 0.0f);
    window->deminiaturize();
    drain();
    EXPECT_TRUE(view->visibility().isVisible());
    EXPECT_NE(player->rate(), 0.0f);

    view->setAutoPlay(false);
    EXPECT_EQ(player->rate(), 0.0f) << "manual mode pauses even a visible preview";
    view->setAutoPlay(true);
    EXPECT_NE(player->rate(), 0.0f);
}

TEST_F(PreviewPlayerViewTest, ManualModeResumesOnlyAPreviewThatWasPlaying) {
    // Manual mode is set before the player arrives, otherwise installing it in a visible window
    // would start it.
    view->setAutoPlay(false);
    auto player = show("a");
    EXPECT_EQ(player->rate(), 0.0f) << "the owner starts it";
    player->play();

    window->miniaturize();
    drain();
    EXPECT_EQ(player->rate(), 0.0f);
    // This flag remembers that hiding interrupted a running preview. It is cleared on resuming, so
    // the second round, where the player is paused before hiding, starts from false and stays
    // there.
    EXPECT_TRUE(view->resumeManualPlayback());
    window->deminiaturize();
    drain();
    EXPECT_NE(player->rate(), 0.0f) << "it was playing when hidden";
    EXPECT_FALSE(view->resumeManualPlayback());

    player->pause();
    window->miniaturize();
    drain();
    EXPECT_FALSE(view->resumeManualPlayback());
    window->deminiaturize();
    drain();
    EXPECT_EQ(player->rate(), 0.0f) << "it was paused when hidden";
}

TEST_F(PreviewPlayerViewTest, AnOwnerThatStartsPlaybackWhileHiddenIsPausedUntilTheWindowIsSeen) {
    view->setAutoPlay(false);
    // This replaces the fixture's recording callback, so ready stays empty in this test.
    view->onPlayerReady = [](std::shared_ptr<media::Player> p) { p->play(); };
    // Hidden before the record is set: the load still runs and the player is still installed, but
    // the owner's play() must end in a pause that is remembered for later.
    window->miniaturize();
    drain();
    view->setRecordID(RecordID("a"));
    drain();
    auto player = looping();
    gate.deliver("a", player);
    drain();
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_TRUE(view->resumeManualPlayback());
    window->deminiaturize();
    drain();
    EXPECT_NE(player->rate(), 0.0f);
}

TEST_F(PreviewPlayerViewTest, DismantlingTheHostedPlayerReleasesIt) {
    auto hosting = std::make_shared<platform::declarative::HostingView>();
    hosting->setFrame({0, 0, 160, 100});
    window->contentView()->addSubview(hosting);
    PreviewPlayer player;
    player.recordID = RecordID("hosted");
    player.previewLoader = gate.loader();
    hosting->setRootView(platform::declarative::AnyView(player));
    hosting->updateNow();
    drain();
    // Shows that the hosted view, not the fixture's own, asked this gate; without a waiting
    // request there would be nothing for deliver() to answer.
    ASSERT_TRUE(gate.isWaiting("hosted"));
    auto queue = looping();
    gate.deliver("hosted", queue);
    drain();
    EXPECT_NE(queue->rate(), 0.0f);
    // Replacing the root removes the player from the tree, and updateNow() must release it before
    // returning, as no drain follows.
    hosting->setRootView(platform::declarative::AnyView(platform::declarative::EmptyView{}));
    hosting->updateNow();
    EXPECT_TRUE(emptied(*queue));
}

// The real road: a record without a preview movie through the preview manager.
class PreviewPlayerCatalogTest : public DefaultCatalogTest {};

// No previewLoader is set here, so the view takes its default path through the manager and the
// catalog.
TEST_F(PreviewPlayerCatalogTest, ARecordWithoutAPreviewMovieWritesOneLineAndStaysTransparent) {
    ensureApplication();
    auto window = shownWindow();
    auto view = PreviewPlayerView::make({0, 0, 160, 100});
    window->contentView()->addSubview(view);
    ::testing::internal::CaptureStdout();
    view->setRecordID(RecordID("seed-aurora-drift-thumbnail"));
    ASSERT_TRUE(testing::waitFor([&] { return !view->isLoading(); }));
    drain();
    // The catalog's own warning goes to the log; the view writes its one line.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "Failed to load preview: Failed to fetch preview video\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The first and last occurrence being the same means the message was written once. If it were
    // absent both would be npos and equal too, which is why the check above is needed.
    EXPECT_EQ(out.find("Failed to load preview"), out.rfind("Failed to load preview")) << out;
    EXPECT_EQ(view->opacity(), 0.0);
    EXPECT_FALSE(view->player());

    // A seed preview arrives through the manager and is shown once its first picture is ready.
    view->setRecordID(RecordID(kSeedPreview));
    ASSERT_TRUE(testing::waitFor([&] { return view->player() != nullptr; }));
    ASSERT_TRUE(testing::waitFor([&] { return view->playerLayer()->isReadyForDisplay(); }));
    drain();
    EXPECT_EQ(view->opacity(), 1.0);
    // One entry, for the seed preview alone: the failed record left none behind.
    EXPECT_EQ(PreviewManager::shared().loopers.size(), 1u);
    view->tearDown();
    EXPECT_TRUE(PreviewManager::shared().loopers.empty());
}

} // namespace
} // namespace marivolt::detailtest
