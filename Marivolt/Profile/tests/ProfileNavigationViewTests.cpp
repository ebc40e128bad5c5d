// The sidebar's profile opener as a view in a real offscreen window: the content follows the
// opening state, a new navigation identifier or the view going away abandons a load, and a
// failure shows the alert (answered by a test presenter) whose buttons try again or cancel.
#include "Marivolt/Profile/ProfileNavigationView.hpp"

#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <deque>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using platform::foundation::UUID;

UserProfileRecord profileOf(const std::string& user) {
    return UserProfileRecord(
        cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-" + user)));
}

// Stands in for the alert on screen: it records what was asked and keeps the callback, so the
// alert stays unanswered until the test calls answer with a button. A later alert replaces the
// callback, so answer belongs to the newest one.
struct AnsweringPresenter : ui::DialogPresenter {
    void runAlert(const ui::AlertRequest& request, ui::Window*, std::function<void(long)> done) override {
        alerts.push_back(request);
        answer = std::move(done);
    }
    void runOpenPanel(const ui::OpenPanelRequest&, ui::Window*,
                      std::function<void(std::vector<std::filesystem::path>)>) override {}
    std::vector<ui::AlertRequest> alerts;
    std::function<void(long)> answer;
};

// What the content saw last, and the way to change the wrapper's navigation identifier.
struct Probe {
    bool isOpening = false;
    // Goes up each time the content closure runs, that is, with each build of the content.
    int builds = 0;
    // Replaced at each build, so a test calls the action belonging to the content built last.
    std::function<void()> open;
    std::function<void(UUID)> setNavigationID;
    std::function<void(bool)> setShown;
};

// The hosted view is out of the test's reach, so body passes setters and the latest content state
// out through the shared probe.
struct Root : declarative::View<Root> {
    std::shared_ptr<Probe> probe;
    std::function<std::shared_ptr<ProfileNavigationModel>()> makeModel;
    declarative::State<UUID> navigationID{UUID(), "navigationID"};
    declarative::State<bool> shown{true, "shown"};
    // Runs again when a state it reads changes. The state handles are copied into the setters
    // because body is const and the setters outlive the call; the lambdas are mutable since set is
    // called on their own copy.
    declarative::AnyView body() const {
        auto id = navigationID;
        auto visible = shown;
        probe->setNavigationID = [id](UUID v) mutable { id.set(v); };
        probe->setShown = [visible](bool v) mutable { visible.set(v); };
        // Leaving the wrapper out of the tree is what makes it disappear. The placeholder keeps
        // the same 120 by 40 frame, so only the view's presence changes.
        if (!*shown)
            return declarative::AnyView(declarative::Color::clear().frame(120, 40));
        auto p = probe;
        return declarative::AnyView(
            ProfileNavigationView(makeModel, *navigationID, [p](bool isOpening, std::function<void()> open) {
                p->isOpening = isOpening;
                p->open = std::move(open);
                ++p->builds;
                return declarative::AnyView(
                    declarative::Text(isOpening ? "Opening" : "Profile").frame(120, 40));
            }));
    }
};

class ProfileNavigationViewTests : public ::testing::Test {
protected:
    // The presenter is installed before any content exists, so an alert can't reach a real dialog.
    // The last settle builds the content, which fills in the probe the tests start from.
    void SetUp() override {
        ui::setDialogPresenter(presenter);
        window = ui::Window::make(platform::graphics::Rect(0, 0, 200, 80));
        Root root;
        root.probe = probe;
        // Models made here report to the fixture's counters and lists. The published profile is
        // always empty, so an activation has to go through the loader.
        root.makeModel = [this] {
            return std::make_shared<ProfileNavigationModel>(
                [this] { return load(); }, [] { return std::optional<UserProfileRecord>(); },
                [this](const UserProfileRecord& profile) { opened.push_back(profile.userRecordName()); });
        };
        window->setContentView(std::make_shared<declarative::HostingView>(root));
        window->orderFront();
        settle();
    }
    // The content is removed and the queues are run while the presenter is still installed, so a
    // view on its way out still finds it.
    void TearDown() override {
        window->setContentView(nullptr);
        settle();
        ui::setDialogPresenter(nullptr);
    }

    core::Task<UserProfileRecord> load() {
        ++requests;
        co_return co_await core::withContinuation<UserProfileRecord>(
            [this](core::Continuation<UserProfileRecord> continuation) {
                pending.push_back(std::move(continuation));
            });
    }
    // The queue must not be empty: a test settles after the activation so that the load has parked
    // its continuation here.
    core::Continuation<UserProfileRecord> next() {
        auto continuation = std::move(pending.front());
        pending.pop_front();
        return continuation;
    }
    // Qt events and main executor work can queue each other: a state change may cause a rebuild,
    // and a rebuild may start a task. A single pass could leave the second half waiting, so the
    // pair runs three times.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            core::MainExecutor::shared().runUntilIdle();
        }
    }
    static std::exception_ptr networkFailure(const char* text) {
        return std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, text));
    }

    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::shared_ptr<ui::Window> window;
    std::deque<core::Continuation<UserProfileRecord>> pending;
    int requests = 0;
    std::vector<std::string> opened;
};

