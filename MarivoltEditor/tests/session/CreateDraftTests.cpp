// Creating the draft: the checks in their order, the whole flow with the real encoder (the
// draft's video asset against sha256sum and ffprobe), the callback missing or failing, the publish
// gates with their alerts and scores, and a publishing run that makes both previews and alerts
// before the draft is handed on.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Alert.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace marivolt::test {
namespace {

using platform::core::ManualClock;
using platform::core::Task;
using platform::foundation::URL;
namespace fs = std::filesystem;

// Records when alerts show and when the user dismisses them, beside the session's own steps.
class OrderPresenter final : public platform::ui::DialogPresenter {
public:
    // Keeps a reference, not a copy: the log must outlive this presenter and the dismissals it has
    // posted.
    explicit OrderPresenter(std::vector<std::string>& log) : log_(log) {}
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                  std::function<void(long)> completion) override {
        log_.push_back("alert: " + request.messageText);
        alerts.push_back(request);
        auto& log = log_;
        // The dismissal is posted and not run at once, so there is a gap between showing and
        // dismissing; code that goes on without waiting for the completion can leave its step
        // before "dismissed" in the log. The lambda holds the log itself and not this, so it can
        // still run after the presenter has gone.
        platform::core::MainExecutor::shared().post([&log, completion] {
            log.push_back("dismissed");
            completion(platform::ui::ModalResponse::firstButton);
        });
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest&, platform::ui::Window*,
                      std::function<void(std::vector<fs::path>)> completion) override {
        completion({});
    }
    std::vector<platform::ui::AlertRequest> alerts;

private:
    std::vector<std::string>& log_;
};

