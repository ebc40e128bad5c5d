/*
 * Checks the life of a video view from creation to disposal, using generated clips and a clock the
 * tests move by hand. The first two tests cover the pure rules for frame rate, frame duration and
 * reveal threshold; the others load clips and see those rules at work in the player, its looper
 * and the composition. Preparation is asynchronous, so a test calls waitPrepared or waitShowing
 * before it reads the player, while calls made earlier must be remembered and applied when the
 * player is installed. Failures arrive through the view's error callback, and disposal at any
 * stage must leave nothing playing.
 */
#include "VideoViewFixtures.hpp"

#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/media/AssetImageGenerator.hpp"
#include "Platform/media/Composition.hpp"
#include "Platform/ui/Renderer.hpp"

#include <cmath>
#include <limits>

namespace marivolt {
namespace {

using namespace std::chrono_literals;
using platform::media::MediaTime;
using testing::seconds;
using testing::VideoViewTest;
using testing::waitFor;

// There are two candidates, the nominal rate and the inverse of the shortest frame duration. One
// is usable only when it is finite and positive, so a nominal 25 with a duration of 1/50 s gives
// 50, and two unusable candidates give nothing rather than 0.
TEST(VideoViewRulesTest, MeasuredFrameRateTakesTheLargestUsableCandidate) {
    struct Case {
        float nominal;
        MediaTime minFrameDuration;
        std::optional<float> expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {24, MediaTime(1, 24), 24.0f},
        {0, MediaTime(1, 30), 30.0f},  // no nominal rate: the frame duration tells
        {25, MediaTime(1, 50), 50.0f}, // the larger one wins
        {60, MediaTime::invalid(), 60.0f},
        {-5, MediaTime::indefinite(), std::nullopt},
        {inf, MediaTime(0, 600), std::nullopt}, // neither is usable
        {std::nanf(""), MediaTime(-1, 30), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nominal);
        EXPECT_EQ(VideoView::measuredFrameRate(c.nominal, c.minFrameDuration), c.expected);
    }
}

TEST(VideoViewRulesTest, CappedFrameDurationAndRevealThreshold) {
    // The duration is speed / 30 seconds of media at timescale 60000, so 1.0 gives 2000 ticks and
    // 1.5 gives 3000.
    EXPECT_EQ(VideoView::cappedFrameDuration(1.0), MediaTime(2000, 60000));
    EXPECT_EQ(VideoView::cappedFrameDuration(1.5), MediaTime(3000, 60000));
    // 0.9 x 2000 is 1800, and the expected value is one tick longer. The error must fall on the
    // long side: 60000 x 0.9 / 1801 is about 29.98 pictures a second, just under the cap.
    EXPECT_EQ(VideoView::cappedFrameDuration(0.9).value(), 1801);
    EXPECT_EQ(VideoView::cappedFrameDuration(0.9).timescale(), 60000);

    EXPECT_EQ(VideoView::revealThreshold(MediaTime(12, 10)), 0.15);
    EXPECT_EQ(VideoView::revealThreshold(MediaTime(2, 1)), 0.8);
    EXPECT_EQ(VideoView::revealThreshold(MediaTime(10, 1)), 0.8);
    // A duration that is zero, negative or not a number of seconds falls back on the threshold of
    // the longer clips.
    for (auto odd : {MediaTime::zero(), MediaTime(-1, 1), MediaTime::indefinite(),
                     MediaTime::positiveInfinity(), MediaTime::invalid()}) {
        EXPECT_EQ(VideoView::revealThreshold(odd), 0.8) << odd.description();
    }
}

TEST_F(VideoViewTest, SpeedGivenAtCreationIsClamped) {
    // An out-of-range speed becomes 1.0, not the nearest limit: 2.0 does not turn into 1.5, and
    // 0.3 does not turn into 0.5. Infinity and NaN end at 1.0 too, while both limits themselves
    // are kept.
    const std::pair<double, double> cases[] = {
        {0.3, 1.0},          {2.0, 1.0}, {std::numeric_limits<double>::infinity(), 1.0},
        {std::nan(""), 1.0}, {0.5, 0.5}, {1.5, 1.5},
        {0.75, 0.75},
    };
    for (auto [given, expected] : cases) {
        EXPECT_EQ(makeView(clip(24), given)->playbackSpeed(), expected) << given;
    }
}

// The cap decision for each frame rate and speed, on clips made with those rates: whether a template
// is built at all, and the frame duration the items play with.
TEST_F(VideoViewTest, FrameRateCapFollowsRateAndSpeed) {
    struct Case {
        int fps;
        double speed;
        bool hasTemplate;
        std::optional<std::int64_t> frameDuration; // at timescale 60000; nothing: no composition
    };
    // The template depends on the highest speed, the composition on the current one. A 24 fps clip
    // reaches 24 x 1.5 = 36, so its template is built even at 0.5, and a later change to 1.5 can
    // then be applied at once without preparing again.
    const Case cases[] = {
        {60, 0.5, true, std::nullopt}, // 60 x 0.5 = 30 is not above the cap
        {60, 1.0, true, 2000},          {60, 1.5, true, 3000},          {24, 0.5, true, std::nullopt},
        {24, 1.0, true, std::nullopt}, // 24 x 1.5 needs a template, 24 x 1.0 no composition
        {24, 1.5, true, 3000},          {20, 0.5, false, std::nullopt}, // 20 x 1.5 = 30: never a template
        {20, 1.0, false, std::nullopt}, {20, 1.5, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps at " + std::to_string(c.speed));
        auto view = makeView(clip(c.fps), c.speed);
        ASSERT_TRUE(waitPrepared(*view));
        ASSERT_TRUE(view->player());
        ASSERT_TRUE(view->sourceFrameRate());
        EXPECT_NEAR(*view->sourceFrameRate(), c.fps, 0.01);
        EXPECT_EQ(view->compositionTemplate() != nullptr, c.hasTemplate);
        if (view->compositionTemplate()) {
            EXPECT_EQ(view->compositionTemplate()->sourceTrackIDForFrameTiming(), 0)
                << "the template's own frame duration governs the timing";
        }
        auto composition = view->playbackComposition();
        // This must be an ASSERT, because the frame duration is dereferenced below whenever a
        // composition exists.
        ASSERT_EQ(composition != nullptr, c.frameDuration.has_value());
        if (composition) {
            EXPECT_EQ(composition->frameDuration(), MediaTime(*c.frameDuration, 60000));
        }
        // The template item and every copy the looper plays carry that very composition.
        EXPECT_EQ(view->templateItem()->videoComposition(), composition);
        // With an empty list the loop below would pass without checking anything.
        ASSERT_FALSE(view->looper()->loopingPlayerItems().empty());
        for (const auto& item : view->looper()->loopingPlayerItems()) {
            EXPECT_EQ(item->videoComposition(), composition);
        }
        EXPECT_EQ(view->player()->defaultRate(), static_cast<float>(c.speed));
        EXPECT_FALSE(view->player()->preventsDisplaySleepDuringVideoPlayback);
    }
}

// A capped 60 fps clip composes no more than 30 pictures per second of the clock at any speed.
TEST_F(VideoViewTest, CappedPlaybackComposesAtMostThirtyPicturesPerSecond) {
    for (double speed : {1.0, 1.5}) {
        SCOPED_TRACE(speed);
        auto view = makeView(clip(60, 10), speed);
        view->play();
        ASSERT_TRUE(waitShowing(*view));
        // Pictures shown before this point belong to the start of playback and are subtracted, so
        // only the two measured seconds count.
        auto before = view->playerLayer()->framesPresented();
        play(*view, 2.0);
        auto presented = view->playerLayer()->framesPresented() - before;
        // Two seconds at 30 pictures make 60, and one more may fall on the edge of the window.
        // Without a cap the 60 fps clip would give about 120 at normal speed.
        EXPECT_LE(presented, 61u);
        EXPECT_GE(presented, 50u) << "the cap lets 30 a second through";
    }
}

// A wide picture in a tall view: aspect fill covers every pixel (fit would leave black bars above
// and below), and the view is black where there is no picture yet.
TEST_F(VideoViewTest, PictureFillsTheViewOverBlack) {
    // Filling scales the 160x90 picture by 100/90 to about 178x100 and crops its sides. Fitting
    // would scale it to 40x22.5 and leave rows 2 and 97 black, which is why those rows are sampled
    // below.
    auto file = testing::makeClip(folder(), 24, 1.2, "160x90", "color=c=red");
    auto view = makeView(file);
    view->setFrame({0, 0, 40, 100});
    // Rendered before the view has been given time to prepare, so this shows the background alone.
    auto empty = platform::ui::Renderer::renderToImage(*view);
    EXPECT_EQ(empty.pixel(20, 2), (platform::graphics::Rgba8{0, 0, 0, 255}));

    ASSERT_TRUE(waitShowing(*view));
    auto image = platform::ui::Renderer::renderToImage(*view);
    ASSERT_EQ(image.width(), 40);
    ASSERT_EQ(image.height(), 100);
    for (auto [x, y] : {std::pair{20, 2}, {20, 97}, {1, 50}, {38, 50}, {20, 50}}) {
        auto p = image.pixel(x, y);
        // Wide margins, since encoding and colour conversion need not return pure red exactly.
        EXPECT_GT(p.r, 200) << x << "," << y;
        EXPECT_LT(p.g, 40) << x << "," << y;
    }
}

TEST_F(VideoViewTest, PlayBeforeThePlayerExistsStartsItOnInstallation) {
    auto playing = makeView(clip(24), 1.5);
    playing->play();
    // The player is installed during the later wait, so play() has nothing to start yet. The view
    // must report the intent at once and apply it, at the chosen speed of 1.5, when the player
    // arrives.
    EXPECT_FALSE(playing->player());
    EXPECT_TRUE(playing->isActivelyPlaying());

    auto paused = makeView(clip(24));
    paused->play();
    paused->pause();
    EXPECT_FALSE(paused->isActivelyPlaying());

    ASSERT_TRUE(waitPrepared(*playing));
    ASSERT_TRUE(waitPrepared(*paused));
    EXPECT_EQ(playing->player()->rate(), 1.5f);
    EXPECT_EQ(paused->player()->rate(), 0.0f);
}

TEST_F(VideoViewTest, ReadinessWaitsForTheStartOfPlay) {
    struct Case {
        double clipSeconds;
        double threshold;
    };
    for (const auto& c : {Case{1.2, 0.15}, Case{10, 0.8}}) {
        SCOPED_TRACE(c.clipSeconds);
        auto view = makeView(clip(24, c.clipSeconds));
        EXPECT_FALSE(view->isReadyToReveal()) << "no player yet";
        ASSERT_TRUE(waitShowing(*view));
        EXPECT_TRUE(view->isReadyToReveal()) << "a paused view is ready once it has a picture";

        view->play();
        EXPECT_FALSE(view->isReadyToReveal()) << "playing, but at the very start";
        // Stops 0.05 s short of the threshold; the next 0.06 s then carries it 0.01 s past. For
        // the short clip that is 0.10 and then 0.16 against 0.15, so both sides of the limit are
        // tested.
        play(*view, c.threshold - 0.05);
        EXPECT_FALSE(view->isReadyToReveal()) << view->player()->currentTime().seconds();
        play(*view, 0.06);
        EXPECT_TRUE(view->isReadyToReveal()) << view->player()->currentTime().seconds();
        ASSERT_TRUE(view->playbackProgress());
        EXPECT_NEAR(*view->playbackProgress(), c.threshold + 0.01, 0.02);
        EXPECT_FALSE(view->hasFailed());

        // Shown again after its reveal, the view counts as ready at once.
        EXPECT_FALSE(view->hasRevealedFrame());
        view->setHasBeenRevealed(true);
        EXPECT_TRUE(view->hasRevealedFrame());
    }
}

TEST_F(VideoViewTest, PrimaryViewCountsItsLoops) {
    auto view = makeView(clip(24));
    int loops = 0;
    view->setPrimaryPlayer(true, [&] { ++loops; });
    view->play();
    ASSERT_TRUE(waitShowing(*view));
    // The measured duration is used because the encoded clip need not last exactly 1.2 s, and over
    // several loops the difference would add up.
    double duration = view->player()->currentItem()->duration().seconds();
    ASSERT_NEAR(duration, 1.2, 0.05);

    // Three durations plus 0.1 s pass three loop ends and stop well before the fourth.
    play(*view, duration * 3 + 0.1, 0.05);
    EXPECT_EQ(loops, 3);

    // Moved away from the primary role: the loops go on, uncounted.
    view->setPrimaryPlayer(false);
    play(*view, duration + 0.1, 0.05);
    EXPECT_EQ(loops, 3);
    // The looper counts every loop whatever the view's role, so it stands at 4 while the
    // callback's count stays at 3.
    EXPECT_EQ(view->looper()->loopCount(), 4);

    // A view that became primary before its preparation ended counts from its first loop.
    auto late = makeView(clip(24));
    int lateLoops = 0;
    // No looper exists yet, so the view has to keep the callback and connect it when preparation
    // installs one.
    late->setPrimaryPlayer(true, [&] { ++lateLoops; });
    late->play();
    ASSERT_TRUE(waitShowing(*late));
    play(*late, duration + 0.1, 0.05);
    EXPECT_EQ(lateLoops, 1);
}

TEST_F(VideoViewTest, SnapshotIsTheSourceFrameAtOneSecondOrHalfTheClip) {
    struct Case {
        double clipSeconds;
        // The earlier of one second and half the clip: 1.2 s gives 0.6, while 10 s gives 1.0
        // because its half, 5, lies later.
        double expectedTime;
    };
    for (const auto& c : {Case{1.2, 0.6}, Case{10, 1.0}}) {
        SCOPED_TRACE(c.clipSeconds);
        auto file = clip(24, c.clipSeconds);
        auto view = makeView(file);
        auto time = VideoView::snapshotTime(MediaTime::fromSeconds(c.clipSeconds, 600));
        EXPECT_NEAR(time.seconds(), c.expectedTime, 1e-9);

        // The task captures the view by value, which keeps it alive while the image is made. The
        // snapshot is asked for without waiting for preparation, so it cannot depend on the player
        // being ready.
        auto snapshot = platform::core::spawnOnMain([view] { return view->getSnapshot(); });
        ASSERT_TRUE(snapshot.wait(20s));
        auto image = snapshot.result();

        platform::media::AssetImageGenerator generator(platform::media::URLAsset::make(file.string()));
        EXPECT_EQ(image, generator.copyImage(MediaTime::fromSeconds(c.expectedTime, 600)).image);
        // Guards the equality above: if the clip showed a still picture, a snapshot taken at the
        // wrong time would pass as well.
        EXPECT_FALSE(image == generator.copyImage(MediaTime::fromSeconds(c.expectedTime - 0.3, 600)).image)
            << "the test pattern moves, so another time gives another picture";
    }
}

// The rebuilt composition carries the source track's transform; the snapshot is turned by it.
TEST_F(VideoViewTest, RotatedClipKeepsItsTransform) {
    auto file = testing::makeRotatedCopy(clip(24), 90);
    auto source = platform::media::URLAsset::make(file.string())->tracks(platform::media::MediaType::video);
    ASSERT_EQ(source.size(), 1u);
    auto transform = source.front()->info().preferredTransform;
    ASSERT_FALSE(transform.isIdentity());

    auto view = makeView(file);
    ASSERT_TRUE(waitPrepared(*view));
    ASSERT_TRUE(view->templateItem());
    // The cast gives null if the item plays the source asset itself, so it also proves that a
    // rebuilt composition is used.
    auto composition =
        std::dynamic_pointer_cast<const platform::media::MutableComposition>(view->templateItem()->asset());
    ASSERT_TRUE(composition) << "the composition plays, not the source asset";
    EXPECT_EQ(composition->playbackSource().preferredTransform, transform);

    auto snapshot = platform::core::spawnOnMain([view] { return view->getSnapshot(); });
    ASSERT_TRUE(snapshot.wait(20s));
    auto image = snapshot.result();
    // The 160x90 clip turned by 90 degrees must come out with its sides exchanged.
    EXPECT_EQ(image.width(), 90);
    EXPECT_EQ(image.height(), 160);
}

// With no video track there is no measured frame rate. An unknown rate is treated as one that may
// exceed the cap, so a template is required, and failing to make it stops the player from being
// installed.
TEST_F(VideoViewTest, SoundOnlyFileNeedsATemplateThatCannotBeMade) {
    auto view = makeView(testing::makeSoundOnlyClip(folder()));
    std::vector<std::string> errors;
    view->onPlaybackError = [&](const std::string& message) { errors.push_back(message); };
    view->play();
    ASSERT_TRUE(waitPrepared(*view));
    EXPECT_FALSE(view->player());
    EXPECT_FALSE(view->sourceFrameRate());
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(errors[0].rfind("Unable to prepare playback within the frame-rate limit: ", 0), 0u)
        << errors[0];
    EXPECT_FALSE(view->isReadyToReveal());
    // A failed preparation is reported through onPlaybackError and does not set hasFailed(), so a
    // caller that watches only that flag would miss it.
    EXPECT_FALSE(view->hasFailed());
}

TEST_F(VideoViewTest, MissingFileNeverPlays) {
    auto view = makeView(folder() / "no-such-movie.mp4");
    std::vector<std::string> errors;
    view->onPlaybackError = [&](const std::string& message) { errors.push_back(message); };
    ASSERT_TRUE(waitPrepared(*view));
    EXPECT_FALSE(view->player());
    // The error arrives although play() was never called, because preparation begins with loading.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(VideoViewTest, DisposeTearsDownOnceAndForAll) {
    auto view = makeView(clip(24));
    int loops = 0;
    view->setPrimaryPlayer(true, [&] { ++loops; });
    view->play();
    ASSERT_TRUE(waitShowing(*view));
    // This copy keeps the player alive after the view lets go of it, so its emptied queue and zero
    // rate can still be examined.
    auto player = view->player();

    view->dispose();
    // The second call must be harmless, since more than one owner may ask for disposal.
    view->dispose();
    EXPECT_TRUE(view->isDisposed());
    EXPECT_FALSE(view->player());
    EXPECT_FALSE(view->looper());
    EXPECT_FALSE(view->templateItem());
    EXPECT_FALSE(view->playbackComposition());
    EXPECT_FALSE(view->playerLayer()->player());
    EXPECT_TRUE(player->items().empty());
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_FALSE(view->isActivelyPlaying());
    EXPECT_FALSE(view->isReadyToReveal());
    EXPECT_FALSE(view->playbackProgress());
    EXPECT_FALSE(view->makeRemoteMount());
    EXPECT_FALSE(view->setPlaybackSpeed(1.5));

    view->play();
    EXPECT_FALSE(view->isActivelyPlaying());
    // Three seconds would pass two ends of the 1.2 s clip, so a loop callback left connected would
    // show up in the count.
    play(*view, 3, 0.05);
    EXPECT_EQ(loops, 0);

    auto snapshot = platform::core::spawnOnMain([view] { return view->getSnapshot(); });
    ASSERT_TRUE(snapshot.wait(5s));
    try {
        // The failure is held in the task and is thrown here, when the result is read, not by
        // wait().
        snapshot.result();
        ADD_FAILURE() << "a disposed view has no snapshot";
    } catch (const pelwarn::SimpleError& error) {
        EXPECT_EQ(error.message(), "getSnapshot: No asset loaded");
    }
}

TEST_F(VideoViewTest, DisposeDuringPreparationInstallsNothing) {
    auto view = makeView(clip(60));
    view->play();
    view->dispose();
    // Allows 300 ms for the interrupted preparation to run on and reach the point where it would
    // install a player. Checking straight after dispose() would prove nothing, because the player
    // could still arrive later.
    waitFor([] { return false; }, 300ms);
    EXPECT_FALSE(view->player());
    EXPECT_FALSE(view->isPreparing());
}

TEST_F(VideoViewTest, StopRewindsAndRestartSeeksToTheStart) {
    auto view = makeView(clip(24, 10));
    view->play();
    ASSERT_TRUE(waitShowing(*view));
    play(*view, 1.0);
    EXPECT_GT(view->player()->currentTime().seconds(), 0.9);
    view->restartFromBeginning();
    // The clock stands still between the seek and this reading, so the position can be compared
    // exactly with 0.
    EXPECT_EQ(view->player()->currentTime().seconds(), 0);
    play(*view, 0.5);
    view->stop();
    EXPECT_FALSE(view->isActivelyPlaying());
    // Unlike a restart, which plays on from the start, stop() leaves the player paused there.
    EXPECT_EQ(view->player()->rate(), 0.0f);
    EXPECT_EQ(view->player()->currentTime().seconds(), 0);
}

} // namespace
} // namespace marivolt
