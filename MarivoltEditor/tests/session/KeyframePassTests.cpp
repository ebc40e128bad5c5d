// Trims and the keyframe pass on real files: the composition of a kept span, the probes at both
// ends, the re-export with key frames at both ends (checked with ffprobe), its frame rate and its
// turned picture, and which results the session adopts.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include "Platform/media/Composition.hpp"
#include "Platform/ui/Event.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace marivolt::test {
namespace {

using platform::core::ManualClock;
using platform::core::Task;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;

// At 600 ticks a second a 25 fps frame lasts 24 ticks, so frame times are exact: 1.64 s is 984
// ticks, the start of frame 41.
MediaTime seconds(double s) {
    return MediaTime::fromSeconds(s, 600);
}

MediaTimeRange span(double start, double end) {
    return MediaTimeRange{seconds(start), seconds(end) - seconds(start)};
}

// Presentation times and key flags of a file's video packets, in presentation order.
std::vector<std::pair<double, bool>> packets(const std::filesystem::path& file) {
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<std::pair<double, bool>> list;
    // A failed ffprobe gives an empty list rather than an error, so callers check the size before
    // they use front() or back().
    std::istringstream lines(out.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        auto comma = line.find(',');
        if (comma == std::string::npos) {
            continue;
        }
        // The flag is looked for after the comma: "1.920000,K__" becomes 1.92 and true, and a line
        // without K becomes false.
        list.emplace_back(std::stod(line.substr(0, comma)), line.find('K', comma) != std::string::npos);
    }
    // ffprobe lists packets in stored order, which can differ from the order shown. Sorting by
    // time makes front() and back() the first and last frame on screen.
    std::sort(list.begin(), list.end());
    return list;
}

class KeyframePassTest : public ::testing::Test {
protected:
    void SetUp() override {
        ENCODER_REQUIRE_FFMPEG();
        MarivoltEditor::Configuration configuration;
        configuration.clock = &clock_;
        configuration.player.clock = &clock_;
        editor_ = MarivoltEditor::make(configuration);
    }
    void TearDown() override {
        if (editor_) {
            settle();
        }
    }
    void settle() {
        // The limit is 120 s of real time because a load or a trim may run a real re-export. As
        // the result is dropped, a timeout shows only in the checks that follow.
        driveUntil([&] { return !editor_->hasRunningWork(); }, &clock_, 120, std::chrono::milliseconds(10));
    }
    // 25 fps; `gop` frames between key frames.
    std::filesystem::path clip(const std::string& name, double duration, int gop,
                               const std::string& rate = "25", std::vector<std::string> extra = {}) {
        // No B-frames, equal minimum and maximum distance and no scene-cut detection put key
        // frames exactly at multiples of `gop`: with 10, a 50-frame clip has them at 0, 10, 20, 30
        // and 40. The tests' frame arithmetic depends on this.
        std::vector<std::string> args{"-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc2=size=320x180:rate=" + rate +
                                          ":duration=" + std::to_string(duration),
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:v",
                                      "libx264",
                                      "-preset",
                                      "ultrafast",
                                      "-bf",
                                      "0",
                                      "-g",
                                      std::to_string(gop),
                                      "-keyint_min",
                                      std::to_string(gop),
                                      "-sc_threshold",
                                      "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return makeMedia(folder_, name, args);
    }
    void load(const std::filesystem::path& file) {
        editor_->loadVideo(file.string());
        settle();
    }
    // Nothing for a null asset, for one without a path and for a composition. The tests use this
    // to tell a re-exported file from a trim that stayed a composition.
    std::optional<std::filesystem::path> fileOf(const MarivoltEditor::AssetPtr& asset) {
        auto url = std::dynamic_pointer_cast<const platform::media::URLAsset>(asset);
        if (!url || !url->path()) {
            return std::nullopt;
        }
        return *url->path();
    }

    TemporaryFolder folder_;
    ManualClock clock_;
    PresenterScope dialogs_;
    std::shared_ptr<MarivoltEditor> editor_;
};

TEST_F(KeyframePassTest, ProbesReadTheFirstSampleOfTheWindowAtEachEnd) {
    // Key frames every 10 frames of 50: the last window (1.9 s to 2.0 s) starts on frame 48.
    auto midGroup = clip("mid.mp4", 2, 10);
    auto asset = assetOf(midGroup);
    LogLines log;
    // The answer is the reverse of the logged line: false means the frame is a key frame and true
    // means it is not, so true is the answer that calls for a re-export.
    EXPECT_FALSE(runOnMain(MarivoltEditor::checkKeyframeAtTime(MediaTime::zero(), asset)));
    EXPECT_TRUE(log.has("Frame at time 0.0s is keyframe: true"));
    // The window opens at 1.9 s, or 47.5 frames, so its first sample is frame 48 at 1.92 s, which
    // is no multiple of 10.
    EXPECT_TRUE(runOnMain(MarivoltEditor::checkKeyframeAtTime(asset->duration(), asset)))
        << "at the duration the window ends there";
    EXPECT_TRUE(log.has("Frame at time 2.0s is keyframe: false"));
    EXPECT_FALSE(runOnMain(MarivoltEditor::checkKeyframeAtTime(seconds(1.6), asset)))
        << "frame 40 is a key frame";
    // 1.64 s is frame 41, one past the key frame at 40.
    EXPECT_TRUE(runOnMain(MarivoltEditor::checkKeyframeAtTime(seconds(1.64), asset)));

    // No video: false, nothing logged.
    log.clear();
    auto sound = makeMedia(folder_, "sound.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    // False here means that there is nothing to repair, so a sound file does not set off a
    // re-export.
    EXPECT_FALSE(runOnMain(MarivoltEditor::checkKeyframeAtTime(MediaTime::zero(), assetOf(sound))));
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST_F(KeyframePassTest, ASourceEndingMidGroupIsReExportedWithKeyFramesAtBothEndsAndShown) {
    auto midGroup = clip("mid.mp4", 2, 10);
    LogLines log;
    load(midGroup);
    auto optimized = fileOf(editor_->optimizedOriginalAsset());
    ASSERT_TRUE(optimized) << ::testing::PrintToString(log.lines());
    // The re-export is adopted as the same asset object by the session and by its player, while
    // sourceAsset() below keeps the loaded file.
    EXPECT_EQ(editor_->currentAsset.get(), editor_->optimizedOriginalAsset());
    EXPECT_EQ(editor_->editorPlayer()->asset(), editor_->optimizedOriginalAsset());
    EXPECT_EQ(fileOf(editor_->sourceAsset()), midGroup) << "the source still names the user's file";
    EXPECT_TRUE(log.has("Keyframe optimization completed"));
    EXPECT_EQ(optimized->extension(), ".mov");
    EXPECT_EQ(optimized->parent_path(), editor_->temporaryFolder()) << "the session's own folder";
    EXPECT_EQ(probe(*optimized, "v:0", "stream=codec_name"), "hevc");
    auto list = packets(*optimized);
    // 2 s at 25 fps: the pass neither drops nor adds a frame.
    ASSERT_EQ(list.size(), 50u) << optimized->string();
    EXPECT_TRUE(list.front().second) << "first frame";
    for (const auto& [pts, key] : list) {
        // Covers the whole last 0.1 s, not just its first frame: frames 48 (1.92 s) and 49 (1.96
        // s) both have to be key frames. The small slack absorbs rounding in the printed times.
        if (pts >= 1.9 - 1e-6) {
            EXPECT_TRUE(key) << "frame at " << pts;
        }
    }
    // After a failed check the file stays on disk.
    if (!HasFailure())
        std::filesystem::remove(*optimized);
}

TEST_F(KeyframePassTest, ASourceWithKeyFramesAtBothEndsIsNotReExported) {
    // 50 frames with a key frame every 48: frames 0 and 48 are key frames, 48 opens the last window.
    load(clip("ends.mp4", 2, 48));
    // Both probes find a key frame, so no optimised copy is made and the current asset remains the
    // source object itself.
    EXPECT_FALSE(editor_->optimizedOriginalAsset());
    EXPECT_EQ(editor_->currentAsset.get(), editor_->sourceAsset());
}

TEST_F(KeyframePassTest, AReExportOfA2997SourceHasAFrameDurationOf1Over29) {
    // Key frames at 0, 12, 24, 36 and 48 leave none in the last 0.1 s of about 60 frames, so the
    // pass has to re-export.
    auto ntsc = clip("ntsc.mp4", 2, 12, "30000/1001");
    auto asset = assetOf(ntsc);
    auto revision = editor_->assetRevision();
    // Called directly, without a load: the returned asset is what counts here, not whether the
    // session adopts it.
    auto result = runOnMain(editor_->ensureKeyframesAtStartAndEnd(asset, revision), 120);
    auto file = fileOf(result);
    ASSERT_TRUE(file);
    // The source runs at about 29.97 fps; the expected rate is the whole part, 29, and not the
    // rounded 30.
    EXPECT_EQ(probe(*file, "v:0", "stream=r_frame_rate"), "29/1");
    // Re-exports go to the session's own folder rather than folder_, so the test removes them
    // itself.
    std::filesystem::remove(*file);
}

TEST_F(KeyframePassTest, AReExportOfATurnedVideoKeepsEveryCorner) {
    // A landscape picture with a coloured block in each corner, recorded turned by 90 degrees.
    auto turned = makeMedia(folder_, "turned.mov",
                            {"-f", "lavfi", "-i",
                             "color=gray:size=320x180:rate=25:duration=1,"
                             "drawbox=x=0:y=0:w=40:h=40:color=red:t=fill,"
                             "drawbox=x=280:y=0:w=40:h=40:color=green:t=fill,"
                             "drawbox=x=0:y=140:w=40:h=40:color=blue:t=fill,"
                             "drawbox=x=280:y=140:w=40:h=40:color=yellow:t=fill",
                             "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                             "-metadata:s:v:0", "rotate=90"});
    // 25 frames with key frames at 0, 10 and 20: the last window opens at 0.9 s, on frame 23, so
    // the pass does re-export this clip.
    auto result =
        runOnMain(editor_->ensureKeyframesAtStartAndEnd(assetOf(turned), editor_->assetRevision()), 120);
    auto file = fileOf(result);
    ASSERT_TRUE(file);
    // Both as a player shows them (turned): the same size and the same four corners.
    auto corners = [&](const std::filesystem::path& movie) {
        auto raw = folder_ / (movie.stem().string() + ".rgb");
        // ffmpeg applies the recorded rotation when it decodes, so the raw picture is the one a
        // player would show. One frame is enough.
        runTool({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-frames:v", "1", "-f", "rawvideo",
                 "-pix_fmt", "rgb24", raw.string()});
        std::ifstream in(raw, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        std::vector<int> out;
        // One rgb24 frame of this size is 172800 bytes. Anything else, a failed ffmpeg included,
        // gives an empty list, which the size checks below catch before any pixel is compared.
        if (bytes.size() != 180u * 320 * 3) {
            return out;
        }
        // Shown 180 wide and 320 high.
        for (auto [x, y] : {std::pair{10, 10}, {170, 10}, {10, 310}, {170, 310}}) {
            // Rows of 180 pixels, 3 bytes each: the point (10, 310) starts at byte (310 * 180 +
            // 10) * 3 = 167430. The points lie 10 pixels in from the edges, well inside the
            // 40-pixel blocks.
            const unsigned char* p = &bytes[std::size_t((y * 180 + x) * 3)];
            out.insert(out.end(), {p[0], p[1], p[2]});
        }
        return out;
    };
    auto expected = corners(turned);
    auto actual = corners(*file);
    ASSERT_EQ(expected.size(), 12u) << "the source shows 180 x 320";
    ASSERT_EQ(actual.size(), 12u) << "the re-export shows 180 x 320 too";
    for (std::size_t i = 0; i < 12; ++i) {
        // Lossy coding shifts the values a little, which 24 allows for; two swapped blocks would
        // differ by far more in at least one channel. Index 7 is corner 2, channel 1.
        EXPECT_NEAR(actual[i], expected[i], 24) << "corner " << i / 3 << " channel " << i % 3;
    }
    std::filesystem::remove(*file);
}

TEST_F(KeyframePassTest, AFullRangeTrimKeepsTheSourceAndIsStillAdopted) {
    // This clip is not re-exported on load, so the source object can be compared directly with
    // what the trim leaves.
    load(clip("ends.mp4", 2, 48));
    auto source = editor_->sourceAsset();
    // Through the player's trimming interface: Escape changes nothing, Return keeps it all.
    auto view = editor_->editorPlayer()->playerView();
    auto revision = editor_->assetRevision();
    editor_->beginTrimming();
    ASSERT_TRUE(view->isTrimming());
    platform::ui::Event key;
    key.type = platform::ui::Event::Type::keyDown;
    key.keyCode = platform::ui::KeyCode::escape;
    view->keyDown(key);
    settle();
    EXPECT_EQ(editor_->assetRevision(), revision);
    EXPECT_FALSE(editor_->trimRange());
    editor_->beginTrimming();
    key.keyCode = platform::ui::KeyCode::returnKey;
    view->keyDown(key);
    settle();
    // Keeping the full range still counts as a trim: the revision moves and hasBeenTrimmed is set,
    // but the trimmed asset is the source itself, with no composition around it.
    EXPECT_NE(editor_->assetRevision(), revision);
    EXPECT_TRUE(editor_->hasBeenTrimmed.get());
    EXPECT_EQ(editor_->currentTrimmedAsset(), source);
    EXPECT_EQ(editor_->currentAsset.get(), source);
    EXPECT_FALSE(editor_->isTrimming.get());

    // A trim confirmed while a creation runs does nothing.
    editor_->isCreating = true;
    // Taken again because Return has moved the revision since the first reading.
    revision = editor_->assetRevision();
    editor_->applyTrim(span(0.5, 1.5));
    settle();
    EXPECT_EQ(editor_->assetRevision(), revision);
    EXPECT_EQ(editor_->currentTrimmedAsset(), source);
    editor_->isCreating = false;
}

TEST_F(KeyframePassTest, TrimmingWithoutAVideoOnlyWarns) {
    LogLines log;
    editor_->beginTrimming();
    EXPECT_FALSE(editor_->editorPlayer()->playerView()->isTrimming());
    EXPECT_TRUE(log.has("Cannot begin trimming - no video loaded or player not ready"));
}

TEST_F(KeyframePassTest, OnlyTheSecondOfTwoQuickTrimsIsAdoptedAndASecondTrimCutsTheSource) {
    // Each frame is a key frame, so no trim of this clip needs a re-export and the result stays a
    // composition whose segments can be read.
    load(clip("ends.mp4", 4, 1));
    editor_->applyTrim(span(0.5, 3.5));
    // Follows without a turn of the main executor in between, so the first trim is overtaken
    // before its result can be adopted.
    editor_->applyTrim(span(1.0, 3.0));
    settle();
    EXPECT_FALSE(editor_->isTrimming.get());
    auto trimmed =
        std::dynamic_pointer_cast<const platform::media::MutableComposition>(editor_->currentTrimmedAsset());
    ASSERT_TRUE(trimmed);
    // A segment's sourceRange is in the source's time, which shows where the cut was really made.
    auto first = trimmed->playbackSource().segments.front();
    EXPECT_NEAR(first.sourceRange.start.seconds(), 1.0, 1e-3);
    EXPECT_NEAR(first.sourceRange.duration.seconds(), 2.0, 1e-3);
    EXPECT_EQ(editor_->currentAsset.get(), editor_->currentTrimmedAsset());
    // The encoder follows the trim as well: it sees 2 s, not the source's 4 s.
    EXPECT_NEAR(editor_->videoEncoder()->sourceAsset()->duration.get(), 2.0, 1e-3);

    // Trimming the trimmed video: its range is on the trimmed timeline, moved onto the source's.
    editor_->applyTrim(span(0.5, 1.5));
    settle();
    trimmed =
        std::dynamic_pointer_cast<const platform::media::MutableComposition>(editor_->currentTrimmedAsset());
    ASSERT_TRUE(trimmed);
    auto second = trimmed->playbackSource().segments.front();
    EXPECT_NEAR(second.sourceRange.start.seconds(), 1.5, 1e-3);
    EXPECT_NEAR(second.sourceRange.duration.seconds(), 1.0, 1e-3);

    // Going back shows the untrimmed source.
    editor_->revertToOriginal();
    settle();
    EXPECT_EQ(editor_->currentAsset.get(), editor_->sourceAsset());
    EXPECT_FALSE(editor_->hasBeenTrimmed.get());
}

TEST_F(KeyframePassTest, ATrimEndingMidGroupIsReExportedAndTheThumbnailFollowsIntoTheKeptSpan) {
    load(clip("groups.mp4", 4, 10));
    // The load's pass re-exported the source (its last window starts mid-group).
    auto optimized = editor_->optimizedOriginalAsset();
    ASSERT_TRUE(optimized);
    // Places the thumbnail at 3.0 s, outside the span kept next, so that the trim has to move it.
    runOnMain(editor_->generateThumbnails(3.0));
    ASSERT_TRUE(editor_->draft.get().thumbnail);
    // Kept span 0.5 to 1.3 s: its first frame is not a key frame of the source.
    editor_->applyTrim(span(0.5, 1.3));
    settle();
    auto trimmed = fileOf(editor_->currentTrimmedAsset());
    ASSERT_TRUE(trimmed) << "re-exported";
    EXPECT_EQ(editor_->optimizedOriginalAsset(), optimized) << "a trim's pass leaves the optimised copy";
    auto list = packets(*trimmed);
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list.front().second);
    EXPECT_TRUE(list.back().second);
    ASSERT_TRUE(editor_->draft.get().thumbnail);
    // A thumbnail left outside moves to a tenth of the way into the kept span: 0.5 + 0.08 = 0.58
    // s.
    EXPECT_NEAR(editor_->draft.get().thumbnail->timestamp, 0.5 + 0.8 * 0.1, 1e-6);

    // A thumbnail inside the kept span stays.
    runOnMain(editor_->generateThumbnails(0.5));
    editor_->applyTrim(span(0.2, 0.8));
    settle();
    // 0.5 s lies within 0.2 to 0.8 s. Had it been moved by the same rule, it would be at 0.26 s.
    EXPECT_DOUBLE_EQ(editor_->draft.get().thumbnail->timestamp, 0.5);
    for (auto& asset : {editor_->currentTrimmedAsset(), optimized}) {
        // The trimmed asset may be a composition, which has no file to remove.
        if (auto file = fileOf(asset)) {
            std::filesystem::remove(*file);
        }
    }
    // The first trim's file is no longer the current trimmed asset, so the loop above does not
    // cover it.
    std::filesystem::remove(*trimmed);
}

} // namespace
} // namespace marivolt::test
