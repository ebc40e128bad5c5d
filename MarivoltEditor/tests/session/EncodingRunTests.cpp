// The session's encoding run: scripted encoders play sequences of states and events into the
// export state (creating against exporting, two terminal events, the writing step's figure), the
// video chosen (trimmed over source), the run without a video, and one real encode.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include "Platform/core/TaskHandle.hpp"

#include <gtest/gtest.h>

namespace marivolt::test {
namespace {

using platform::core::ManualClock;
using platform::core::Task;
using Kind = EncodingEvent::Kind;

// One step of a scripted run: a state the encoder publishes, or an event through the callback.
struct Step {
    // play() looks at state first and reads event only when state is empty, so a step carries
    // exactly one of the two; state() and event() below build it that way.
    std::optional<EncodingState> state;
    std::optional<EncodingEvent> event;
};
Step state(EncodingState s) {
    return {s, std::nullopt};
}
Step event(EncodingEvent e) {
    return {std::nullopt, e};
}

// Each call makes a new exception object, and exception_ptr compares by identity, so a test that
// looks for the same error later has to keep the pointer it got.
std::exception_ptr encoderError() {
    return std::make_exception_ptr(MarivoltEncoderError(20, "The writer failed"));
}

class EncodingRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ENCODER_REQUIRE_FFMPEG();
        MarivoltEditor::Configuration configuration;
        // Session and player share one manual clock, so the steps settle() takes move the time of
        // both.
        configuration.clock = &clock_;
        configuration.player.clock = &clock_;
        configuration.encoderSettings.compression.preset = "ultrafast";
        if (scripted_) {
            // The hook only stores the callback and returns. The run then waits until play() calls
            // the callback, so the test decides when and how often the encoder reports.
            configuration.startEncode = [this](MarivoltEditor::AssetPtr asset, std::string url,
                                               EncodingCallback callback) {
                encodedAsset_ = asset;
                encodedURL_ = url;
                callback_ = std::move(callback);
            };
        }
        editor_ = MarivoltEditor::make(configuration);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp ended early, and editor_ is still null then.
        if (editor_) {
            settle();
        }
    }

