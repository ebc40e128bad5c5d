// The editing session on real clips and the manual clock: loads that overlap, a load while
// creating, a failed analysis after a good load (the alert through a test presenter), removal,
// going back without a video, audio without sound, and the player readiness wait.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace marivolt::test {
namespace {

using platform::core::ManualClock;
using platform::core::Task;

// Each test works on its own editor, folder, clock and dialog presenter. The order of the members
// matters: C++ destroys them in reverse, so the fixture's hold on the editor goes first, while the
// clock it was given by address and the folder with its clips still exist.
class EditorSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ENCODER_REQUIRE_FFMPEG();
        MarivoltEditor::Configuration configuration;
        // The session and its player get the same clock, so the time that `driveUntil` advances
        // counts for both. With two clocks one side could wait for time that never passes.
        configuration.clock = &clock_;
        configuration.player.clock = &clock_;
        editor_ = MarivoltEditor::make(configuration);
    }
    void TearDown() override {
        // `editor_` is null when SetUp ended before `make`; gtest runs TearDown in that case too.
        if (editor_) {
            settle();
        }
    }

    // All-intra clips: the keyframe pass finds key frames at both ends and re-exports nothing.
    std::filesystem::path clip(const std::string& name, double seconds, bool sound = false) {
        // `std::to_string` writes six decimals, so 2 becomes "2.000000". At 25 frames a second
        // that clip has 50 frames.
        std::vector<std::string> args{"-f", "lavfi", "-i",
                                      "testsrc2=size=320x180:rate=25:duration=" + std::to_string(seconds)};
        if (sound) {
            args.insert(args.end(),
                        {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds),
                         "-c:a", "aac"});
        }
        // ffmpeg applies options to the next file named on its command line, so the encoding
        // options come after the inputs, the optional sine tone included. `-g 1` is what makes
        // each frame a key frame.
        args.insert(args.end(),
                    {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "1"});
        return makeMedia(folder_, name, args);
    }

    void settle() {
        // The outcome of the drive is not reported here. A session that is still busy at the limit
        // shows itself in the checks that follow the call.
        driveUntil([&] { return !editor_->hasRunningWork(); }, &clock_, 60, std::chrono::milliseconds(10));
    }
    bool shown(const std::filesystem::path& file) {
        // The cast yields null both when no asset is set and when the current asset is not backed
        // by a file, so either case answers false.
        auto url = std::dynamic_pointer_cast<const platform::media::URLAsset>(editor_->currentAsset.get());
        return url && url->path() == file;
    }

    TemporaryFolder folder_;
    ManualClock clock_;
    PresenterScope dialogs_;
    std::shared_ptr<MarivoltEditor> editor_;
};

TEST_F(EditorSessionTest, ALoadAnalysesShowsAndMakesTheVideoTrimmable) {
    LogLines log;
    auto file = clip("a.mp4", 2);
    editor_->loadVideo(file.string());
    settle();
    EXPECT_TRUE(shown(file));
    // These compare pointers: the player, the session's source and the shown asset have to be one
    // and the same object, not equal copies.
    EXPECT_EQ(editor_->editorPlayer()->asset(), editor_->currentAsset.get());
    EXPECT_EQ(editor_->sourceAsset(), editor_->currentAsset.get());
    EXPECT_TRUE(editor_->canBeginTrimming.get());
    EXPECT_EQ(editor_->videoEncoder()->parameters()->compressionPercentage.get(), 100.0);
    EXPECT_TRUE(log.has("Trimming availability changed: false -> true"))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.has("Frame at time 0.0s is keyframe: true"));
    EXPECT_FALSE(editor_->optimizedOriginalAsset()) << "key frames at both ends: no re-export";
    EXPECT_TRUE(dialogs_.presenter().alerts.empty());
    // An unchanged answer logs nothing.
    log.clear();
    editor_->updateCanBeginTrimming();
    EXPECT_FALSE(log.has("Trimming availability changed: true -> true"));
}

TEST_F(EditorSessionTest, OnlyTheSecondOfTwoQuickLoadsReachesThePlayer) {
    auto first = clip("first.mp4", 2);
    // The lengths differ on purpose, 2 s and 3 s, so the duration checked at the end tells whose
    // analysis was kept.
    auto second = clip("second.mp4", 3);
    editor_->loadVideo(first.string());
    // Nothing is driven between the two calls, so the second load arrives before the first has
    // been given time to finish.
    editor_->loadVideo(second.string());
    settle();
    EXPECT_TRUE(shown(second));
    auto url = std::dynamic_pointer_cast<const platform::media::URLAsset>(editor_->editorPlayer()->asset());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), second);
    EXPECT_TRUE(dialogs_.presenter().alerts.empty());
    EXPECT_DOUBLE_EQ(editor_->videoEncoder()->sourceAsset()->duration.get(), 3.0);
}

