// The create-feedback form's state and operations: the length limits, canSubmit, the choice of a
// bug report's files against the limits with the alerts a test presenter answers, removal, and the
// submission of both kinds through fake board services (files read, diagnostics asked for only by
// bug reports, failures shown on the error line).

#include "PelwarnProduct/Diagnostics/FeedbackDiagnosticArchive.hpp"
#include "PelwarnProduct/Views/CreateFeedbackForm.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace pelwarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These tests drive one CreateFeedbackForm through a presenter that answers dialogs inside the
// call and through two fake services that write down what they are given. makeForm has to run
// first, because the helpers and the fakes reach the form through the fixture's form field.
// Choosing files is finished when choose returns, so its result can be checked at once. A
// submission only moves on while the main executor runs, so a test calls submit, then
// waitForSubmission, and then reads sent, preparedFiles, events and the form's error line.
class AnsweringPresenter final : public platform::ui::DialogPresenter {
public:
    std::vector<fs::path> chosen;
    std::vector<platform::ui::AlertRequest> alerts;
    std::vector<platform::ui::OpenPanelRequest> panels;
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                  std::function<void(long)> completion) override {
        alerts.push_back(request);
        completion(1000);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest& request, platform::ui::Window*,
                      std::function<void(std::vector<fs::path>)> completion) override {
        panels.push_back(request);
        // An empty list is how a test plays a panel the user cancelled.
        completion(chosen);
    }
};

// The arguments of the latest createFeedback call, kept as they arrived so that trimming and
// dropped files can be checked.
struct Sent {
    std::string title, description;
    std::optional<std::string> email, topicId;
    std::optional<FeedbackCategory> category;
    std::vector<FeedbackUploadAttachment> attachments;
};

class CreateFeedbackFormTest : public ::testing::Test {
protected:
    // The presenter is process-wide. The presenter member has its default value before this body
    // runs, so it is never installed as null, and the destructor takes it out again so that it
    // does not stay installed for the next test.
    CreateFeedbackFormTest() { platform::ui::setDialogPresenter(presenter); }
    ~CreateFeedbackFormTest() override { platform::ui::setDialogPresenter(nullptr); }

    // Each call replaces the form, but sent, preparedFiles and events keep what earlier forms left
    // there. The fakes are coroutines that reach the fixture through their closures, so the
    // function objects have to live until their tasks end.
    std::shared_ptr<CreateFeedbackForm> makeForm() {
        CreateFeedbackForm::Services services;
        services.prepareAttachments = [this](std::vector<FeedbackUploadAttachment> files,
                                             std::optional<FeedbackCrashReports>)
            -> platform::core::Task<std::vector<FeedbackUploadAttachment>> {
            // Read here because the flag is only up during the preparation; once the submission
            // has ended a test would find it false again.
            collectingWhilePreparing = form->isCollectingLogs();
            // Recorded before the failure and before the archive is added, so preparedFiles holds
            // just what the form handed over, even when the preparation then fails.
            preparedFiles = files;
            if (prepareFailure)
                std::rethrow_exception(prepareFailure);
            files.push_back(
                {"feedback-diagnostics.zip", "application/zip", platform::foundation::Data::fromString("z")});
            co_return files;
        };
        services.createFeedback =
            [this](std::string title, std::string description, std::optional<std::string> email,
                   std::optional<std::string> topicId, std::optional<FeedbackCategory> category,
                   std::vector<FeedbackUploadAttachment> attachments) -> platform::core::Task<void> {
            sent = Sent{title, description, email, topicId, category, attachments};
            co_return;
        };
        // Both callbacks write to one list, which lets a test check their order as well as their
        // number.
        form = std::make_shared<CreateFeedbackForm>([this] { events.push_back("dismiss"); },
                                                    [this] { events.push_back("created"); }, services);
        return form;
    }
    // A file of `size` bytes (sparse: nothing is written).
    fs::path sized(const std::string& name, std::int64_t size) {
        const auto path = folder.path() / name;
        // Names may carry a folder, such as "one/shot.png", which gives two files the same file
        // name under different paths.
        fs::create_directories(path.parent_path());
        // resize_file needs an existing file. The temporary stream creates it and closes it at the
        // end of the statement.
        std::ofstream(path) << "";
        fs::resize_file(path, static_cast<std::uintmax_t>(size));
        return path;
    }
    void choose(std::vector<fs::path> paths) {
        // Set before chooseFiles, since the presenter hands the list over during that call.
        presenter->chosen = std::move(paths);
        form->chooseFiles();
    }
    // Waits for the end of a submission, whether it failed or called back. An event left from an
    // earlier submission would end the wait at once, so a test that submits again after a success
    // must clear events first.
    void waitForSubmission() {
        platform::core::MainExecutor::shared().runUntil(
            [this] { return !form->isSubmitting() || !events.empty(); }, 10s);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& attachment : form->selectedAttachments())
            out.push_back(attachment.filename);
        return out;
    }

    platform::foundation::TemporaryDirectory folder{"create-feedback"};
    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
    std::shared_ptr<CreateFeedbackForm> form;
    // Unset means createFeedback was never reached, which is how the tests prove that nothing was
    // sent.
    std::optional<Sent> sent;
    std::optional<std::vector<FeedbackUploadAttachment>> preparedFiles;
    bool collectingWhilePreparing = false;
    // When set, prepareAttachments throws it in place of returning files.
    std::exception_ptr prepareFailure;
    std::vector<std::string> events;
};

