// The hero's preview controller with a real player on a short clip that ffmpeg makes for the
// test, its view in an offscreen window: what an idle controller does, when a movie is loaded
// again, how playback follows the window's and the view's visibility, re-attaching after a stop,
// and that previews stay silent.

#include "Marivolt/DiscoverHero/DiscoverHeroPreviewPlayback.hpp"
#include "Marivolt/tests/VideoViewFixtures.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace marivolt {
namespace {

using platform::foundation::URL;

void drain() {
    platform::core::MainExecutor::shared().runUntilIdle();
}

class HeroPreviewPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testing::ffmpegAvailable()) {
            folder_ = new platform::foundation::TemporaryDirectory("hero-preview");
            first_ = new std::filesystem::path(testing::makeClip(folder_->path(), 24, 1.0));
            second_ = new std::filesystem::path(testing::makeClip(folder_->path(), 24, 1.0, "160x90", "smptebars"));
        }
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
        delete folder_;
    }
    void SetUp() override {
        if (!testing::ffmpegAvailable())
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        platform::media::Player::Configuration configuration;
        configuration.clock = &clock;
        configuration.decoderThreads = 1;
        controller = DiscoverHeroPreviewPlaybackController::make(configuration);
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 320, 200));
        window->setContentView(std::make_shared<platform::ui::View>(platform::graphics::Rect(0, 0, 320, 200)));
        window->orderFront();
        drain();
        controller->previewView()->setFrame({0, 0, 160, 90});
        window->contentView()->addSubview(controller->previewView());
        drain();
    }
    void TearDown() override {
        if (controller)
            controller->stop();
        if (window)
            window->close();
        drain();
    }
    static URL first() { return URL::fileURL(*first_); }
    static URL second() { return URL::fileURL(*second_); }
    bool playing() const { return controller->player()->rate() != 0; }
    // Moves the manual clock in small steps, letting the decoder keep ahead of the time after each
    // (and, near an item's end, decode its last pictures, which the player waits for there).
    void play(double seconds, double step = 0.05) {
        for (double t = 0; t < seconds - 1e-9; t += step) {
            clock.advance(testing::seconds(step));
            testing::waitFor([&] {
                const auto& player = controller->player();
                auto item = player->currentItem();
                if (!item || item->status() == platform::media::PlayerItem::Status::failed)
                    return true;
                auto buffered = player->bufferedUntil();
                if (!buffered.isValid())
                    return false;
                const double now = player->currentTime().seconds();
                const double end = item->duration().isNumeric() ? item->duration().seconds() : 0;
                if (end > 0 && now + step >= end && buffered.seconds() + 1e-6 < end)
                    return false;
                return buffered.seconds() + 1.0 / 24 > now + 1e-9;
            });
        }
    }
    bool attached() const { return controller->previewView()->player() == controller->player(); }

    static inline platform::foundation::TemporaryDirectory* folder_ = nullptr;
    static inline std::filesystem::path* first_ = nullptr;
    static inline std::filesystem::path* second_ = nullptr;
    platform::core::ManualClock clock;
    std::shared_ptr<DiscoverHeroPreviewPlaybackController> controller;
    std::shared_ptr<platform::ui::Window> window;
};

TEST_F(HeroPreviewPlayback, ResumeOnAnIdleControllerStaysSilentAndDetached) {
    EXPECT_TRUE(controller->previewView()->visibility().isVisible());
    controller->resume(); // nothing loaded yet
    EXPECT_FALSE(playing());
    EXPECT_FALSE(controller->playbackRequested());
    EXPECT_TRUE(controller->player()->items().empty());

    controller->show("standard:a", first());
    controller->stop();
    EXPECT_FALSE(attached());
    controller->resume();
    EXPECT_FALSE(attached());
    EXPECT_FALSE(playing());
    EXPECT_FALSE(controller->playbackRequested());
    EXPECT_EQ(controller->currentAssetID(), std::nullopt);
    EXPECT_TRUE(controller->player()->items().empty());
    EXPECT_EQ(controller->player()->volume, 0.0f);
}

TEST_F(HeroPreviewPlayback, TheSameAssetAndURLNeverReloadsANewURLDoes) {
    // Until a movie's looper drives it, the player does nothing at an item's end.
    EXPECT_EQ(controller->player()->actionAtItemEnd(), platform::media::Player::ActionAtItemEnd::none);
    controller->show("standard:a", first());
    ASSERT_TRUE(controller->looper());
    const auto looper = controller->looper();
    EXPECT_TRUE(playing());

    controller->pause();
    controller->show("standard:a", first());
    EXPECT_EQ(controller->looper(), looper);
    EXPECT_TRUE(playing());

    controller->show("standard:a", second());
    EXPECT_NE(controller->looper(), looper);
    EXPECT_EQ(controller->currentURL(), second());
    EXPECT_TRUE(playing());

    // The movie really runs: its first picture reaches the layer.
    EXPECT_TRUE(testing::waitFor([&] { return controller->previewView()->playerLayer()->isReadyForDisplay(); }));
    EXPECT_EQ(controller->player()->volume, 0.0f);
}