// The previews in the session's own folder: the files of other sessions (tests running beside
// this one) are not there.
std::vector<fs::path> previewFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("thumbnail_preview_", 0) == 0) {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::string sha256sum(const fs::path& file) {
    auto out = runTool({"sha256sum", file.string()});
    // sha256sum prints 64 hex digits and then the file name. When the tool fails there are no
    // digits, so a comparison with a real checksum fails.
    return out ? out->substr(0, 64) : "";
}

// Drives a whole editor session with a manual clock, recorded dialogs and a motion measure that
// returns a set number. Tests change the draft with editDraft(), run create() or gates() to the
// end, and read the session's state afterwards.
class CreateDraftTest : public ::testing::Test {
protected:
    void SetUp() override {
        ENCODER_REQUIRE_FFMPEG();
        MarivoltEditor::Configuration configuration;
        configuration.clock = &clock_;
        configuration.player.clock = &clock_;
        configuration.encoderSettings.compression.preset = "ultrafast";
        // Records which movie was measured and returns motion_, so scores do not depend on the
        // picture. The coroutine reaches this through the lambda object, which therefore has to
        // live as long as the task.
        configuration.measureMotion = [this](std::string url) -> Task<double> {
            measuredURLs_.push_back(url);
            co_return motion_;
        };
        editor_ = MarivoltEditor::make(configuration);
    }
    void TearDown() override {
        // No editor is left when SetUp stopped early or the test itself reset it.
        if (editor_) {
            settle();
        }
    }

    void settle() {
        // Work that waits on the manual clock cannot end by itself, so the clock is driven until
        // the editor reports none running.
        driveUntil([&] { return !editor_->hasRunningWork(); }, &clock_, 60, std::chrono::milliseconds(10));
    }
    void load(const fs::path& file) {
        editor_->loadVideo(file.string());
        settle();
        // ASSERT leaves load() only, so the calling test goes on after a failed load, with the
        // failure recorded.
        ASSERT_TRUE(editor_->currentAsset.get());
    }
    fs::path clip(const std::string& name, const std::string& size, double seconds) {
        return makeMedia(folder_, name,
                         {"-f", "lavfi", "-i",
                          "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
                          "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25"});
    }
    void editDraft(const std::function<void(MarivoltDraft&)>& change) {
        MarivoltDraft draft = editor_->draft.get();
        change(draft);
        editor_->draft = draft;
    }

    // create() to its end: "ok", the name of the check that failed, or the error's text.
    std::string create(double seconds = 120) {
        // The lambda captures nothing and takes the editor by value: a coroutine's parameters are
        // copied into its frame, while captures stay in the lambda object. The frame thus keeps
        // the editor alive until it ends.
        auto run = [](std::shared_ptr<MarivoltEditor> editor) -> Task<std::string> {
            try {
                co_await editor->create();
            } catch (const CreateAndPublishError& error) {
                switch (error.errorCase()) {
                case CreateAndPublishError::Case::editingInProgress:
                    co_return "editingInProgress";
                case CreateAndPublishError::Case::missingTitle:
                    co_return "missingTitle";
                case CreateAndPublishError::Case::noVideoLoaded:
                    co_return "noVideoLoaded";
                case CreateAndPublishError::Case::invalidTags:
                    co_return "invalidTags";
                case CreateAndPublishError::Case::missingCategory:
                    co_return "missingCategory";
                case CreateAndPublishError::Case::missingThumbnail:
                    co_return "missingThumbnail";
                default:
                    co_return error.localizedDescription();
                }
            } catch (...) {
                // An error the editor passes on unwrapped, such as one from onDidCreate, gives its
                // own text.
                co_return localizedDescription(std::current_exception());
            }
            co_return "ok";
        };
        return runOnMain(run(editor_), static_cast<int>(seconds));
    }

    bool gates() {
        auto run = [](std::shared_ptr<MarivoltEditor> editor) -> Task<bool> {
            co_return co_await editor->runPublishGates();
        };
        return runOnMain(run(editor_));
    }

    // Members are destroyed from the last to the first, so the editor goes before the dialogs, the
    // clock it points to and the folder with its clips.
    TemporaryFolder folder_;
    ManualClock clock_;
    PresenterScope dialogs_;
    std::shared_ptr<MarivoltEditor> editor_;
    std::vector<std::string> measuredURLs_;
    double motion_ = 0;
};

// Each step mends just the fault found before it, so the next check in line shows itself:
// trimming, title, video, tags, category, thumbnail. The last three count only when publishing is
// on.
TEST_F(CreateDraftTest, ChecksRunInTheirOrderBeforeAnythingChanges) {
    editor_->isTrimming = true;
    EXPECT_EQ(create(), "editingInProgress");
    editor_->isTrimming = false;
    EXPECT_EQ(create(), "missingTitle") << "an empty title fails before the video check";
    editDraft([](MarivoltDraft& d) { d.title = "   "; });
    EXPECT_EQ(create(), "noVideoLoaded") << "a title of spaces passes";

    load(clip("a.mp4", "320x180", 1));
    editor_->shouldPublish = true;
    // One tag of one letter breaks both the count and the length rule, and the rejected text stays
    // in the draft as typed.
    editDraft([](MarivoltDraft& d) { d.tags = "x"; });
    EXPECT_EQ(create(), "invalidTags");
    EXPECT_EQ(editor_->draft.get().tags, "x");
    editDraft([](MarivoltDraft& d) { d.tags = " Space ,  Ocean "; });
    EXPECT_EQ(create(), "missingCategory");
    EXPECT_EQ(editor_->draft.get().tags, *MarivoltTags::normalized(" Space ,  Ocean "))
        << "the normalised tags stay although a later check failed";
    EXPECT_NE(editor_->draft.get().tags, " Space ,  Ocean ");
    editDraft([](MarivoltDraft& d) { d.category = MarivoltCategory::scifi; });
    EXPECT_EQ(create(), "missingThumbnail");
    // A failed check must leave no trace of a running creation, or the next press would be taken
    // for a second one.
    EXPECT_FALSE(editor_->isCreating.get());
    EXPECT_EQ(editor_->exportState().operation.get(), ExportOperation::exportVideo);
    EXPECT_FALSE(editor_->exportState().isExporting.get());

    // A second press while a creation runs does nothing.
    editor_->isCreating = true;
    // The thumbnail is still missing, so "ok" shows that the running flag is tested before that
    // check. The flag stays set, as the ignored call must not end the creation that owns it.
    EXPECT_EQ(create(), "ok");
    EXPECT_TRUE(editor_->isCreating.get());
    editor_->isCreating = false;
}

// Publishing is off, so tags that break the rules and a missing category and thumbnail do not stop
// the run.
TEST_F(CreateDraftTest, TheWholeFlowFillsTheDraftHandsItOnAndEmptiesTheSession) {
    auto source = clip("full-hd.mp4", "1920x1080", 2);
    load(source);
    editDraft([](MarivoltDraft& d) {
        d.title = "   ";
        d.tags = "not, checked, when, local, only, at, all";
    });
    auto previewsBefore = previewFiles(editor_->temporaryFolder());
    std::optional<MarivoltDraft> handed;
    std::optional<bool> publish;
    std::optional<MarivoltEditor::EncodedInfo> info;
    editor_->onDidCreate = [&](const MarivoltDraft& draft, bool flag) {
        handed = draft;
        publish = flag;
        // Copied here because the editor drops lastEncodedInfo when the session is emptied after
        // the callback.
        info = editor_->lastEncodedInfo;
        EXPECT_TRUE(editor_->isCreating.get());
        EXPECT_TRUE(editor_->exportState().isExporting.get()) << "the progress stays up until the flow ends";
    };
    ASSERT_EQ(create(300), "ok");
    ASSERT_TRUE(handed && publish && info);
    EXPECT_FALSE(*publish);
    EXPECT_EQ(previewFiles(editor_->temporaryFolder()), previewsBefore) << "no previews without publishing";
    EXPECT_TRUE(dialogs_.presenter().alerts.empty());

    ASSERT_TRUE(handed->asset);
    auto asset = handed->asset->cast<VideoAsset>();
    ASSERT_TRUE(asset);
    fs::path encoded = asset->url().path();
    EXPECT_EQ(encoded.parent_path(), editor_->temporaryFolder());
    EXPECT_TRUE(
        std::regex_match(encoded.filename().string(),
                         std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov")));
    // Two checksums over different files: the encoded movie and the clip it came from. Mixing them
    // up would fail both lines.
    EXPECT_EQ(asset->checksum(), sha256sum(encoded));
    EXPECT_EQ(asset->sourceChecksum(), sha256sum(source));
    EXPECT_EQ(std::to_string(info->width), probe(encoded, "v:0", "stream=width"));
    EXPECT_EQ(std::to_string(info->height), probe(encoded, "v:0", "stream=height"));
    EXPECT_NEAR(info->duration, std::stod(probe(encoded, "", "format=duration")), 0.001);
    EXPECT_EQ(info->fileSize, static_cast<std::int64_t>(fs::file_size(encoded)));
    EXPECT_EQ(asset->info().fileSize, info->fileSize);
    EXPECT_GT(asset->info().bitrate, 0);

    // Handed on: the session is empty and ready for a new video.
    EXPECT_FALSE(editor_->isCreating.get());
    EXPECT_FALSE(editor_->exportState().isExporting.get());
    EXPECT_FALSE(editor_->currentAsset.get());
    EXPECT_EQ(editor_->draft.get(), MarivoltDraft{});
    EXPECT_FALSE(editor_->lastEncodedInfo);
    fs::remove(encoded);
}

// Without a callback nobody takes the draft over, so it stays with its asset and the loaded video.
// A second create() on the same session is therefore possible and makes a new file.
TEST_F(CreateDraftTest, WithoutACallbackOrWithAFailingOneTheDraftStays) {
    load(clip("b.mp4", "320x180", 1));
    editDraft([](MarivoltDraft& d) { d.title = "Waves"; });
    ASSERT_EQ(create(), "ok");
    EXPECT_FALSE(editor_->isCreating.get());
    EXPECT_FALSE(editor_->exportState().isExporting.get());
    ASSERT_TRUE(editor_->draft.get().asset);
    EXPECT_EQ(editor_->draft.get().title, "Waves");
    EXPECT_TRUE(editor_->currentAsset.get());
    auto first = editor_->draft.get().asset->url();

    // A plain exception from the callback reaches both the caller and exportState() with its own
    // text, without an "Export failed" prefix.
    editor_->onDidCreate = [](const MarivoltDraft&, bool) {
        throw std::runtime_error("the library is full");
    };
    EXPECT_EQ(create(), "the library is full");
    ASSERT_TRUE(editor_->exportState().error.get());
    EXPECT_EQ(localizedDescription(editor_->exportState().error.get()), "the library is full");
    // Both flags must fall after a failure too; with isCreating left set, the next create() would
    // return without doing anything.
    EXPECT_FALSE(editor_->isCreating.get());
    EXPECT_FALSE(editor_->exportState().isExporting.get());
    ASSERT_TRUE(editor_->draft.get().asset) << "the draft keeps its new asset for another try";
    EXPECT_NE(editor_->draft.get().asset->url(), first);
    EXPECT_TRUE(editor_->currentAsset.get());
    fs::remove(first.path());
    fs::remove(editor_->draft.get().asset->url().path());
}

// Rows go to the edge of each limit: 1079 lines fail and 1080 pass, also turned upright, and a
// score of 59 fails where 60 passes. With publish off the gates give false without an alert.
TEST_F(CreateDraftTest, PublishGatesDecideWithTheirAlerts) {
    struct Case {
        std::int64_t width, height, fileSize;
        bool publish, hasLargePreview;
        bool passes;
        std::string alert;
        std::string informative;
    };
    // At 1920 x 1080, one second and no motion these sizes score 59, 60 and 168.
    const Case cases[] = {
        {1920, 1079, 451132, true, true, false, "Resolution too low to publish",
         "A minimum of 1080p is required"},
        {1920, 1080, 451132, true, true, true, "", ""},
        {1080, 1920, 451132, true, true, true, "", ""},
        {1920, 1080, 189391, true, true, true, "", ""},
        {1920, 1080, 186968, true, true, false, "Video quality too low to publish", "(score: 59/100)"},
        {1920, 1080, 0, true, true, false, "Video quality too low to publish", "(score: 0/100)"},
        {1280, 720, 451132, false, true, false, "", ""},
        // Without a large preview (a failed preview step) the gates still run.
        {1280, 720, 451132, true, false, false, "Resolution too low to publish", ""},
        {1920, 1080, 186968, true, false, false, "Video quality too low to publish", "(score: 59/100)"},
    };
    // The gates take size and duration from lastEncodedInfo and the motion from the recording
    // lambda, so these paths serve only as URLs to tell apart.
    VideoAsset encoded(URL::fileURL("/tmp/encoded.mov"), VideoInfo{}, std::string(64, 'a'),
                       std::string(64, 'b'));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     std::to_string(c.fileSize) + (c.hasLargePreview ? "" : " without preview"));
        auto& alerts = dialogs_.presenter().alerts;
        // The presenter and the list of measured URLs serve all rows, so both are emptied before
        // each.
        alerts.clear();
        measuredURLs_.clear();
        editor_->shouldPublish = c.publish;
        editor_->lastEncodedInfo = MarivoltEditor::EncodedInfo{c.fileSize, 1.0, c.width, c.height};
        editDraft([&](MarivoltDraft& d) {
            d.asset = AnyAsset(encoded);
            d.thumbnail = MarivoltDraft::Thumbnail{};
            if (c.hasLargePreview) {
                d.thumbnail->largePreviewURL = URL::fileURL("/tmp/large.mov");
            }
        });
        EXPECT_EQ(gates(), c.passes);
        if (c.alert.empty()) {
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].messageText, c.alert);
        EXPECT_EQ(alerts[0].style, platform::ui::Alert::Style::warning);
        EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
        EXPECT_NE(alerts[0].informativeText.find(c.informative), std::string::npos)
            << alerts[0].informativeText;
        if (c.alert == "Video quality too low to publish") {
            ASSERT_EQ(measuredURLs_.size(), 1u);
            EXPECT_EQ(measuredURLs_[0], c.hasLargePreview ? URL::fileURL("/tmp/large.mov").absoluteString()
                                                          : encoded.url().absoluteString())
                << "motion on the large preview, else on the encoded movie";
        }
    }
    // The score can pass 100: one second of 451,132 bytes at 1920 x 1080 without motion reaches
    // 168.
    EXPECT_EQ(MarivoltEditor::publishQualityScore({451132, 1.0, 1920, 1080}, 0), 168);
}

