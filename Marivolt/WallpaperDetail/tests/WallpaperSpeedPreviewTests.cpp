// The speed preview hosted in an offscreen window: the video at the stored speed and following
// the store, playing only while its window is seen, nothing reaching the video once dismantled,
// and a refused speed's text delivered on a later turn of the main executor.
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/WallpaperSpeedPreview.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace marivolt::detailtest {
namespace {

namespace dv = platform::declarative;
using platform::foundation::URL;

// The wallpaper whose speed the tests write to the store; the preview is given the same id, so a
// write under kID reaches it.
constexpr const char* kID = "seed-aurora-drift";

// A video view that counts the speeds it is given and, when told, cannot prepare its
// frame-rate cap (as when the system refuses the composition).
class ProbeVideoView : public VideoView {
public:
    // Creates the view through the inherited protected constructor, which a static member may
    // reach. failCap_ is set before load, because the preparation that load starts may already ask
    // for the capped composition.
    static std::shared_ptr<ProbeVideoView> make(const std::string& url, double speed, Options options,
                                                bool failCap) {
        std::shared_ptr<ProbeVideoView> view(new ProbeVideoView(speed, options));
        view->failCap_ = failCap;
        view->load(url);
        return view;
    }
    // Counts the call before the base class decides on it, so a refused speed is counted too.
    bool setPlaybackSpeed(double speed) override {
        ++speedCalls;
        return VideoView::setPlaybackSpeed(speed);
    }
    int speedCalls = 0;

protected:
    using VideoView::VideoView;
    platform::core::Task<std::shared_ptr<platform::media::MutableVideoComposition>>
    makeFrameRateCappedVideoComposition(std::shared_ptr<const platform::media::Asset> asset) override {
        // The function is a coroutine, so this exception is kept in the returned task and rises
        // where the task is awaited, not at the call itself.
        if (failCap_) {
            throw pelwarn::SimpleError("Failed to create video composition");
        }
        auto made = VideoView::makeFrameRateCappedVideoComposition(std::move(asset));
        co_return co_await std::move(made);
    }

private:
    bool failCap_ = false;
};

class WallpaperSpeedPreviewTest : public ::testing::Test {
protected:
    // Skips when ffmpeg is absent, because the clip is made with it; store, window and hosting
    // then stay null.
    void SetUp() override {
        if (!testing::ffmpegAvailable()) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
        ensureApplication();
        store = PlaybackSpeedPreferences::make(suite);
        window = shownWindow();
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 160, 90});
        window->contentView()->addSubview(hosting);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when hosting is still null. Showing an
        // EmptyView dismantles the preview while the errors vector and the clock it refers to
        // still exist, and drain then runs the work left on the main executor.
        if (hosting) {
            hosting->setRootView(dv::AnyView(dv::EmptyView{}));
            hosting->updateNow();
        }
        drain();
    }
    // Shows the preview of a 24 fps clip.
    void showPreview(bool failCap = false) {
        auto source = std::make_shared<PreparedWallpaperPreview>(
            URL::fileURL(testing::makeClip(folder.path(), 24, 1.0)));
        VideoView::Options options;
        options.clock = &clock;
        options.decoderThreads = 1;
        // The factory keeps its own copy of options, since it is stored in the preview and may be
        // called after showPreview has returned. It also puts the created view in probe, so the
        // tests can question it even after the preview has let go of it.
        auto factory = [this, options, failCap](const std::string& url,
                                                double speed) -> std::shared_ptr<VideoView> {
            probe = ProbeVideoView::make(url, speed, options, failCap);
            return probe;
        };
        hosting->setRootView(dv::AnyView(WallpaperSpeedPreview(
            source, kID, store, [this](const std::string& text) { errors.push_back(text); }, factory)));
        hosting->updateNow();
        ASSERT_TRUE(probe);
        // Preparation has to end before a test judges playback or a speed, whether the cap
        // succeeded or failed.
        ASSERT_TRUE(testing::waitFor([&] { return !probe->isPreparing(); }));
        drain();
    }
    // Looks only at the direct children of hosting and returns null when none is a preview. The
    // plain pointer does not keep the view alive, so a test that dismantles the preview must hold
    // a shared one.
    WallpaperSpeedPreviewView* previewView() {
        for (const auto& child : hosting->subviews()) {
            if (auto* view = dynamic_cast<WallpaperSpeedPreviewView*>(child.get())) {
                return view;
            }
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the folder, the suite and the clock outlast the
    // store, the views and the probe that use them.
    platform::foundation::TemporaryDirectory folder{"speed-preview"};
    platform::foundation::UserDefaults suite{"test.speeds", folder.path() / "test.speeds.plist"};
    core::ManualClock clock;
    std::shared_ptr<PlaybackSpeedPreferences> store;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    std::shared_ptr<ProbeVideoView> probe;
    std::vector<std::string> errors;
};

TEST_F(WallpaperSpeedPreviewTest, TheVideoPlaysAtTheStoredSpeedAndFollowsTheStore) {
    // The speed is stored before the preview exists, so the first expectation covers the starting
    // speed and the later ones cover changes. 0.75, 1.25 and 1.0 have exact binary forms, which
    // allows plain equality.
    store->setSpeed(0.75, kID);
    showPreview();
    auto* view = previewView();
    ASSERT_TRUE(view);
    EXPECT_EQ(probe->playbackSpeed(), 0.75);
    EXPECT_EQ(probe->frame(), view->bounds()) << "the video fills the preview";
    EXPECT_TRUE(probe->isActivelyPlaying()) << "its window is seen";

    store->setSpeed(1.25, kID);
    // updateNow applies the store's change to the view tree at once, so no drain is needed before
    // the speed is read.
    hosting->updateNow();
    EXPECT_EQ(probe->playbackSpeed(), 1.25);
    store->setSpeed(1.0, kID);
    hosting->updateNow();
    EXPECT_EQ(probe->playbackSpeed(), 1.0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WallpaperSpeedPreviewTest, ItPausesWhileTheWindowIsMiniaturizedOrClosed) {
    showPreview();
    ASSERT_TRUE(probe->isActivelyPlaying());
    window->miniaturize();
    drain();
    EXPECT_FALSE(probe->isActivelyPlaying());
    window->deminiaturize();
    drain();
    EXPECT_TRUE(probe->isActivelyPlaying());
    window->close();
    // drain lets the notification of the window's new state arrive before playback is checked.
    drain();
    EXPECT_FALSE(probe->isActivelyPlaying());
}

TEST_F(WallpaperSpeedPreviewTest, NothingReachesTheVideoOnceDismantled) {
    showPreview();
    auto* view = previewView();
    ASSERT_TRUE(view);
    // Holds the preview beyond its removal from the hosting view, so that its disposed state can
    // be read and it can still be called directly.
    auto kept = std::static_pointer_cast<WallpaperSpeedPreviewView>(view->shared_from_this());
    hosting->setRootView(dv::AnyView(dv::EmptyView{}));
    hosting->updateNow();
    EXPECT_TRUE(kept->isDisposed());
    EXPECT_TRUE(probe->isDisposed());
    // Taken after the dismantling, so only later calls could raise the count. A direct call, a
    // store change and a window change are then tried in turn.
    const int calls = probe->speedCalls;
    kept->setPlaybackSpeed(1.25);
    store->setSpeed(1.25, kID);
    window->miniaturize();
    drain();
    window->deminiaturize();
    drain();
    EXPECT_EQ(probe->speedCalls, calls);
    EXPECT_FALSE(probe->isActivelyPlaying());
}

TEST_F(WallpaperSpeedPreviewTest, ARefusedSpeedIsReportedOnALaterTurnAndTheOldSpeedKept) {
    showPreview(/*failCap=*/true);
    ASSERT_TRUE(probe->player()) << "1× needs no cap";
    store->setSpeed(1.5, kID); // 24 fps at 1.5× needs the cap that could not be prepared
    hosting->updateNow();
    // The refused 1.5 leaves the speed at the 1.0 at which the preview started, though the store
    // now holds 1.5.
    EXPECT_EQ(probe->playbackSpeed(), 1.0);
    EXPECT_TRUE(errors.empty()) << "never from inside the video view's call";
    // The report waits on the main executor: errors is empty before this drain and holds exactly
    // one text after it.
    drain();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "This playback speed is unavailable because its frame-rate limit could not be prepared.");
}

} // namespace
} // namespace marivolt::detailtest