    void settle() {
        // Each turn moves the manual clock by 10 ms, for at most 60 s of real time. The answer is
        // dropped, so running out of time does not fail the test here.
        driveUntil([&] { return !editor_->hasRunningWork(); }, &clock_, 60, std::chrono::milliseconds(10));
    }
    void load(const std::filesystem::path& file) {
        editor_->loadVideo(file.string());
        settle();
        // A fatal assertion leaves only load(); the calling test records the failure and goes on.
        ASSERT_TRUE(editor_->currentAsset.get());
    }
    std::filesystem::path clip(const std::string& name, double seconds) {
        // With -g 1 each frame is a key frame, so the session has no reason to replace the loaded
        // file by a re-export.
        return makeMedia(folder_, name,
                         {"-f", "lavfi", "-i",
                          "testsrc2=size=320x180:rate=25:duration=" + std::to_string(seconds), "-pix_fmt",
                          "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "1"});
    }

    // Starts encodeVideo and plays `steps` into the scripted encoder; the run's outcome (null:
    // it returned), or nothing while it still waits.
    std::optional<std::exception_ptr> play(const std::vector<Step>& steps) {
        // Editor and url are parameters, not captures: a coroutine copies its parameters into its
        // own frame, while captures would die with this lambda when play() returns with the run
        // still waiting.
        auto run = [](std::shared_ptr<MarivoltEditor> editor, std::string url) -> Task<std::exception_ptr> {
            try {
                co_await editor->encodeVideo(url);
            } catch (...) {
                // The exception becomes the task's value, so the caller can tell a failed run from
                // one that never ended.
                co_return std::current_exception();
            }
            co_return nullptr;
        };
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(),
                                            run(editor_, (folder_ / "out.mov").string()));
        // Waits until encodeVideo has reached the scripted encoder. This works only if callback_
        // was empty before the run started.
        EXPECT_TRUE(driveUntil([&] { return bool(callback_); }, nullptr, 5));
        for (const auto& step : steps) {
            if (step.state) {
                // States go through the encoder's published property and events through the
                // callback, the two separate ways by which the session hears of an encode.
                editor_->videoEncoder()->encodingState = *step.state;
            } else {
                callback_(*step.event);
            }
            // Lets the main executor deal with this step before the next, so a second terminal
            // event meets a run that has already had time to finish.
            driveFor(0.01);
        }
        driveUntil([&] { return handle.isDone(); }, nullptr, 1);
        if (!handle.isDone()) {
            return std::nullopt;
        }
        return handle.result();
    }

    // Read once, in SetUp; a later change has no effect.
    bool scripted_ = true;
    TemporaryFolder folder_;
    // Declared before editor_ and so destroyed after it, as the session was configured with this
    // clock's address.
    ManualClock clock_;
    PresenterScope dialogs_;
    std::shared_ptr<MarivoltEditor> editor_;
    MarivoltEditor::AssetPtr encodedAsset_;
    std::string encodedURL_;
    EncodingCallback callback_;
};

// The cases share one editor, so each also checks that a run starts afresh: the third leaves
// progress at 0.95 and the fourth, which reports none, expects 0.0.
TEST_F(EncodingRunTest, SequencesOfStatesAndEventsDriveTheExportState) {
    struct Case {
        const char* name;
        ExportOperation operation;
        std::vector<Step> steps;
        bool succeeds;
        bool isExporting;
        float progress;
    };
    // The figures tell states from events. The completed state brings progress to 1.0, while the
    // completed event alone leaves it: the third case goes from 0.3 to 0.95 with writing and stays
    // there. Success leaves isExporting set for create and clears it for exportVideo; a failure
    // clears it even for create.
    const Case cases[] = {
        {"a create keeps exporting after completion",
         ExportOperation::create,
         {state(EncodingState::analyzing()), state(EncodingState::encoding()),
          event(EncodingEvent::progressed(0.5)), state(EncodingState::writing()),
          state(EncodingState::completed()), event(EncodingEvent::completed())},
         true,
         true,
         1.0f},
        {"an export clears exporting on completion",
         ExportOperation::exportVideo,
         {state(EncodingState::encoding()), event(EncodingEvent::progressed(0.5)),
          state(EncodingState::completed()), event(EncodingEvent::completed())},
         true,
         false,
         1.0f},
        {"writing shows 0.95 over a lower progress",
         ExportOperation::create,
         {event(EncodingEvent::progressed(0.3)), state(EncodingState::writing()),
          event(EncodingEvent::completed())},
         true,
         true,
         0.95f},
        {"two completions resume once",
         ExportOperation::create,
         {event(EncodingEvent::completed()), event(EncodingEvent::completed())},
         true,
         true,
         0.0f},
        {"completion then failure keeps the completion",
         ExportOperation::create,
         {event(EncodingEvent::completed()), event(EncodingEvent::failedWith(encoderError()))},
         true,
         true,
         0.0f},
        {"failure then completion keeps the failure",
         ExportOperation::create,
         {state(EncodingState::failed(encoderError())), event(EncodingEvent::failedWith(encoderError())),
          event(EncodingEvent::completed())},
         false,
         false,
         0.0f},
    };
    load(clip("a.mp4", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A callback left by the previous case would end play()'s wait at once and send the steps
        // to a finished run.
        callback_ = nullptr;
        editor_->exportState().operation = c.operation;
        auto outcome = play(c.steps);
        ASSERT_TRUE(outcome) << "the run must end after its first terminal event";
        auto& exportState = editor_->exportState();
        // Two levels: the optional says whether the run ended, the pointer inside is null when it
        // returned without an error.
        EXPECT_EQ(!*outcome, c.succeeds);
        EXPECT_EQ(exportState.isExporting.get(), c.isExporting);
        EXPECT_FLOAT_EQ(exportState.progress.get(), c.progress);
        if (c.succeeds) {
            EXPECT_FALSE(exportState.error.get());
            continue;
        }
        // The run's own error (exportFailed around the encoder's) is the later write and stays.
        try {
            std::rethrow_exception(*outcome);
        } catch (const CreateAndPublishError& error) {
            EXPECT_EQ(error.errorCase(), CreateAndPublishError::Case::exportFailed);
            // Identity, not just an equal case: the stored error is the very object encodeVideo
            // threw.
            EXPECT_EQ(exportState.error.get(), *outcome);
        }
    }
}

TEST_F(EncodingRunTest, ProgressLinesTruncateAndTheTrimmedVideoIsEncoded) {
    load(clip("b.mp4", 2));
    // The second value is a duration, so the kept span runs from 0.5 s to 1.5 s.
    editor_->applyTrim({platform::media::MediaTime::fromSeconds(0.5, 600),
                        platform::media::MediaTime::fromSeconds(1.0, 600)});
    settle();
    ASSERT_TRUE(editor_->currentTrimmedAsset());
    // If both were the same asset, the check on encodedAsset_ below would prove nothing.
    ASSERT_NE(editor_->currentTrimmedAsset(), MarivoltEditor::AssetPtr(editor_->sourceAsset()));
    ::testing::internal::CaptureStdout();
    // 0.257 is 25.7 percent: truncating prints 25 where rounding would print 26.
    auto outcome = play({event(EncodingEvent::progressed(0.257)), event(EncodingEvent::completed())});
    // The capture ends before the assertions, since a fatal one would leave the test with stdout
    // still captured.
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(encodedAsset_, editor_->currentTrimmedAsset()) << "the trim is encoded, not the source";
    EXPECT_NE(out.find("🔍 Encoding progress: 25%\n"), std::string::npos) << out;
    EXPECT_NE(out.find("🔍 Encoding completed successfully via callback"), std::string::npos);
}

TEST_F(EncodingRunTest, WithoutAVideoNothingChanges) {
    settle(); // the subscriptions' first deliveries
    auto& exportState = editor_->exportState();
    // A run that starts resets progress, so 0.4 and the earlier error surviving shows that the
    // refusal comes before anything is touched.
    exportState.progress = 0.4f;
    auto earlier = encoderError();
    exportState.error = earlier;
    auto run = [](std::shared_ptr<MarivoltEditor> editor) -> Task<std::string> {
        try {
            co_await editor->encodeVideo("/tmp/never.mov");
        } catch (const CreateAndPublishError& error) {
            co_return error.errorCase() == CreateAndPublishError::Case::noVideoLoaded ? "noVideoLoaded"
                                                                                      : "other";
        }
        co_return "no error";
    };
    EXPECT_EQ(runOnMain(run(editor_)), "noVideoLoaded");
    // The empty callback shows that startEncode was not reached.
    EXPECT_FALSE(callback_);
    EXPECT_FALSE(exportState.isExporting.get());
    EXPECT_FLOAT_EQ(exportState.progress.get(), 0.4f);
    EXPECT_EQ(exportState.error.get(), earlier);
}

class RealEncodingRunTest : public EncodingRunTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which installs the scripted encoder while the flag is
        // true.
        scripted_ = false;
        EncodingRunTest::SetUp();
    }
};

TEST_F(RealEncodingRunTest, TheRealEncoderWritesTheMovieAndAnExportEndsExporting) {
    load(clip("c.mp4", 2));
    std::vector<float> progress;
    // Records each value as it passes: 0.95 is gone by the end of the run, when progress reads
    // 1.0. The vector is declared first so that it outlives the subscription writing to it.
    auto subscription =
        editor_->exportState().progress.publisher().sink([&](const float& p) { progress.push_back(p); });
    auto output = folder_ / "real.mov";
    auto run = [](std::shared_ptr<MarivoltEditor> editor, std::string url) -> Task<void> {
        co_await editor->encodeVideo(url);
    };
    runOnMain(run(editor_, output.string()), 120);
    settle();
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(probe(output, "v:0", "stream=codec_name"), "hevc");
    EXPECT_FALSE(editor_->exportState().isExporting.get());
    EXPECT_FLOAT_EQ(editor_->exportState().progress.get(), 1.0f);
    EXPECT_NE(std::find(progress.begin(), progress.end(), 0.95f), progress.end())
        << "the writing step showed";
}

} // namespace
} // namespace marivolt::test
