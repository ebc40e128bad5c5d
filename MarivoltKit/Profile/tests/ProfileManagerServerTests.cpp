/*
 * Runs a ProfileManager against a record server in its own process and changes the signed-in user
 * while a profile load is held midway. Records pass from the server through a CloudKitManager and
 * the live store to a HeldProfileStore, which can stop a fetch before the manager gets its result.
 * The client tool and this process use one token file, and a login by the tool reaches the manager
 * as an account change. The test runs the main executor itself, so loads and notifications advance
 * only inside its runOnMain, runUntil and runUntilIdle calls.
 */
#include "HeldProfileStore.hpp"
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <gtest/gtest.h>
#include <sstream>

using namespace marivolt;
using namespace profiletest;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
namespace fs = std::filesystem;
using State = ProfileManager::FavoritesState;

namespace {

// A profile manager in this process signed in to a record server; another user signs in with the
// client tool while a load of the first user's profile is under way.
class ProfileManagerServerTests : public ::testing::Test {
protected:
    void TearDown() override {
        // The shared container and the default settings belong to the process, so they are cleared
        // to keep later tests from using this test's server and folder.
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    foundation::Process::Result run(const fs::path& executable, std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        // The child keeps the current environment except for its home and XDG folders, which point
        // into the temporary folder so that the tools leave the real user's files alone.
        auto environment = foundation::Process::currentEnvironment();
        environment["HOME"] = (folder.path() / "home").string();
        environment["XDG_CONFIG_HOME"] = (folder.path() / "home/config").string();
        environment["XDG_DATA_HOME"] = (folder.path() / "home/data").string();
        configuration.environment = environment;
        return foundation::Process::run(configuration);
    }
    // Adds a user to the server; gives its record name and enrolment code.
    std::pair<std::string, std::string> addUser(const std::string& label) {
        auto added = run(cloudtest::ServerProcess::executable(),
                         {"--folder", (folder.path() / "server").string(), "user", "add", label});
        EXPECT_TRUE(added.termination.succeeded()) << added.error;
        std::istringstream words(added.output);
        std::string word, user, code;
        // The output is read as four words, of which the second is the record name and the fourth
        // the code. Shorter output leaves the code empty and fails the check below.
        words >> word >> user >> word >> code;
        EXPECT_FALSE(code.empty()) << added.output;
        return {user, code};
    }
    void login(const std::string& url, const std::string& code) {
        auto result = run(fs::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-cloud",
                          {"--token-file", tokenFile().string(), "login", url, code});
        ASSERT_TRUE(result.termination.succeeded()) << result.error;
    }
    // Both the client tool and the container settings use this path, which is how a login in
    // another process changes the user here.
    fs::path tokenFile() const { return folder.path() / "home/config/Marivolt/CloudToken.json"; }

    foundation::TemporaryDirectory folder{"kit-profile-server"};
};

TEST_F(ProfileManagerServerTests, ASecondUserSigningInDuringALoadResetsAndPublishesNothingOfTheFirst) {
    cloudtest::ServerProcess server(folder.path() / "server", "");
    auto [ada, adaCode] = addUser("Ada");
    auto [bob, bobCode] = addUser("Bob");
    login(server.url(), adaCode);

    cloud::ContainerSettings settings;
    settings.serverURL = server.url();
    settings.tokenFile = tokenFile();
    settings.folder = folder.path() / "client";
    // Waits requested through the settings return at once, so they add no time to the test.
    settings.sleep = [](double) {};
    cloud::Container::setDefaultSettings(settings);
    // The defaults are set first, so that the shared container made after this reset uses them.
    cloud::Container::resetShared();
    CloudKitManager cloudManager;
    runOnMain<bool>([&]() -> core::Task<bool> {
        co_await cloudManager.checkAvailability(1);
        co_return true;
    });
    auto store =
        std::make_shared<HeldProfileStore>(std::make_shared<LiveUserProfileCloudStore>(cloudManager));
    // User lookups go straight to the server; fetches are the calls this test holds later.
    store->holdsUsers = false;
    foundation::UserDefaults defaults("com.pelwarn.marivolt.tests", folder.path() / "outbox.plist");
    auto manager =
        std::make_unique<ProfileManager>(store, std::make_shared<ProfileSyncOutbox>(defaults), true);
    int resets = 0;
    manager->setOnAccountChange([&resets]() -> core::Task<void> {
        ++resets;
        co_return;
    });
    auto& main = core::MainExecutor::shared();

    // Ada's profile is made and published.
    auto first = runOnMain<bool>([&]() -> core::Task<bool> {
        co_await manager->loadProfile();
        co_return true;
    });
    ASSERT_TRUE(first.value) << CloudKitError::describe(first.error);
    ASSERT_TRUE(manager->profile());
    ASSERT_EQ(manager->profile()->userRecordName(), ada);

    // A second load fetches Ada's record and is held there while Bob signs in.
    store->holdsFetches = true;
    auto load = core::spawnOnMain([&]() -> core::Task<void> { co_await manager->loadProfile(); });
    // The wait also ends if the load finishes early, so a failure shows up in the next assertion
    // and not as a ten-second timeout.
    ASSERT_TRUE(main.runUntil([&] { return !store->heldFetches.empty() || load.isDone(); },
                              std::chrono::seconds(10)));
    ASSERT_FALSE(load.isDone());
    std::vector<std::string> published; // owners of every profile published from here on
    // There is no dropFirst here, so the first entry is Ada's profile, already published at the
    // time of subscription.
    auto subscription =
        manager->profilePublisher().sink([&](const std::optional<UserProfileRecord>& profile) {
            published.push_back(profile ? profile->userRecordName() : "none");
        });
    login(server.url(), bobCode);
    // The login ran in another process, so the test keeps the executor running until the change
    // has been noticed.
    ASSERT_TRUE(main.runUntil([&] { return resets > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(manager->favoritesState(), State::invalidated);
    EXPECT_FALSE(manager->activeIdentity());

    // Ada's record reaches the manager only after the reset, so the load has to end with
    // identityChanged instead of publishing it.
    store->releaseFetch();
    ASSERT_TRUE(main.runUntil([&] { return load.isDone(); }, std::chrono::seconds(10)));
    // Runs whatever is still queued, so that a late publication would be seen by the checks below.
    main.runUntilIdle();
    Outcome<int> outcome;
    try {
        load.result();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    auto error = outcome.errorAs<UserProfileStoreError>();
    ASSERT_TRUE(error) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(error->kind(), UserProfileStoreError::Case::identityChanged);
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(manager->profile());
    EXPECT_TRUE(manager->favorites().empty());
    EXPECT_FALSE(manager->cachedProfile());
    EXPECT_FALSE(manager->isLoading());

    // The next load is Bob's.
    store->holdsFetches = false;
    auto next = runOnMain<bool>([&]() -> core::Task<bool> {
        co_await manager->loadProfile();
        co_return true;
    });
    ASSERT_TRUE(next.value) << CloudKitError::describe(next.error);
    EXPECT_EQ(manager->activeIdentity()->userRecordName, bob);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.front(), ada);
    EXPECT_EQ(published.back(), bob);
    // Starts at 1 because entry 0 is the profile present at subscription. A list such as Ada,
    // none, Bob passes, while Ada in any later place fails.
    for (std::size_t index = 1; index < published.size(); ++index)
        EXPECT_NE(published[index], ada) << index;
    // The subscription ends before the manager goes, and work still queued then runs while the
    // store and cloud manager exist.
    subscription.cancel();
    manager.reset();
    main.runUntilIdle();
}

} // namespace
