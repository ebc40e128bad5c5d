// Saving and publishing the editor's drafts through the container's handler, against the real
// library, the submission service on the local cloud engine and the status overlay on a manual
// clock; and the export observers mirroring the editor's export state.
#include "AppServicesFixture.hpp"

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"

#include <iostream>
#include <sstream>

namespace marivolt::testing {
namespace {

using namespace std::chrono_literals;
using platform::analytics::TrackedEvent;
using platform::foundation::Data;
using platform::foundation::URL;

// The events the facade hands over, by name with their "published" property when they carry one.
class RecordingClient final : public platform::analytics::AnalyticsClient {
public:
    void track(TrackedEvent event) override {
        // The same mutex guards track() and events(), so the list can be read while another thread
        // is still adding to it.
        std::lock_guard lock(mutex_);
        std::string line = event.eventType;
        if (event.eventProperties && event.eventProperties->contains("published"))
            line += std::string(" published=") +
                    ((*event.eventProperties)["published"].get<bool>() ? "true" : "false");
        // Page views are dropped here because the tests compare the whole list exactly, and a view
        // tracked along the way would break that comparison.
        if (event.eventType != "page_viewed")
            events_.push_back(line);
    }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    Names events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    Names events_;
};

// Standard output while it lives.
class CapturedOutput {
public:
    // The stream's buffer is swapped in and the former one kept for the destructor. This relies on
    // text_ being declared before previous_: members are built in declaration order, so the buffer
    // exists when std::cout receives it.
    CapturedOutput() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    // The destructor body runs before the members are destroyed, so std::cout never points at the
    // buffer of a dead text_.
    ~CapturedOutput() { std::cout.rdbuf(previous_); }
    // Splits a copy of the text captured so far, without the line ends. Output that was never
    // written to gives an empty list, which is what the tests for silence compare with.
    Names lines() const {
        Names lines;
        std::istringstream in(text_.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

// Flattens a status into one comparable string, such as "paperplane | Publishing marivolt... |
// 0.00". A missing symbol becomes "-", and the third field appears only when there is a progress
// value. An overlay with nothing on it reads "(none)".
std::string describe(const std::optional<StatusContent>& content) {
    if (!content)
        return "(none)";
    std::string text = content->symbol.value_or("-") + " | " + content->message.value_or("");
    if (content->progress)
        text += " | " + std::to_string(*content->progress).substr(0, 4);
    return text;
}

class DraftPublishingTest : public ::testing::Test {
protected:
    DraftPublishingTest() {
        // A container of the harness's managers whose overlay dismisses on the manual clock.
        auto env = h_.environment();
        // The overlay gets the address of clock_, so advance() in a test moves its time on and no
        // test has to sit out a real delay.
        env.statusOverlayClock = &clock_;
        AppServices::Managers managers;
        // The new container is built on the harness's own objects, and its router and submission
        // service come from the container it replaces. What a test reads through h_ is therefore
        // what the new handler works on.
        managers.library = h_.library_;
        managers.router = h_.services_->router();
        managers.submissionService = h_.services_->submissionService();
        managers.profileManager = h_.profileManager_;
        managers.profileSyncOutbox = h_.outbox_;
        managers.playlistManager = h_.playlists_;
        managers.onboardingManager = h_.onboarding_;
        h_.services_ = AppServices::make(std::move(managers), env);
        // Every configuration yields the one client_, so the events of a test land in the list its
        // expectations read.
        pelwarn::Analytics::setClientFactory([this](auto) { return client_; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        shown_ = h_.services_->statusOverlay()->content.publisher().sink(
            [this](const std::optional<StatusContent>& content) { overlay_.push_back(describe(content)); });
        // Anything delivered while subscribing is dropped, so each test starts with an empty list
        // and can compare it as a whole.
        overlay_.clear();
    }

    AppServices& services() { return *h_.services_; }
    MarivoltEditor& editor() { return *services().marivoltEditor(); }

    // A finished draft over real files: the movie, both thumbnails and both previews.
    MarivoltDraft draft(const std::string& title) {
        // The title names the folder and also goes into the movie's bytes and the asset's strings,
        // so drafts with different titles share neither files nor content.
        const auto folder = h_.folder_.path() / ("draft-" + title);
        ServicesHarness::write(folder / "movie.mov", "movie bytes of " + title);
        ServicesHarness::write(folder / "preview.mov", "preview");
        ServicesHarness::write(folder / "preview-large.mov", "large preview");
        MarivoltDraft made;
        made.title = title;
        made.category = MarivoltCategory::fromRawValue("nature");
        made.tags = "sea,sky";
        made.asset = AnyAsset(VideoAsset(URL::fileURL(folder / "movie.mov"), {1920, 1080, 8.0, 20, 0},
                                         "sum-" + title, "source-" + title));
        MarivoltDraft::Thumbnail thumbnail;
        thumbnail.data = Data::fromString("small heic");
        thumbnail.largeData = Data::fromString("large heic");
        thumbnail.previewURL = URL::fileURL(folder / "preview.mov");
        thumbnail.largePreviewURL = URL::fileURL(folder / "preview-large.mov");
        made.thumbnail = thumbnail;
        return made;
    }

    // Calls the editor's callback as the editor does once a draft is made; its error, if any.
    std::exception_ptr finish(const MarivoltDraft& made, bool publish) {
        EXPECT_TRUE(editor().onDidCreate) << "the container installs the handler";
        // Only what the callback throws before it returns is caught. A publish that fails later
        // gives nullptr here and shows up on the overlay instead.
        try {
            editor().onDidCreate(made, publish);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // For moments with no condition to wait for, above all when nothing should happen. The main
    // executor runs for 50 ms because the predicate is never true, then the database finishes its
    // work, and the last call runs what that work posted back to the main executor.
    void settle() {
        auto& main = core::MainExecutor::shared();
        main.runUntil([] { return false; }, 50ms);
        h_.cloudManager_->database().waitUntilIdle();
        main.runUntilIdle();
    }
    // Waits for a visible result, letting the database go idle before each check. After 10 seconds
    // it records a failure but does not stop the test, so callers must still guard what they read
    // next.
    void settleUntil(const std::function<bool()>& done) {
        auto& main = core::MainExecutor::shared();
        EXPECT_TRUE(main.runUntil(
            [&] {
                h_.cloudManager_->database().waitUntilIdle();
                return done();
            },
            10s));
        main.runUntilIdle();
    }
    std::size_t count() { return h_.library_->marivoltCount(); }

    ServicesHarness h_;
    core::ManualClock clock_;
    std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
    platform::reactive::AnyCancellable shown_;
    Names overlay_;
};

TEST_F(DraftPublishingTest, ASaveWithoutPublishingSavesAndTracksAndNothingElse) {
    CapturedOutput output;
    // Counted before and after, so the test does not depend on what the library holds at the
    // start.
    const auto before = count();
    EXPECT_EQ(finish(draft("Quiet"), false), nullptr);
    settle();
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(client_->events(), Names{"marivolt_created published=false"});
    EXPECT_EQ(output.lines(), Names{"\u2705 Marivolt saved to library successfully"});
    EXPECT_EQ(overlay_, Names{}) << "no overlay message and no submission";
    // A submission reaches the cloud engine as a modify call, as the publishing test shows, so
    // zero calls means that none was started.
    EXPECT_EQ(h_.faults().callCount(cloud::CallKind::modify), 0);
}

TEST_F(DraftPublishingTest, AFailingSaveTracksNothingShowsTheReasonAndThrowsToTheEditor) {
    h_.makeStoreUnreadable();
    CapturedOutput output;
    // Publishing is asked for here, so the empty event list and the single overlay line also show
    // that a failed save does not go on to publish.
    auto error = finish(draft("Refused"), true);
    ASSERT_NE(error, nullptr) << "the editor receives the error";
    const std::string reason = localizedDescription(error);
    EXPECT_FALSE(reason.empty());
    settle();
    EXPECT_EQ(client_->events(), Names{});
    EXPECT_EQ(output.lines(), Names{"\u274c Failed to save marivolt to library: " + reason});
    EXPECT_EQ(overlay_, Names{"xmark.circle.fill | Save failed: " + reason});
    EXPECT_EQ(h_.services_->statusOverlay()->content.get()->style, StatusStyle::error);
    // Shown for 2.5 seconds on the overlay's clock.
    clock_.advance(2400ms);
    settle();
    EXPECT_TRUE(h_.services_->statusOverlay()->content.get());
    // 2400 ms and 200 ms make 2600 ms, just past the 2.5 seconds. Settling after each step gives a
    // due dismissal the chance to run, without which the check at 2400 ms could not notice one
    // that came too early.
    clock_.advance(200ms);
    settle();
    EXPECT_FALSE(h_.services_->statusOverlay()->content.get());
}

TEST_F(DraftPublishingTest, APublishShowsItsProgressThenSuccessAndTracksBoth) {
    CapturedOutput output;
    EXPECT_EQ(finish(draft("Shared"), true), nullptr) << "the editor has control back once saved";
    settleUntil([&] {
        return !overlay_.empty() && overlay_.back().find("published successfully") != std::string::npos;
    });
    // An assertion that stops the test, since front() and back() on an empty list would be
    // undefined.
    ASSERT_GE(overlay_.size(), 2u);
    EXPECT_EQ(overlay_.front(), "paperplane | Publishing marivolt... | 0.00");
    EXPECT_EQ(overlay_.back(), "checkmark.circle.fill | Marivolt published successfully!");
    // Every progress value of the upload reached the overlay, in order, between the two.
    Names progress;
    for (const auto& line : output.lines())
        if (line.starts_with("Publishing progress: "))
            progress.push_back(line);
    EXPECT_FALSE(progress.empty()) << "the submission reports its upload";
    // The opening message and the success have no printed progress line of their own. With three
    // progress lines the overlay must have changed five times, so a lost or repeated update breaks
    // the count.
    EXPECT_EQ(overlay_.size(), progress.size() + 2) << ::testing::PrintToString(overlay_);
    for (std::size_t i = 1; i + 1 < overlay_.size(); ++i)
        EXPECT_TRUE(overlay_[i].starts_with("paperplane | Publishing marivolt... | ")) << overlay_[i];
    EXPECT_EQ(client_->events(), (Names{"marivolt_created published=true", "marivolt_published"}));
    const auto lines = output.lines();
    EXPECT_EQ(lines.front(), "\u2705 Marivolt saved to library successfully");
    EXPECT_EQ(lines.back(), "\u2705 Marivolt published successfully");
    EXPECT_GE(h_.faults().callCount(cloud::CallKind::modify), 1);
    // The success goes by itself.
    clock_.advance(2600ms);
    settle();
    EXPECT_FALSE(h_.services_->statusOverlay()->content.get());
}

TEST_F(DraftPublishingTest, AFailingPublishShowsTheReasonAndKeepsTheWallpaper) {
    // Armed before the draft is finished, and for one call only, so the failure meets the
    // submission.
    h_.faults().failNext(
        1, cloud::FaultInjector::Failure{Code::networkUnavailable, {}, "The network is down.", {}});
    CapturedOutput output;
    const auto before = count();
    EXPECT_EQ(finish(draft("Offline"), true), nullptr) << "a publish failure is not the editor's";
    settleUntil([&] { return !overlay_.empty() && overlay_.back().starts_with("xmark"); });
    const std::string last = overlay_.back();
    EXPECT_TRUE(last.starts_with("xmark.circle.fill | Publishing failed: ")) << last;
    EXPECT_GT(last.size(), std::string("xmark.circle.fill | Publishing failed: ").size())
        << "with the reason";
    EXPECT_EQ(count(), before + 1) << "the saved wallpaper stays in the library";
    // The property records that publishing was asked for, not that it worked. The failure shows in
    // the absence of "marivolt_published".
    EXPECT_EQ(client_->events(), Names{"marivolt_created published=true"});
    EXPECT_TRUE(output.lines().back().starts_with("\u274c Failed to publish marivolt: "));
}

TEST_F(DraftPublishingTest, TheHandlerDoesNothingOnceTheContainerIsGone) {
    auto keep = h_.services_->marivoltEditor(); // the editor outlives its container here
    // A copy of the callback, called directly and not through finish(), so an exception from it
    // would fail the test.
    const auto handler = keep->onDidCreate;
    const auto before = count();
    // The subscription to the container's overlay is given up before the container itself.
    shown_ = {};
    // From here services() and editor() must not be used, as they dereference the pointer just
    // reset. draft(), count() and settle() go through other members of the harness and still work.
    h_.services_.reset();
    CapturedOutput output;
    handler(draft("Orphan"), true);
    settle();
    EXPECT_EQ(count(), before);
    EXPECT_EQ(output.lines(), Names{});
    EXPECT_EQ(client_->events(), Names{});
}

// The export observers over the editor's export state, as the editor drives it.
TEST_F(DraftPublishingTest, ExportRunsAreMirroredStartProgressEndAndFailure) {
    struct Case {
        const char* name;
        ExportOperation operation;
        bool fails;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"an export",
         ExportOperation::exportVideo,
         false,
         {"gearshape | Exporting... | 0.00", "gearshape | Exporting... | 0.50",
          "checkmark.circle.fill | Export completed!"}},
        {"a create run",
         ExportOperation::create,
         false,
         {"gearshape | Creating marivolt... | 0.00", "gearshape | Creating marivolt... | 0.50",
          "checkmark.circle.fill | Marivolt created!"}},
        {"a failing create run",
         ExportOperation::create,
         true,
         {"gearshape | Creating marivolt... | 0.00", "gearshape | Creating marivolt... | 0.50",
          "xmark.circle.fill | The encoder stopped."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& state = editor().exportState();
        // An error left by an earlier run would turn the next ending into a failure. Whatever this
        // reset triggers is settled and cleared before the run begins.
        state.error = nullptr;
        settle();
        overlay_.clear();
        // Set ahead of isExporting because the first expected line already names the operation:
        // "Exporting..." or "Creating marivolt...". The changes follow each other without
        // settling, yet each one must show as its own line.
        state.operation = c.operation;
        state.isExporting = true;
        state.progress = 0.5f;
        // The error has to be there before isExporting drops, since the end of the run decides
        // between the success message and the error's text.
        if (c.fails)
            state.error = std::make_exception_ptr(pelwarn::LocalizedError("The encoder stopped."));
        state.isExporting = false;
        settle();
        EXPECT_EQ(overlay_, c.expected);
        // Three seconds let the closing message go now. Otherwise its dismissal could add a
        // "(none)" to the next case's list.
        clock_.advance(3s);
        settle();
    }
}

} // namespace
} // namespace marivolt::testing
