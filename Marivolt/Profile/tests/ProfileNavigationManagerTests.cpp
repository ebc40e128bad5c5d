// Opening the own profile through the real profile manager on the local cloud engine.
#include "Marivolt/Profile/ProfileNavigationModel.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;

// Each test gets its own cloud folder and defaults file. The members are declared in the order
// they build on each other, so destruction takes the manager first, then the outbox and the store,
// then the cloud manager, and the folder last.
class ProfileNavigationManagerTests : public ::testing::Test {
protected:
    // The order matters: a shared container left by an earlier test is dropped, the default
    // settings are pointed at this test's folder, and only then is the cloud manager built. The
    // availability check is run to its end here so that its requests don't mix with those a test
    // counts.
    ProfileNavigationManagerTests() {
        cloud::Container::resetShared();
        cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        settings.sleep = [](double) {};
        cloud::Container::setDefaultSettings(settings);
        cloudManager = std::make_unique<CloudKitManager>();
        store = std::make_shared<LiveUserProfileCloudStore>(*cloudManager);
        outbox = std::make_shared<ProfileSyncOutbox>(defaults);
        manager = std::make_unique<ProfileManager>(store, outbox, false);
        auto check =
            core::spawnOnMain([this]() -> core::Task<void> { co_await cloudManager->checkAvailability(1); });
        core::MainExecutor::shared().runUntil([&] { return check.isDone(); }, std::chrono::seconds(10));
    }
    // Work still queued runs while the manager exists. Then the manager goes, and the shared
    // container and default settings are cleared so the next test does not inherit this folder.
    ~ProfileNavigationManagerTests() override {
        core::MainExecutor::shared().runUntilIdle();
        manager.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    cloud::FaultInjector& faults() { return cloudManager->container().faults(); }
    // Counts the calls logged so far, so a test compares the number before and after a step
    // instead of expecting an absolute value.
    int requests() const { return static_cast<int>(cloudManager->container().faults().callLog().size()); }
    // Returns false when ten seconds pass without the condition holding, which lets a stuck load
    // fail the test instead of hanging it.
    bool settleUntil(const std::function<bool()>& done) {
        return core::MainExecutor::shared().runUntil(done, std::chrono::seconds(10));
    }

    fd::TemporaryDirectory folder{"profile-navigation"};
    fd::UserDefaults defaults{"com.pelwarn.Marivolt", folder.path() / "defaults.plist"};
    std::unique_ptr<CloudKitManager> cloudManager;
    std::shared_ptr<LiveUserProfileCloudStore> store;
    std::shared_ptr<ProfileSyncOutbox> outbox;
    std::unique_ptr<ProfileManager> manager;
    std::vector<std::string> opened;
};

TEST_F(ProfileNavigationManagerTests, LoadsOnceThenOpensThePublishedProfileWithoutARequest) {
    ProfileNavigationModel model(
        *manager, [this](const UserProfileRecord& p) { opened.push_back(p.userRecordName()); });
    model.open();
    // The opening state is set inside open itself, before the main executor gets to run, so the
    // second activation already meets a running load.
    EXPECT_TRUE(model.isOpening());
    model.open(); // a second quick activation
    ASSERT_TRUE(settleUntil([&] { return !model.isOpening(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"_localUser"});
    EXPECT_FALSE(model.isAlertPresented()) << model.alertMessage();

    const int before = requests();
    model.open();
    EXPECT_FALSE(model.isOpening());
    // The second opening happens within the call, with no turn of the executor, because the
    // manager now has a published profile.
    EXPECT_EQ(opened.size(), 2u);
    // A stray request would only be logged once its queued work ran, so the queue is drained
    // before the counts are compared.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(requests(), before);
}

TEST_F(ProfileNavigationManagerTests, AFailingLoadAlertsAndTryAgainOpens) {
    ProfileNavigationModel model(
        *manager, [this](const UserProfileRecord& p) { opened.push_back(p.userRecordName()); });
    // The fault is set for 50 calls of whatever kind, so a later call or retry within the same
    // load doesn't succeed by surprise.
    faults().failNext(50, cloud::Error::Code::networkFailure);
    model.open();
    ASSERT_TRUE(settleUntil([&] { return !model.isOpening(); }));
    ASSERT_TRUE(model.isAlertPresented());
    EXPECT_FALSE(model.alertMessage().empty());
    EXPECT_TRUE(opened.empty());

    // What is left of the 50 faults has to be cleared, or the new attempt would run into them as
    // well.
    faults().reset();
    model.tryAgain();
    EXPECT_FALSE(model.isAlertPresented());
    ASSERT_TRUE(settleUntil([&] { return !model.isOpening(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"_localUser"});
    EXPECT_FALSE(model.isAlertPresented());
}

} // namespace
} // namespace marivolt