// The 1280 x 720 clip fails the resolution gate, yet create() ends with "ok" and hands the draft
// on with publish false. The draft still carries both previews.
TEST_F(CreateDraftTest, APublishingRunMakesBothPreviewsAndAlertsBeforeHandingOn) {
    std::vector<std::string> order;
    auto presenter = std::make_shared<OrderPresenter>(order);
    platform::ui::setDialogPresenter(presenter);
    load(clip("hd.mp4", "1280x720", 2));
    auto thumbnails = [](std::shared_ptr<MarivoltEditor> editor) -> Task<void> {
        co_await editor->generateThumbnails(0.5);
    };
    runOnMain(thumbnails(editor_));
    ASSERT_TRUE(editor_->draft.get().thumbnail);
    editDraft([](MarivoltDraft& d) {
        d.title = "Test card";
        d.tags = "test, card";
        d.category = MarivoltCategory::abstract;
    });
    editor_->shouldPublish = true;
    const fs::path folder = editor_->temporaryFolder();
    auto before = previewFiles(folder);
    std::optional<MarivoltDraft> handed;
    editor_->onDidCreate = [&](const MarivoltDraft& draft, bool publish) {
        order.push_back(publish ? "onDidCreate(true)" : "onDidCreate(false)");
        handed = draft;
    };
    ASSERT_EQ(create(300), "ok");
    // The exact list proves that the draft waits for the alert to be dismissed, not only shown.
    EXPECT_EQ(order, (std::vector<std::string>{"alert: Resolution too low to publish", "dismissed",
                                               "onDidCreate(false)"}));
    ASSERT_TRUE(handed && handed->thumbnail);
    ASSERT_TRUE(handed->thumbnail->previewURL && handed->thumbnail->largePreviewURL);
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    fs::path small = handed->thumbnail->previewURL->path();
    fs::path large = handed->thumbnail->largePreviewURL->path();
    EXPECT_EQ(small.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(small.filename().string(),
                                 std::regex("thumbnail_preview_small_[0-9A-F-]{36}\\.mov")));
    EXPECT_TRUE(std::regex_match(large.filename().string(),
                                 std::regex("thumbnail_preview_large_[0-9A-F-]{36}\\.mov")));
    // The prefixes "thumbnail_preview_small_" and "thumbnail_preview_large_" both have 24
    // characters, so substr(24) leaves the UUID and the extension.
    EXPECT_NE(small.filename().string().substr(24), large.filename().string().substr(24)) << "a UUID each";
    EXPECT_EQ(probe(small, "v:0", "stream=width"), "640");
    EXPECT_EQ(probe(large, "v:0", "stream=height"), "1200");
    EXPECT_EQ(previewFiles(folder).size(), before.size() + 2);

    // The folder is the session's own: private, made by this user under the temporary folder, and
    // gone with everything in it once the session goes.
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a directory would fail the S_ISDIR
    // check.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // 07777 also covers the set-user, set-group and sticky bits, so the mode must be 0700 and
    // nothing more.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    ASSERT_TRUE(handed->asset);
    EXPECT_EQ(fs::path(handed->asset->url().path()).parent_path(), folder);
    // Work in progress could still hold the editor, and the folder goes only with the session, so
    // it is settled before the reference here is dropped. The draft in handed holds URLs, which
    // keep no file alive.
    settle();
    editor_.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(small));
    // The presenter refers to order, a local of this test, and must not stay installed after it.
    platform::ui::setDialogPresenter(nullptr);
}

