// Exporting thumbnails and previews: the dated subfolder with its five files, "info.txt" byte
// for byte, the progress steps, the reveal in the file viewer (recorded), a draft without a
// thumbnail, and one large preview to a chosen file under the panel's fixed message.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace marivolt::test {
namespace {

using platform::core::ManualClock;
using platform::core::Task;
namespace fs = std::filesystem;

// Answers every dialog as the test says and keeps the requests.
class AnsweringPresenter final : public platform::ui::DialogPresenter {
public:
    // The request is recorded at once, but the reply is posted to the main executor, so the
    // completion runs after this call has returned. The answer is copied into the posted closure,
    // and a test that changes alertAnswer later does not alter a reply already on its way. The two
    // panel methods below work the same way.
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                  std::function<void(long)> completion) override {
        alerts.push_back(request);
        long answer = alertAnswer;
        platform::core::MainExecutor::shared().post([completion, answer] { completion(answer); });
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest& request, platform::ui::Window*,
                      std::function<void(std::vector<fs::path>)> completion) override {
        openPanels.push_back(request);
        // An empty vector, the default, reaches the completion as no folder chosen.
        auto answer = folder;
        platform::core::MainExecutor::shared().post([completion, answer] { completion(answer); });
    }
    void runSavePanel(const platform::ui::SavePanelRequest& request, platform::ui::Window*,
                      std::function<void(std::optional<fs::path>)> completion) override {
        savePanels.push_back(request);
        auto answer = saveAs;
        platform::core::MainExecutor::shared().post([completion, answer] { completion(answer); });
    }

    // Buttons count up from firstButton: with "Small", "Large" and "Cancel", firstButton + 1
    // answers Large and firstButton + 2 answers Cancel.
    long alertAnswer = platform::ui::ModalResponse::firstButton;
    std::vector<fs::path> folder;
    // Left at nullopt, the save panel hands its completion no path.
    std::optional<fs::path> saveAs;
    std::vector<platform::ui::AlertRequest> alerts;
    std::vector<platform::ui::OpenPanelRequest> openPanels;
    std::vector<platform::ui::SavePanelRequest> savePanels;
};

// Reads in binary so that the bytes can be compared exactly. A file that cannot be opened gives an
// empty string rather than an error, so callers must compare the size or content.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ThumbnailExportTest : public ::testing::Test {
protected:
    // The presenter and the recorder are set for the whole process and must be in place before an
    // export runs, or its dialogs and its reveal would not reach this fixture. TearDown takes both
    // away again.
    void SetUp() override {
        ENCODER_REQUIRE_FFMPEG();
        platform::ui::setDialogPresenter(presenter_);
        platform::system::Workspace::setFileViewerRecorder(
            [this](const fs::path& folder) { revealed_.push_back(folder); });
        MarivoltEditor::Configuration configuration;
        // The editor and its player share one manual clock, so driving clock_ moves both together.
        configuration.clock = &clock_;
        configuration.player.clock = &clock_;
        editor_ = MarivoltEditor::make(configuration);
    }
    void TearDown() override {
        // editor_ is still null when SetUp ends before make. Otherwise running work is finished
        // first, while the presenter and the recorder it may call are still installed.
        if (editor_) {
            settle();
        }
        // The recorder captures this fixture's address, so it must not stay registered after the
        // fixture is gone.
        platform::system::Workspace::setFileViewerRecorder(nullptr);
        platform::ui::setDialogPresenter(nullptr);
    }
    // Drives the main executor and the manual clock until the editor reports no running work.
    // Waiting on that state, not on a fixed time, lets tests read files and published values
    // straight afterwards.
    void settle(double seconds = 120) {
        driveUntil([&] { return !editor_->hasRunningWork(); }, &clock_, seconds,
                   std::chrono::milliseconds(10));
    }
    // A 10-second clip, loaded, with the draft's thumbnails made at `at` seconds.
    void loadWithThumbnail(double at) {
        // At 25 frames per second, "-g 25" asks for a key frame at least once a second, so the ten
        // seconds hold 250 frames with key frames at 0, 25, 50 and so on.
        auto file = makeMedia(folder_, "clip.mp4",
                              {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=10", "-pix_fmt",
                               "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25"});
        editor_->loadVideo(file.string());
        settle();
        // The lambda is a coroutine without captures: its parameters are copied into the
        // coroutine's frame, so the editor stays alive across the suspension whatever happens to
        // the lambda object.
        auto thumbnails = [](std::shared_ptr<MarivoltEditor> editor, double seconds) -> Task<void> {
            co_await editor->generateThumbnails(seconds);
        };
        runOnMain(thumbnails(editor_, at));
        ASSERT_TRUE(editor_->draft.get().thumbnail);
    }

    // Members are destroyed in reverse order, so the fixture lets go of editor_ first, while the
    // presenter, the clock it points to and the folder with its files still exist. Keep editor_
    // last.
    TemporaryFolder folder_;
    ManualClock clock_;
    std::shared_ptr<AnsweringPresenter> presenter_ = std::make_shared<AnsweringPresenter>();
    std::vector<fs::path> revealed_;
    std::shared_ptr<MarivoltEditor> editor_;
};