TEST_F(ProfileNavigationViewTests, TheContentShowsTheLoadAndTheProfileGoesToOnOpen) {
    // Calling an empty std::function would throw, so the test stops here if the content was never
    // built.
    ASSERT_TRUE(probe->open);
    EXPECT_FALSE(probe->isOpening);
    probe->open();
    // Both activations use the action from the same build with no settle between them, so the
    // model has to ignore the second; a rebuilt view has had no chance to.
    probe->open(); // a second activation while the load runs
    settle();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(probe->isOpening) << "the content is built again in its opening state";
    next().resume(profileOf("_me"));
    settle();
    EXPECT_EQ(opened, std::vector<std::string>{"_me"});
    EXPECT_FALSE(probe->isOpening);
    // A successful load must leave the alert path untouched.
    EXPECT_TRUE(presenter->alerts.empty());
}

TEST_F(ProfileNavigationViewTests, AFailureAlertsAndItsButtonsTryAgainOrCancel) {
    probe->open();
    settle();
    next().resumeThrowing(networkFailure("No network"));
    settle();
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].messageText, "Couldn't Open Profile");
    EXPECT_EQ(presenter->alerts[0].informativeText, "Network connection is unavailable");
    // The order of the buttons carries meaning, as the answers below refer to them by position:
    // first is Try Again, second is Cancel.
    EXPECT_EQ(presenter->alerts[0].buttons, (std::vector<std::string>{"Try Again", "Cancel"}));
    EXPECT_FALSE(probe->isOpening);

    // The first alert must be gone before the second failure arrives; otherwise the alert state
    // might not change and nothing new would be presented.
    presenter->answer(ui::ModalResponse::firstButton); // Try Again
    settle();
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(probe->isOpening);
    next().resumeThrowing(networkFailure("Still none"));
    settle();
    ASSERT_EQ(presenter->alerts.size(), 2u) << "the second failure alerts again";

    presenter->answer(ui::ModalResponse::secondButton); // Cancel
    settle();
    // Still two alerts and two requests: Cancel neither presents again nor loads again.
    EXPECT_EQ(presenter->alerts.size(), 2u);
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(probe->isOpening);
    EXPECT_TRUE(opened.empty());
    // Idle again: the next activation loads anew.
    probe->open();
    // The third request shows that cancelling left no opening state behind that would block a
    // later activation.
    settle();
    EXPECT_EQ(requests, 3);
}

TEST_F(ProfileNavigationViewTests, ANewNavigationIdentifierAbandonsTheLoad) {
    probe->open();
    settle();
    ASSERT_TRUE(probe->isOpening);
    // The new identifier has to differ from the one Root began with, or the wrapper would see no
    // change to react to.
    probe->setNavigationID(UUID());
    settle();
    EXPECT_FALSE(probe->isOpening) << "the opening state falls at once";
    next().resume(profileOf("_me")); // the old request answers late
    settle();
    // The answer is a success on purpose: a profile accepted from the abandoned load would appear
    // in opened.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(presenter->alerts.empty());
}

TEST_F(ProfileNavigationViewTests, ALoadAbandonedByDisappearingShowsNoAlertWhenShownAgain) {
    probe->open();
    settle();
    probe->setShown(false);
    settle();
    // The failure arrives while the view is out of the tree. Had it been kept as alert state, the
    // alert would come up once the view returns.
    next().resumeThrowing(networkFailure("late"));
    settle();
    // Bringing the view back is the step that could reveal a leftover alert or opening state, so
    // the checks come after it.
    probe->setShown(true);
    settle();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_FALSE(probe->isOpening);
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace marivolt
