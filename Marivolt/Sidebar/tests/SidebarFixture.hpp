/*
 * Hosts sidebar views in a window and drives them as a user would, with the models behind them in
 * the test's hands. The constructor joins the models to one defaults file, show() puts a view into
 * a new window, and the row helpers read the resulting view tree through its accessibility
 * elements. Input goes in as window events, and settle() then lets events, main-executor work and
 * view updates take effect. Call show() or showMenu() before looking up, clicking or hovering,
 * since those use the window and the hosting view without a null check.
 */
#pragma once

// A sidebar menu in a real offscreen window over a real router, an updater of the test's own,
// a profile manager whose store answers when the test says so, a notice model over a fake
// account, and the points key of a defaults file of the test's own. Rows are found by their
// accessibility identifiers and clicked with window events at their centres.

#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Sidebar/SidebarMenu.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "PelwarnProduct/Updater/Updater.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/reactive/Subjects.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <deque>

namespace marivolt::testing {

// A store whose user lookup waits until the test resumes it; nothing else is asked of it.
class PendingProfileStore : public UserProfileCloudStore {
public:
    bool canWriteUserProfile() const override { return true; }
    // Counts every lookup, also those answered at once. Without a known user the coroutine
    // suspends here, and its continuation waits in pending until answer() resumes it.
    platform::core::Task<platform::cloud::RecordID> fetchUserRecordID() override {
        ++lookups;
        if (knownUser)
            co_return platform::cloud::RecordID(*knownUser);
        co_return co_await platform::core::withContinuation<platform::cloud::RecordID>(
            [this](platform::core::Continuation<platform::cloud::RecordID> c) {
                pending.push_back(std::move(c));
            });
    }
    // The user's own profile record, created by that user.
    static RecordPtr profileOf(const std::string& userRecordName) {
        // The record name is "profile-" and the user's name, so "_me" gives "profile-_me". The
        // creator is set as well, which marks the record as made by that same user.
        auto record = platform::cloud::Record::make(UserProfileRecord::recordType,
                                                    platform::cloud::RecordID("profile-" + userRecordName));
        platform::cloud::Record::SystemFields fields;
        fields.creatorUserRecordID = platform::cloud::RecordID(userRecordName);
        record->setSystemFields(fields);
        return record;
    }
    platform::core::Task<RecordPtr> fetchProfileRecord(std::string recordName) override {
        // Turns the name back into the user by cutting off the eight characters of "profile-". The
        // name must have that prefix; one shorter than it would make substr throw.
        co_return profileOf(recordName.substr(std::string("profile-").size()));
    }
    platform::core::Task<RecordPtr> createProfile(std::string userRecordName, RecordPtr,
                                                  EnsureCurrent) override {
        // The given record and the check are left unused: the answer is a fresh profile of the
        // user.
        co_return profileOf(userRecordName);
    }
    platform::core::Task<RecordPtr> fetchOrCreateProfile(std::string userRecordName,
                                                         RecordPtr seed) override {
        co_return co_await createProfile(std::move(userRecordName), std::move(seed), {});
    }
    platform::core::Task<RecordPtr> saveProfileRecord(RecordPtr record) override { co_return record; }

    // Answers the waiting lookups, and every later one at once, with the user.
    void answer(const std::string& user) {
        // The user is set and the queue moved aside before anything resumes. A resumed coroutine
        // may ask again straight away; it then gets its answer at once and does not change the
        // list being walked.
        knownUser = user;
        auto waiting = std::move(pending);
        // A moved-from deque has no guaranteed content, so it is emptied explicitly.
        pending.clear();
        for (auto& c : waiting)
            c.resume(platform::cloud::RecordID(user));
    }

    int lookups = 0;
    std::optional<std::string> knownUser;
    std::deque<platform::core::Continuation<platform::cloud::RecordID>> pending;
};

// One accessibility element of the view tree. The view pointer does not own its view, so look a
// row up again after show() or settle() instead of keeping it.
struct Row {
    std::string identifier;
    unsigned traits = 0;
    const platform::ui::View* view = nullptr;
};

class SidebarTest : public ::testing::Test {
protected:
    SidebarTest() {
        pelwarn::Updater::Environment environment;
        // The updater gets the address of defaults. That member is declared earlier, so it is
        // destroyed after the fixture's own reference to the updater.
        environment.defaults = &defaults;
        updater = std::make_shared<pelwarn::Updater>(std::move(environment));
        outbox = std::make_shared<ProfileSyncOutbox>(defaults);
        profileManager = std::make_shared<ProfileManager>(store, outbox, false);
        // The initial check is left empty and the last two slots are null: tests with this fixture
        // set the status before start() and do not control the notice's waiting time.
        ICloudNotice::Source source{{},
                                    [this] { return account->value(); },
                                    [this] { return account->eraseToAnyPublisher(); },
                                    PreferenceKey<std::optional<std::int64_t>>(
                                        ICloudNotice::acknowledgedStatusKey, std::nullopt, defaults),
                                    nullptr,
                                    nullptr};
        notice = std::make_shared<ICloudNotice>(std::move(source));
    }
    ~SidebarTest() override {
        // Takes the content out of the window and settles while the models still exist, so that
        // queued work does not meet destroyed members. A test that showed nothing has no window.
        if (window)
            window->setContentView(nullptr);
        settle();
    }