// A fixed time makes the whole text comparable, including the UTC offset, the "×" signs and the
// missing newline after the last line.
TEST(ThumbnailExportInfo, TheDescriptionFileReadsAsWritten) {
    // 2026-01-01 00:00:00 UTC.
    EXPECT_EQ(MarivoltEditor::thumbnailExportInfo(12.5, 1767225600),
              "Marivolt Thumbnails Export\nGenerated: 2026-01-01 00:00:00 +0000\n\nThumbnail Timestamp: 12.5 "
              "seconds\n\nFiles:\n- thumbnail_small.heic: 640×400 HEIC image\n- thumbnail_large.heic: "
              "1920×1200 HEIC "
              "image\n- preview_small.mov: 640×400 5-second HEVC video\n- preview_large.mov: 1920×1200 "
              "10-second HEVC "
              "video");
    // A whole number of seconds keeps one decimal: 3 is written as "3.0", not "3".
    EXPECT_NE(MarivoltEditor::thumbnailExportInfo(3, 0).find("Thumbnail Timestamp: 3.0 seconds"),
              std::string::npos);
}

// Runs the full path: the folder panel is answered with an existing empty folder, then the result
// is checked on disk, in the progress values and in the recorded reveal.
TEST_F(ThumbnailExportTest, EverythingGoesIntoADatedSubfolderThatIsThenShown) {
    loadWithThumbnail(1.0);
    auto target = folder_ / "exports";
    fs::create_directory(target);
    presenter_->folder = {target};
    std::vector<float> progress;
    // The subscription object has to stay in scope for the length of the export, since the sink
    // writes into the local vector.
    auto subscription = editor_->exportState().progress.publisher().sink(
        [&](const float& value) { progress.push_back(value); });
    // Drops whatever the sink received on subscribing, so the list compared at the end holds the
    // values of this export alone.
    progress.clear();
    editor_->exportAllThumbnails();
    settle();

    ASSERT_EQ(presenter_->openPanels.size(), 1u);
    const auto& panel = presenter_->openPanels[0];
    EXPECT_EQ(panel.title, "Choose Output Folder");
    EXPECT_EQ(panel.message, "Select a folder to export all thumbnails and preview videos");
    EXPECT_TRUE(panel.canChooseDirectories && !panel.canChooseFiles && panel.canCreateDirectories);
    EXPECT_FALSE(editor_->exportState().error.get())
        << localizedDescription(editor_->exportState().error.get());

    // The target was created empty, so exactly one entry means the files went into a new subfolder
    // and none was left beside it.
    std::vector<fs::path> folders(fs::directory_iterator(target), fs::directory_iterator{});
    ASSERT_EQ(folders.size(), 1u);
    auto subfolder = folders[0];
    EXPECT_TRUE(
        std::regex_match(subfolder.filename().string(),
                         std::regex("marivolt_thumbnails_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}")));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(subfolder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted before the comparison.
    // Comparing the full list also catches a stray extra file.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"info.txt", "preview_large.mov", "preview_small.mov",
                                               "thumbnail_large.heic", "thumbnail_small.heic"}));
    const auto thumbnail = *editor_->draft.get().thumbnail;
    // The small image must be the draft's own bytes, not a new encoding; the large one is compared
    // by size.
    auto small = readAll(subfolder / "thumbnail_small.heic");
    EXPECT_EQ(std::vector<std::uint8_t>(small.begin(), small.end()),
              std::vector<std::uint8_t>(thumbnail.data.begin(), thumbnail.data.end()));
    EXPECT_EQ(readAll(subfolder / "thumbnail_large.heic").size(), thumbnail.largeData.size());

    auto info = readAll(subfolder / "info.txt");
    // The time 0 is arbitrary here, because the "Generated" line depends on when the export ran.
    // That line is left out of the comparison except for its start; the rest must match the text
    // for thumbnail time 1.0.
    auto expected = MarivoltEditor::thumbnailExportInfo(1.0, 0);
    ASSERT_GT(info.size(), 60u);
    // 26 characters of title, a newline and the 11 of "Generated: " make 38; the 39th is the first
    // digit of the year.
    EXPECT_EQ(info.substr(0, 39), "Marivolt Thumbnails Export\nGenerated: 2");
    EXPECT_EQ(info.substr(info.find("\n\nThumbnail")), expected.substr(expected.find("\n\nThumbnail")));

    EXPECT_EQ(probe(subfolder / "preview_small.mov", "v:0", "stream=width"), "640");
    EXPECT_EQ(probe(subfolder / "preview_large.mov", "v:0", "stream=width"), "1920");
    EXPECT_EQ(probe(subfolder / "preview_large.mov", "v:0", "stream=height"), "1200");
    EXPECT_NEAR(std::stod(probe(subfolder / "preview_large.mov", "v:0", "stream=duration")), 8.0, 0.05);
    EXPECT_NEAR(std::stod(probe(subfolder / "preview_small.mov", "v:0", "stream=duration")), 5.0, 0.1);

    // Multiples of a quarter are exact in binary floating point, so plain equality works. The list
    // also fixes the order and shows that no step is repeated or skipped.
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    // One reveal, and of the dated subfolder rather than the folder chosen in the panel.
    EXPECT_EQ(revealed_, std::vector<fs::path>{subfolder});
}