TEST_F(EditorSessionTest, ALoadWhileCreatingChangesNothing) {
    auto file = clip("a.mp4", 2);
    editor_->loadVideo(file.string());
    settle();
    // The flag is set by hand with no create running, so what is tested is just how the three
    // calls below react to it.
    editor_->isCreating = true;
    // Comparing the video alone would not be enough. A revert renews the revision even when there
    // is no video, so an unchanged revision shows that the calls stopped before doing anything.
    auto revision = editor_->assetRevision();
    auto source = editor_->sourceAsset();
    editor_->loadVideo(clip("b.mp4", 2).string());
    editor_->removeVideo();
    editor_->revertToOriginal();
    settle();
    EXPECT_EQ(editor_->assetRevision(), revision);
    EXPECT_EQ(editor_->sourceAsset(), source);
    EXPECT_TRUE(shown(file));
    editor_->isCreating = false;
}

TEST_F(EditorSessionTest, AFailedAnalysisAlertsAndKeepsTheShownVideoAsTheSource) {
    auto good = clip("good.mp4", 2);
    editor_->loadVideo(good.string());
    settle();
    auto shownSource = editor_->sourceAsset();
    auto revision = editor_->assetRevision();
    auto bad = folder_ / "broken.mov";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load opens the file.
    std::ofstream(bad) << "not a movie at all";
    editor_->loadVideo(bad.string());
    settle();
    ASSERT_EQ(dialogs_.presenter().alerts.size(), 1u);
    const auto& alert = dialogs_.presenter().alerts.front();
    EXPECT_EQ(alert.messageText, "Video format not supported");
    EXPECT_EQ(alert.style, platform::ui::Alert::Style::warning);
    // Two different things are called source asset. The encoder's one holds the facts and the
    // error of the file last analysed, here the broken one; the session's one is the video a
    // create would encode, here still the good one.
    EXPECT_EQ(alert.informativeText,
              localizedDescription(editor_->videoEncoder()->sourceAsset()->analysisError.get()));
    EXPECT_TRUE(shown(good));
    EXPECT_FALSE(editor_->hasBeenTrimmed.get());
    EXPECT_FALSE(editor_->currentTrimmedAsset());
    // A failed load renews the revision as well, so a new revision does not mean that another
    // video is shown.
    EXPECT_NE(editor_->assetRevision(), revision);
    // A create that follows would encode the shown video, not the unreadable file.
    EXPECT_EQ(editor_->sourceAsset(), shownSource);
}

TEST_F(EditorSessionTest, RemovalClearsTheVideoAndDraftButKeepsThePublishChoiceAndParameters) {
    auto file = clip("a.mp4", 2);
    editor_->loadVideo(file.string());
    settle();
    runOnMain(editor_->generateThumbnails(1.0));
    ASSERT_TRUE(editor_->draft.get().thumbnail);
    EXPECT_EQ(editor_->draft.get().thumbnail->timestamp, 1.0);
    // `auto` makes a copy, so the edits reach the session only when the whole draft is assigned
    // back below.
    auto draft = editor_->draft.get();
    draft.title = "Waves";
    draft.tags = "sea,blue";
    editor_->draft = draft;
    editor_->shouldPublish = true;
    // 70 differs from the 100 that a load leaves behind, so the check after the removal can tell a
    // kept value from a reset one.
    editor_->videoEncoder()->setQualityPercentage(70);
    editor_->removeVideo();
    EXPECT_EQ(editor_->draft.get(), MarivoltDraft{});
    EXPECT_TRUE(editor_->shouldPublish.get());
    EXPECT_EQ(editor_->videoEncoder()->parameters()->compressionPercentage.get(), 70);
    EXPECT_FALSE(editor_->currentAsset.get());
    EXPECT_FALSE(editor_->sourceAsset());
    // The player view keeps its last player, so the answer is that player's.
    EXPECT_EQ(editor_->canBeginTrimming.get(), editor_->editorPlayer()->canBeginTrimming());
    EXPECT_FALSE(editor_->editorPlayer()->hasEndObserver());
    EXPECT_FALSE(editor_->videoEncoder()->sourceAsset()->isAnalyzed.get());

    // A thumbnail generation that a removal overtakes stores nothing.
    editor_->loadVideo(file.string());
    settle();
    auto pending =
        platform::core::spawn(platform::core::MainExecutor::shared(), editor_->generateThumbnails(1.0));
    // The removal is called directly after the spawn, without driving the session in between, so
    // it comes while the generation is still pending.
    editor_->removeVideo();
    settle();
    // The thumbnail is looked at only after the task itself has ended; otherwise a late result
    // could still arrive after the check.
    pending.wait(std::chrono::seconds(10));
    EXPECT_FALSE(editor_->draft.get().thumbnail);
}