// The preview loops for as long as it is shown: past the clip's end the next copy plays on from
// its start and its pictures keep reaching the layer, rather than the player standing on the
// last picture of the first copy.
TEST_F(HeroPreviewPlayback, TheMovieLoopsPastItsEndAndItsPicturesKeepComing) {
    controller->show("standard:a", first());
    ASSERT_TRUE(testing::waitFor([&] { return controller->previewView()->playerLayer()->isReadyForDisplay(); }));
    const auto firstCopy = controller->player()->currentItem();
    ASSERT_TRUE(firstCopy);
    ASSERT_TRUE(firstCopy->duration().isNumeric());
    const double duration = firstCopy->duration().seconds();

    play(duration + 0.5);
    EXPECT_EQ(controller->looper()->loopCount(), 1);
    EXPECT_NE(controller->player()->currentItem(), firstCopy);
    EXPECT_NEAR(controller->player()->currentTime().seconds(), 0.5, 0.06);
    const auto presented = controller->previewView()->playerLayer()->framesPresented();

    play(duration);
    EXPECT_EQ(controller->looper()->loopCount(), 2);
    EXPECT_TRUE(playing());
    EXPECT_EQ(controller->player()->timeControlStatus(), platform::media::Player::TimeControlStatus::playing);
    EXPECT_NEAR(controller->player()->currentTime().seconds(), 0.5, 0.06);
    EXPECT_GE(controller->previewView()->playerLayer()->framesPresented(), presented + 20)
        << "a second's pictures of the 24 fps clip reach the layer after its first end";
    EXPECT_EQ(controller->player()->items().size(), std::size_t(platform::media::PlayerLooper::kCopies));
}

TEST_F(HeroPreviewPlayback, AHiddenWindowKeepsTheRequestPausedAndShowingItAgainPlays) {
    window->miniaturize();
    drain();
    ASSERT_FALSE(controller->previewView()->visibility().isVisible());
    controller->show("standard:a", first());
    EXPECT_TRUE(controller->playbackRequested());
    EXPECT_FALSE(playing());

    window->deminiaturize(); // no call to the controller
    drain();
    EXPECT_TRUE(playing());

    // A hidden view (or ancestor) pauses too, and unhiding plays again.
    window->contentView()->setHidden(true);
    drain();
    EXPECT_FALSE(playing());
    window->contentView()->setHidden(false);
    drain();
    EXPECT_TRUE(playing());

    // Paused by the store: a window that shows again does not restart it.
    controller->pause();
    window->miniaturize();
    drain();
    window->deminiaturize();
    drain();
    EXPECT_FALSE(playing());
}

TEST_F(HeroPreviewPlayback, StopThenShowReattachesThePlayerBeforePlaying) {
    controller->show("large:a", first());
    controller->stop();
    EXPECT_FALSE(attached());
    EXPECT_FALSE(controller->looper());
    controller->show("large:a", first());
    EXPECT_TRUE(attached());
    EXPECT_TRUE(playing());
    EXPECT_EQ(controller->currentAssetID(), "large:a");
    EXPECT_EQ(controller->player()->volume, 0.0f);
}

// A place with an extension width shows the movie's own edges mirrored into its sides, made from
// the decoded picture; a render without a new picture makes no side again, and a place that lost
// the player view to another place extends nothing.
TEST_F(HeroPreviewPlayback, AnExtendedPlaceMirrorsTheMovieEdgesIntoItsSides) {
    namespace ui = platform::ui;
    auto host = std::make_shared<DiscoverHeroPreviewPlayerHost>(controller->previewView(), 40);
    host->setFrame({80, 50, 160, 90});
    window->contentView()->addSubview(host);
    host->adopt();
    controller->show("standard:bars", second()); // colour bars: grey on the left, blue on the right
    ASSERT_TRUE(testing::waitFor([&] { return controller->previewView()->framesShown() > 0; }));
    drain();

    const auto black = platform::graphics::Color::black();
    auto image = ui::Renderer::renderToImage(*window->contentView(), 1, black);
    auto near = [&](int x, int y, int fromX) {
        const auto a = image.pixel(x, y), b = image.pixel(fromX, y);
        return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
    };
    const auto leftEdge = image.pixel(81, 70), rightEdge = image.pixel(238, 70);
    ASSERT_GT(int(leftEdge.r) + leftEdge.g + leftEdge.b, 300) << "the movie shows its grey bar";
    ASSERT_GT(rightEdge.b, 120) << "and its blue bar";
    EXPECT_TRUE(near(77, 70, 81)) << "the left side continues the grey";
    EXPECT_TRUE(near(243, 70, 238)) << "the right side continues the blue";
    EXPECT_EQ(image.pixel(35, 70), (platform::graphics::Rgba8{0, 0, 0, 255})) << "nothing beyond the side";
    const auto made = host->extension()->sidesMade();
    EXPECT_EQ(made, 2u);

    ui::Renderer::renderToImage(*window->contentView(), 1, black);
    EXPECT_EQ(host->extension()->sidesMade(), made) << "no new picture, no new side";

    auto other = std::make_shared<DiscoverHeroPreviewPlayerHost>(controller->previewView());
    other->setFrame({0, 0, 40, 40});
    window->contentView()->addSubview(other);
    other->adopt();
    image = ui::Renderer::renderToImage(*window->contentView(), 1, black);
    EXPECT_EQ(image.pixel(77, 70), (platform::graphics::Rgba8{0, 0, 0, 255})) << "the player view went elsewhere";
}

TEST_F(HeroPreviewPlayback, TheControllerIsNotKeptAliveByItsView) {
    std::weak_ptr<DiscoverHeroPreviewPlaybackController> weak = controller;
    auto view = controller->previewView();
    controller->show("standard:a", first());
    controller.reset();
    EXPECT_TRUE(weak.expired());
    // A visibility change after that reaches nobody.
    window->miniaturize();
    drain();
    view->removeFromSuperview();
    drain();
}

} // namespace
} // namespace marivolt
