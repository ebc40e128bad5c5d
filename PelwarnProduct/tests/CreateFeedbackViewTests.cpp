// The create-feedback form as a user meets it, in an offscreen window: its pictures (a feature
// request, a bug report with three files and the limit note, a submission collecting logs, an
// error line) and its keys (Escape cancels, Return submits only when the form can be sent).

#include "PelwarnProduct/Views/CreateFeedbackView.hpp"

#include "OnboardingSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/TextEditor.hpp"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace pelwarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ChoosingPresenter final : public platform::ui::DialogPresenter {
public:
    std::vector<fs::path> chosen;
    int panels = 0;
    void runAlert(const platform::ui::AlertRequest&, platform::ui::Window*,
                  std::function<void(long)> done) override {
        done(1000);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest&, platform::ui::Window*,
                      std::function<void(std::vector<fs::path>)> done) override {
        ++panels;
        done(chosen);
    }
};

platform::ui::Event key(std::uint16_t code) {
    platform::ui::Event e;
    e.type = platform::ui::Event::Type::keyDown;
    e.keyCode = code;
    return e;
}

class CreateFeedbackViewTest : public ::testing::Test {
protected:
    CreateFeedbackViewTest() { platform::ui::setDialogPresenter(presenter); }
    ~CreateFeedbackViewTest() override { platform::ui::setDialogPresenter(nullptr); }