TEST_F(EditorSessionTest, RevertWithoutAVideoOnlyRenewsTheRevisionAndAudioWithoutSoundStays) {
    auto revision = editor_->assetRevision();
    // Trimming is switched on by hand to show that a revert ends it even when there is no video to
    // go back to.
    editor_->isTrimming = true;
    editor_->revertToOriginal();
    EXPECT_NE(editor_->assetRevision(), revision);
    EXPECT_FALSE(editor_->isTrimming.get());
    EXPECT_FALSE(editor_->currentAsset.get());

    editor_->loadVideo(clip("silent.mp4", 2).string());
    settle();
    editor_->toggleAudio();
    // With no sound track the toggle leaves the choice at true, and the player is muted regardless
    // of it.
    EXPECT_TRUE(editor_->videoEncoder()->parameters()->includeAudio.get());
    EXPECT_TRUE(editor_->editorPlayer()->player()->isMuted) << "nothing to hear";

    editor_->loadVideo(clip("sound.mp4", 2, true).string());
    settle();
    ASSERT_TRUE(editor_->videoEncoder()->sourceAsset()->hasAudio.get());
    // The choice was never switched off, so loading a clip with sound unmutes the player without
    // another toggle.
    EXPECT_FALSE(editor_->editorPlayer()->player()->isMuted);
    editor_->toggleAudio();
    EXPECT_FALSE(editor_->videoEncoder()->parameters()->includeAudio.get());
    EXPECT_TRUE(editor_->editorPlayer()->player()->isMuted);
}

TEST_F(EditorSessionTest, AReadinessWaitForAPlayerThatNeverGetsReadyGivesUpAfterTenSeconds) {
    LogLines log;
    auto start = clock_.now();
    auto handle =
        platform::core::spawn(platform::core::MainExecutor::shared(), editor_->waitForPlayerReady());
    ASSERT_TRUE(driveUntil([&] { return handle.isDone(); }, &clock_, 30));
    // Exact equality is possible because the manual clock moves only when the test drives it. The
    // drive's own limit of 30 lies well above the 10 s, so it is the wait that ends first.
    EXPECT_EQ(clock_.now() - start, std::chrono::seconds(10));
    auto lines = log.lines();
    // The text is compared with the end of each line, so whatever the log puts in front of the
    // message does not matter.
    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
        });
    };
    // 100 refusals in 10 s mean one check every 0.1 s.
    EXPECT_EQ(count("Cannot trim: no player or player item"), 100);
    EXPECT_EQ(count("Player did not become ready for trimming within timeout (10 seconds)"), 1);
    EXPECT_FALSE(editor_->canBeginTrimming.get());
}

TEST_F(EditorSessionTest, TheOpenPanelAsksForOneMovieAndLoadsTheChosenFile) {
    auto file = clip("chosen.mp4", 2);
    // The test presenter answers the panel with this list; the empty list further down stands for
    // a cancelled panel.
    dialogs_.presenter().panelAnswer = {file};
    editor_->selectVideo();
    settle();
    ASSERT_EQ(dialogs_.presenter().panels.size(), 1u);
    const auto& panel = dialogs_.presenter().panels.front();
    EXPECT_EQ(panel.title, "Select Video File");
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_FALSE(panel.canChooseDirectories);
    // Vectors compare element by element, so the order of the types counts too.
    EXPECT_EQ(panel.allowedContentTypes,
              (std::vector<std::string>{"public.movie", "public.video", "com.apple.quicktime-movie",
                                        "public.mpeg-4"}));
    EXPECT_TRUE(shown(file));

    dialogs_.presenter().panelAnswer.clear();
    auto revision = editor_->assetRevision();
    editor_->selectVideo();
    settle();
    EXPECT_EQ(editor_->assetRevision(), revision) << "a cancelled panel changes nothing";
}

} // namespace
} // namespace marivolt::test