// The clip is loaded but generateThumbnails is not called, so both exports must stop before their
// first dialog. The presenter would record any request, which makes its empty lists the proof.
TEST_F(ThumbnailExportTest, WithoutAThumbnailNothingIsAsked) {
    auto file = makeMedia(folder_, "plain.mp4",
                          {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-pix_fmt",
                           "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    editor_->loadVideo(file.string());
    settle();
    ::testing::internal::CaptureStdout();
    // Both calls and the settling lie inside the capture, so a message printed by a later task is
    // caught too.
    editor_->exportAllThumbnails();
    editor_->exportThumbnailPreview();
    settle();
    auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("🔍 No thumbnail timestamp available for export\n"), std::string::npos) << out;
    EXPECT_NE(out.find("🔍 No thumbnail timestamp available for preview export\n"), std::string::npos);
    EXPECT_TRUE(presenter_->alerts.empty() && presenter_->openPanels.empty() &&
                presenter_->savePanels.empty());
    EXPECT_TRUE(revealed_.empty());
}

// Follows the single preview through its two dialogs, the size alert and then the save panel, and
// probes the written movie. A second run is then cancelled at the alert.
TEST_F(ThumbnailExportTest, TheLargeChoiceWritesAnEightSecondMovieUnderTheFiveSecondMessage) {
    loadWithThumbnail(0.5);
    auto movie = folder_ / "chosen.mov";
    // The second button, "Large (1920×1200)".
    presenter_->alertAnswer = platform::ui::ModalResponse::firstButton + 1;
    presenter_->saveAs = movie;
    editor_->exportThumbnailPreview();
    settle();
    driveFor(0.2); // the last events are tasks of their own
    ASSERT_EQ(presenter_->alerts.size(), 1u);
    EXPECT_EQ(presenter_->alerts[0].messageText, "Choose Preview Size");
    EXPECT_EQ(presenter_->alerts[0].buttons,
              (std::vector<std::string>{"Small (640×400)", "Large (1920×1200)", "Cancel"}));
    ASSERT_EQ(presenter_->savePanels.size(), 1u);
    const auto& panel = presenter_->savePanels[0];
    EXPECT_EQ(panel.title, "Export Thumbnail Preview");
    EXPECT_EQ(panel.nameFieldStringValue, "thumbnail_preview_large.mov");
    EXPECT_EQ(panel.message, "Export a 5-second preview video at 1920×1200");
    EXPECT_EQ(panel.allowedContentTypes, std::vector<std::string>{"com.apple.quicktime-movie"});
    EXPECT_EQ(probe(movie, "v:0", "stream=width"), "1920");
    EXPECT_EQ(probe(movie, "v:0", "stream=height"), "1200");
    EXPECT_NEAR(std::stod(probe(movie, "v:0", "stream=duration")), 8.0, 0.05);
    EXPECT_FLOAT_EQ(editor_->exportState().progress.get(), 1.0f);
    EXPECT_EQ(editor_->exportState().operation.get(), ExportOperation::exportVideo);

    // Cancel stops before the panel.
    presenter_->alertAnswer = platform::ui::ModalResponse::firstButton + 2;
    // The presenter keeps its lists between runs, so a count still at 1 means that the second run
    // opened no save panel.
    editor_->exportThumbnailPreview();
    settle();
    EXPECT_EQ(presenter_->savePanels.size(), 1u);
}

} // namespace
} // namespace marivolt::test