TEST_F(CreateFeedbackFormTest, TextsAreCutTo1000CharactersAndSubmitNeedsATitle) {
    makeForm();
    EXPECT_EQ(form->feedbackType(), FeedbackCategory::feature);
    EXPECT_FALSE(form->canSubmit());
    form->setTitle(" \t ");
    EXPECT_FALSE(form->canSubmit());
    form->setTitle("\n");
    EXPECT_TRUE(form->canSubmit()) << "line breaks are not blanks";
    form->setTitle("Crash");
    EXPECT_TRUE(form->canSubmit());

    // "é" written as e and a combining accent is one character of three bytes.
    std::string accented;
    // 1,500 characters make 4,500 bytes. The cut to 1,000 characters leaves 3,000 bytes; counting
    // code points would leave 1,500 bytes, and counting bytes would split a character.
    for (int i = 0; i < 1500; ++i)
        accented += "e\xCC\x81";
    form->setTitle(accented);
    EXPECT_EQ(form->title(), accented.substr(0, 3000));
    form->setDescriptionText(std::string(1500, 'd'));
    EXPECT_EQ(form->descriptionText(), std::string(1000, 'd'));
    // A text of exactly the limit is kept whole.
    form->setDescriptionText(std::string(1000, 'd'));
    EXPECT_EQ(form->descriptionText().size(), 1000u);
}