// The session's folder goes with its process also when the session outlives main (held by an
// object never destroyed, as the application's container holds its session), and a folder left by
// a session whose process was killed goes at the next session's first use of its own.
TEST(EditorSessionFolder, GoesWhenTheProcessEndsWithTheSessionAliveOrAtTheNextSessionAfterAKill) {
    using platform::foundation::Process;
    using platform::foundation::ProcessTermination;
    // TMPDIR is pointed at a folder made for this test, and the child processes inherit it, so the
    // sessions' folders can be found and counted without those of other runs.
    platform::foundation::TemporaryDirectory base("editor-folder-test");
    // Copied into a string, because setenv may change or free what getenv returned.
    std::optional<std::string> previous;
    if (const char* value = std::getenv("TMPDIR"))
        previous = value;
    ::setenv("TMPDIR", base.path().c_str(), 1);
    auto run = [](const std::string& mode) {
        Process::Configuration c;
        c.executable = std::string(MARIVOLT_TEST_HELPER_DIR) + "/session_folder";
        c.arguments = {mode};
        auto result = Process::run(c);
        return std::make_pair(result.termination, fs::path(result.output.substr(0, result.output.find('\n'))));
    };

    const auto [outlived, outlivedFolder] = run("outlive");
    EXPECT_EQ(outlived, (ProcessTermination{ProcessTermination::Reason::Exit, 0}));
    EXPECT_EQ(outlivedFolder.parent_path(), base.path());
    EXPECT_TRUE(outlivedFolder.filename().string().starts_with("marivolt-editor.held."));
    EXPECT_FALSE(fs::exists(outlivedFolder)) << "the session outlived main";

    // SIGKILL gives the process no chance to run exit handlers or destructors, so its folder must
    // still be there.
    const auto [killed, killedFolder] = run("kill");
    EXPECT_EQ(killed, (ProcessTermination{ProcessTermination::Reason::UncaughtSignal, SIGKILL}));
    EXPECT_TRUE(fs::exists(killedFolder / "encoded.mov")) << "nothing runs in a killed process";
    {
        auto editor = MarivoltEditor::make();
        // Asking for the folder is the first use that clears what the killed process left, so it
        // has to come before the check.
        const fs::path own = editor->temporaryFolder();
        EXPECT_FALSE(fs::exists(killedFolder)) << "removed at the next session's first use";
        EXPECT_TRUE(fs::is_directory(own));
    }
    // The block above has ended the last session, so its folder is gone too and nothing is left of
    // the three.
    EXPECT_TRUE(fs::is_empty(base.path()));
    // The environment belongs to the whole process, so later tests must find TMPDIR as it was, set
    // or unset.
    if (previous)
        ::setenv("TMPDIR", previous->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
} // namespace marivolt::test