    // Every call replaces the window and the hosting view, so views found earlier must not be used
    // afterwards.
    void show(platform::declarative::AnyView root, platform::graphics::Size size = {180, 640}) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, size.width, size.height));
        hosting = std::make_shared<platform::declarative::HostingView>(std::move(root));
        window->setContentView(hosting);
        window->orderFront();
        settle();
    }
    void showMenu() {
        show(platform::declarative::AnyView(SidebarMenu(router, updater, profileManager, notice, pointsKey)));
    }
    void settle() {
        // Repeats because one stage can feed another: executor work changes a model, the view
        // update follows it, and that may queue new work. The number of rounds is fixed, so a long
        // chain of tasks can need several calls.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            platform::core::MainExecutor::shared().runUntilIdle();
            if (hosting)
                hosting->updateNow();
        }
    }

    std::vector<Row> rows() const {
        std::vector<Row> out;
        collect(*hosting, out);
        return out;
    }
    // The identifiers of the rows drawn selected.
    std::vector<std::string> selected() const {
        std::vector<std::string> out;
        for (const auto& row : rows())
            if (row.identifier.rfind("sidebar-", 0) == 0 &&
                (row.traits & platform::ui::accessibility::selected))
                out.push_back(row.identifier);
        return out;
    }
    std::vector<std::string> identifiers() const {
        std::vector<std::string> out;
        for (const auto& row : rows())
            if (!row.identifier.empty())
                out.push_back(row.identifier);
        return out;
    }
    // Returns the first match in tree order, a parent before its children, or null when there is
    // none.
    const platform::ui::View* find(const std::string& identifier) const {
        for (const auto& row : rows())
            if (row.identifier == identifier)
                return row.view;
        return nullptr;
    }
    platform::graphics::Rect frameOf(const std::string& identifier) const {
        auto* view = find(identifier);
        // EXPECT_TRUE notes the failure without stopping, so a missing row yields a default
        // rectangle instead of a null dereference.
        EXPECT_TRUE(view) << identifier;
        return view ? view->superview()->convertRectToWindow(view->frame()) : platform::graphics::Rect();
    }
    void send(platform::ui::Event::Type type, platform::graphics::Point at) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = at;
        e.clickCount = 1;
        window->sendEvent(e);
    }
    void click(const std::string& identifier) {
        // Measured once, so press and release hit the same point even if the press changes the
        // layout.
        const auto r = frameOf(identifier);
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp})
            send(type, {r.midX(), r.midY()});
        settle();
    }
    void hover(platform::graphics::Point at) {
        send(platform::ui::Event::Type::mouseMoved, at);
        settle();
    }

    // Members are initialised in the order declared: defaults needs the folder's path and
    // pointsKey needs defaults. Destruction runs backwards, so the folder goes last. Keep this
    // order.
    platform::foundation::TemporaryDirectory folder{"sidebar-tests"};
    platform::foundation::UserDefaults defaults{"com.pelwarn.Marivolt", folder.path() / "defaults.plist"};
    PreferenceKey<std::int64_t> pointsKey{"profilePoints", 0, defaults};
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    std::shared_ptr<pelwarn::Updater> updater;
    std::shared_ptr<PendingProfileStore> store = std::make_shared<PendingProfileStore>();
    std::shared_ptr<ProfileSyncOutbox> outbox;
    std::shared_ptr<ProfileManager> profileManager;
    std::shared_ptr<platform::reactive::CurrentValueSubject<platform::cloud::AccountStatus>> account =
        std::make_shared<platform::reactive::CurrentValueSubject<platform::cloud::AccountStatus>>(
            platform::cloud::AccountStatus::available);
    std::shared_ptr<ICloudNotice> notice;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::declarative::HostingView> hosting;

private:
    // Views without an accessibility element give no row, but their children are still visited.
    static void collect(const platform::ui::View& view, std::vector<Row>& out) {
        if (auto* element = platform::ui::accessibilityElement(view))
            out.push_back({element->identifier, element->traits, &view});
        for (const auto& child : view.subviews())
            collect(*child, out);
    }
};

} // namespace marivolt::testing