TEST_F(CreateFeedbackFormTest, ChosenFilesAreKeptWithinTheLimitsAndTheRestAreNamedInOneAlert) {
    // The attached files go in first through the same panel, and accepted is the whole list after
    // both choices, in order.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::int64_t>> attached, chosen;
        std::vector<std::string> accepted;
        std::optional<std::pair<std::string, std::string>> alert;
    };
    const std::pair<std::string, std::string> tooLarge{"File Too Large",
                                                       "Each file must be 10 MB or smaller."};
    // The limits are decimal and inclusive: 10,000,000 bytes pass and 10,000,001 do not. Files are
    // taken in order, each against the total so far. In the last case n1 and n2 make 18,000,000,
    // n3 would make 23,000,000 and is left out, and n4 brings the total to exactly 20,000,000. In
    // the case before it, big is too large and m2 would take 16,500,000 to 25,500,000, yet only
    // the size alert appears. The size alert's title is singular for one file and plural for two.
    const Case cases[] = {
        {"two of 10 MB fit, a third does not",
         {},
         {{"a", 10000000}, {"b", 10000000}, {"c", 10000000}},
         {"a", "b"},
         std::pair<std::string, std::string>{"Attachments Too Large",
                                             "Attached files must be 20 MB total or less."}},
        {"one oversized beside a small one", {}, {{"big", 10000001}, {"small", 10}}, {"small"}, tooLarge},
        {"two oversized",
         {},
         {{"big1", 10000001}, {"big2", 20000000}},
         {},
         std::pair<std::string, std::string>{"Files Too Large", "Each file must be 10 MB or smaller."}},
        {"three more beside two",
         {{"one", 1}, {"two", 1}},
         {{"x", 1}, {"y", 1}, {"z", 1}},
         {"one", "two", "x"},
         std::pair<std::string, std::string>{"Too Many Files", "Attach up to 3 files."}},
        {"too large and over the total: the size alone",
         {{"one", 15000000 / 2}},
         {{"big", 10000001}, {"m1", 9000000}, {"m2", 9000000}},
         {"one", "m1"},
         tooLarge},
        {"a later, smaller file still fits",
         {},
         {{"n1", 9000000}, {"n2", 9000000}, {"n3", 5000000}, {"n4", 2000000}},
         {"n1", "n2", "n4"},
         std::pair<std::string, std::string>{"Attachments Too Large",
                                             "Attached files must be 20 MB total or less."}},
    };
    int round = 0;
    for (const auto& c : cases) {
        makeForm();
        form->setFeedbackType(FeedbackCategory::bug);
        const auto prefix = std::to_string(round++) + "/";
        std::vector<fs::path> attached, chosen;
        for (const auto& [name, size] : c.attached)
            attached.push_back(sized(prefix + name, size));
        choose(attached);
        // Only alerts of the second choice count, so whatever the setup raised is dropped.
        presenter->alerts.clear();
        for (const auto& [name, size] : c.chosen)
            chosen.push_back(sized(prefix + name, size));
        choose(chosen);
        EXPECT_EQ(names(), c.accepted) << c.what;
        ASSERT_EQ(presenter->alerts.size(), c.alert ? 1u : 0u) << c.what;
        if (c.alert) {
            EXPECT_EQ(presenter->alerts[0].messageText, c.alert->first) << c.what;
            EXPECT_EQ(presenter->alerts[0].informativeText, c.alert->second) << c.what;
            EXPECT_EQ(presenter->alerts[0].style, platform::ui::Alert::Style::warning);
            EXPECT_EQ(presenter->alerts[0].buttons, std::vector<std::string>{"OK"});
        }
        // Files refused in the panel are reported by the alert alone; the form's own limit message
        // stays unset.
        EXPECT_FALSE(form->attachmentLimitMessage()) << c.what;
    }
    const auto& panel = presenter->panels.back();
    EXPECT_TRUE(panel.canChooseFiles && !panel.canChooseDirectories && panel.allowsMultipleSelection);
    EXPECT_TRUE(panel.allowedExtensions.empty() && panel.allowedContentTypes.empty());
}

TEST_F(CreateFeedbackFormTest, FilesAreAddedOnceTypedByNameAndRemovedByTheirOwnRow) {
    makeForm();
    form->setFeedbackType(FeedbackCategory::bug);
    // The same file name in two folders: both are kept, so a duplicate is told by its path and not
    // by its name.
    const auto first = sized("one/shot.png", 5);
    const auto second = sized("two/shot.png", 7);
    const auto unknown = sized("notes.unknown-kind", 3);
    choose({first, second});
    // The first file is chosen a second time and is dropped without an alert, leaving 5 + 7 + 3 =
    // 15 bytes in three rows.
    choose({first, unknown});
    EXPECT_TRUE(presenter->alerts.empty());
    auto attachments = form->selectedAttachments();
    ASSERT_EQ(attachments.size(), 3u);
    EXPECT_EQ(attachments[0].contentType, "image/png");
    EXPECT_EQ(attachments[0].sizeBytes, 5);
    EXPECT_EQ(attachments[2].contentType, std::nullopt);
    EXPECT_EQ(form->totalAttachmentBytes(), 15);
    // Removal goes by id because the first two rows share the name shot.png. The list held here is
    // a copy, so it is fetched again afterwards.
    form->removeAttachment(attachments[1].id);
    attachments = form->selectedAttachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].url, first);
    EXPECT_EQ(attachments[1].url, unknown);
    // A cancelled panel changes nothing.
    choose({});
    EXPECT_EQ(form->selectedAttachments().size(), 2u);
}