    std::unique_ptr<test::MountedOnboarding> mount() {
        CreateFeedbackForm::Services services;
        services.prepareAttachments = [this](std::vector<FeedbackUploadAttachment> files,
                                             std::optional<FeedbackCrashReports>)
            -> platform::core::Task<std::vector<FeedbackUploadAttachment>> {
            // Held until the test lets it go: the form stays in its collecting state meanwhile.
            auto hold = [this](platform::core::Continuation<void> c) { gate = std::move(c); };
            co_await platform::core::withContinuation<void>(hold);
            if (failPreparation)
                throw std::runtime_error("The network connection was lost.");
            co_return files;
        };
        services.createFeedback =
            [this](std::string title, std::string, std::optional<std::string>, std::optional<std::string>,
                   std::optional<FeedbackCategory>,
                   std::vector<FeedbackUploadAttachment>) -> platform::core::Task<void> {
            if (failSending)
                throw std::runtime_error("The network connection was lost.");
            sentTitles.push_back(title);
            co_return;
        };
        form = std::make_shared<CreateFeedbackForm>([this] { events.push_back("dismiss"); },
                                                    [this] { events.push_back("created"); }, services);
        CreateFeedbackView view([form = form] { return form; });
        return std::make_unique<test::MountedOnboarding>(platform::declarative::AnyView(view),
                                                         platform::declarative::Size{480, 620});
    }
    fs::path file(const std::string& name, std::int64_t size) {
        const auto path = folder.path() / name;
        std::ofstream(path) << "";
        fs::resize_file(path, static_cast<std::uintmax_t>(size));
        return path;
    }
    // The form's picture, a part of it compared with its golden picture (pixels at 2 per point).
    void check(test::MountedOnboarding& mounted, const std::string& name, platform::graphics::Rect part) {
        mounted.hosting->updateNow();
        const auto image = mounted.picture();
        EXPECT_EQ(image.width(), 960);
        test::expectMatchesGolden(image.cropped(part), "create-feedback-" + name);
        // MARIVOLT_TEST_PICTURES=<folder> keeps the whole pictures to look at.
        const char* keep = std::getenv("MARIVOLT_TEST_PICTURES");
        if (!keep)
            return;
        const auto png = platform::graphics::encodePNG(image);
        std::ofstream(fs::path(keep) / ("create-feedback-" + name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    platform::foundation::TemporaryDirectory folder{"create-feedback-view"};
    std::shared_ptr<ChoosingPresenter> presenter = std::make_shared<ChoosingPresenter>();
    std::shared_ptr<CreateFeedbackForm> form;
    std::vector<std::string> events;
    std::vector<std::string> sentTitles;
    bool failPreparation = false;
    bool failSending = false;
    std::optional<platform::core::Continuation<void>> gate;
};

TEST_F(CreateFeedbackViewTest, EscapeCancelsAndReturnSubmitsOnlyASendableForm) {
    auto mounted = mount();
    mounted->hosting->keyDown(key(platform::ui::KeyCode::returnKey));
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(sentTitles.empty()) << "no title: Return does nothing";
    form->setTitle("Dark mode");
    mounted->hosting->updateNow();
    mounted->hosting->keyDown(key(platform::ui::KeyCode::returnKey));
    platform::core::MainExecutor::shared().runUntil([this] { return !events.empty(); }, 5s);
    EXPECT_EQ(sentTitles, std::vector<std::string>{"Dark mode"});
    EXPECT_EQ(events, (std::vector<std::string>{"created", "dismiss"}));
    events.clear();
    mounted->hosting->keyDown(key(platform::ui::KeyCode::escape));
    EXPECT_EQ(events, std::vector<std::string>{"dismiss"});
}

TEST_F(CreateFeedbackViewTest, TypingIntoTheDescriptionKeepsTheFirst1000Characters) {
    auto mounted = mount();
    auto* editor = test::findViewOfType<platform::ui::TextEditor>(*mounted->hosting);
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(editor->frame().size.height, 100);
    auto* edit = static_cast<QPlainTextEdit*>(editor->widget());
    edit->insertPlainText(QString(1500, QChar('w')));
    mounted->hosting->updateNow();
    EXPECT_EQ(form->descriptionText(), std::string(1000, 'w'));
    EXPECT_EQ(editor->stringValue(), std::string(1000, 'w'));
    // A line break is text like any other.
    form->setDescriptionText("first\nsecond");
    mounted->hosting->updateNow();
    EXPECT_EQ(editor->stringValue(), "first\nsecond");
}

TEST_F(CreateFeedbackViewTest, TheAddButtonOpensThePanelUntilThreeFilesAreAttached) {
    auto mounted = mount();
    form->setFeedbackType(FeedbackCategory::bug);
    mounted->hosting->updateNow();
    const platform::declarative::Point add{430, 392}; // the Add button at the right of "Attach Files"
    presenter->chosen = {file("one.txt", 1), file("two.txt", 1)};
    mounted->click(add);
    EXPECT_EQ(presenter->panels, 1);
    EXPECT_EQ(form->selectedAttachments().size(), 2u);
    presenter->chosen = {file("three.txt", 1)};
    mounted->click(add);
    EXPECT_EQ(presenter->panels, 2);
    ASSERT_EQ(form->selectedAttachments().size(), 3u);
    presenter->chosen = {file("four.txt", 1)};
    if (mounted->hosting->hitTest(add)) // a disabled button takes no hits: what lies behind it may
        mounted->click(add);
    EXPECT_EQ(presenter->panels, 2) << "three files: Add is disabled";
}

TEST_F(CreateFeedbackViewTest, TheFormsStatesDrawAsAUserSeesThem) {
    auto mounted = mount();
    // A feature request: the header, the type menu and the title with its placeholder.
    check(*mounted, "feature", {0, 160, 960, 200});

    // A bug report with three files: the rows, the automatic row, no Add any more.
    form->setFeedbackType(FeedbackCategory::bug);
    form->setTitle("Crash on wake");
    presenter->chosen = {file("screenshot.png", 1200000), file("console.log", 5300), file("notes.txt", 900)};
    form->chooseFiles();
    EXPECT_EQ(form->selectedAttachments().size(), 3u);
    check(*mounted, "bug-files", {40, 830, 900, 110});

    // Submitting: the inputs disabled, "Collecting logs..." while the diagnostics are prepared.
    form->submit();
    platform::core::MainExecutor::shared().runUntil([this] { return gate.has_value(); }, 5s);
    ASSERT_TRUE(gate);
    EXPECT_TRUE(form->isCollectingLogs());
    check(*mounted, "collecting", {480, 1130, 480, 90});
    failPreparation = true;
    gate->resume();
    platform::core::MainExecutor::shared().runUntil([this] { return !form->isSubmitting(); }, 5s);
    EXPECT_EQ(form->errorMessage(), "The network connection was lost.");

    // A feature request that could not be sent: the error line in red under the inputs.
    form->setFeedbackType(FeedbackCategory::feature);
    failSending = true;
    form->submit();
    platform::core::MainExecutor::shared().runUntil([this] { return !form->isSubmitting(); }, 5s);
    EXPECT_EQ(form->errorMessage(), "The network connection was lost.");
    check(*mounted, "error", {0, 750, 960, 60});
}

} // namespace
} // namespace pelwarn