TEST_F(CreateFeedbackFormTest, AFeatureRequestSendsTextOnlyEvenWithFilesChosenAsABug) {
    makeForm();
    form->setFeedbackType(FeedbackCategory::bug);
    choose({sized("shot.png", 5)});
    form->setFeedbackType(FeedbackCategory::feature);
    EXPECT_EQ(form->selectedAttachments().size(), 1u) << "switching hides the files, it keeps them";
    form->setTitle("  Dark mode\t");
    form->setDescriptionText(" please ");
    form->submit();
    // The flag is already up when submit returns, before the executor has run anything, and it
    // closes canSubmit against a second submission.
    EXPECT_TRUE(form->isSubmitting());
    EXPECT_FALSE(form->canSubmit());
    waitForSubmission();
    ASSERT_TRUE(sent);
    EXPECT_FALSE(preparedFiles) << "no diagnostics for a feature request";
    EXPECT_EQ(sent->title, "Dark mode");
    EXPECT_EQ(sent->description, "please");
    // The email was never set, and it goes out as no value rather than as an empty text.
    EXPECT_EQ(sent->email, std::nullopt);
    EXPECT_EQ(sent->topicId, std::nullopt);
    EXPECT_EQ(sent->category, FeedbackCategory::feature);
    EXPECT_TRUE(sent->attachments.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"created", "dismiss"}));
}

TEST_F(CreateFeedbackFormTest, ABugReportSendsItsFilesWithTheDiagnostics) {
    makeForm();
    form->setFeedbackType(FeedbackCategory::bug);
    const auto path = folder.path() / "notes.txt";
    std::ofstream(path) << "what happened";
    choose({path});
    form->setTitle("Crash on wake");
    form->setEmail("  me@example.com ");
    form->submit();
    waitForSubmission();
    ASSERT_TRUE(preparedFiles);
    // The service gets the user's file alone; the second attachment in sent is the archive the
    // fake adds.
    ASSERT_EQ(preparedFiles->size(), 1u);
    EXPECT_EQ((*preparedFiles)[0].filename, "notes.txt");
    EXPECT_EQ((*preparedFiles)[0].contentType, "text/plain");
    EXPECT_EQ((*preparedFiles)[0].data.toString(), "what happened");
    EXPECT_TRUE(collectingWhilePreparing);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->email, "me@example.com");
    EXPECT_EQ(sent->category, FeedbackCategory::bug);
    ASSERT_EQ(sent->attachments.size(), 2u);
    EXPECT_EQ(sent->attachments[1].filename, "feedback-diagnostics.zip");
    EXPECT_EQ(events, (std::vector<std::string>{"created", "dismiss"}));
}

TEST_F(CreateFeedbackFormTest, FailuresShowOnTheErrorLineAndKeepTheInputs) {
    makeForm();
    form->setFeedbackType(FeedbackCategory::bug);
    const auto path = sized("gone.log", 4);
    choose({path});
    form->setTitle("Crash");
    // The file goes away between choosing and submitting. The form reads contents only at
    // submission, so the failure comes there, before prepareAttachments is called.
    fs::remove(path);
    form->submit();
    waitForSubmission();
    EXPECT_FALSE(sent);
    EXPECT_FALSE(preparedFiles);
    EXPECT_FALSE(form->isSubmitting());
    EXPECT_FALSE(form->isCollectingLogs());
    ASSERT_TRUE(form->errorMessage());
    EXPECT_NE(form->errorMessage()->find("gone.log"), std::string::npos) << *form->errorMessage();
    EXPECT_EQ(form->selectedAttachments().size(), 1u);
    EXPECT_EQ(form->title(), "Crash");
    // No callback ran, so the form stays open with its title and file for another try.
    EXPECT_TRUE(events.empty());

    // The board's refusal of the files reads as its own text; the next submission clears the line.
    sized("gone.log", 4);
    prepareFailure = std::make_exception_ptr(FeedbackDiagnosticArchive::ValidationError::tooManyFiles(4));
    form->submit();
    // Checked before the executor runs: submit itself clears the old message.
    EXPECT_EQ(form->errorMessage(), std::nullopt);
    waitForSubmission();
    // The 4 comes from the error built above and not from the form's own limit of 3, so the text
    // is the service's.
    EXPECT_EQ(form->errorMessage(), "Attach up to 4 files.");
    EXPECT_FALSE(form->isCollectingLogs());
    EXPECT_FALSE(sent);
}

} // namespace
} // namespace pelwarn
