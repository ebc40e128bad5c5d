/*
 * A DaemonManager is taken through registration, approval, connection and removal against a job
 * registry and an on-demand launcher that live under a temporary root. The manager does its work
 * on the main executor, so the tests have to pump that executor, through wait or settle, before a
 * status means anything. Approval is given by writing to the registry the manager also uses, and
 * the manager notices it at its next status update or reinstall. The last test needs none of this
 * and checks only the text of the install error.
 */
#include "MarivoltKit/Daemon/DaemonManager.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <fstream>

using namespace platform;
using marivolt::DaemonManager;
using marivolt::DaemonStatus;
namespace fs = std::filesystem;

namespace {

// A bundle whose launch daemon is the route-serving stand-in, registered in a registry under a
// temporary system root, launched on demand when a client connects.
class DaemonManagerTest : public ::testing::Test {
protected:
    // Must come before the override, which in turn must come before the registry: defaultFolder()
    // is asked while the override is active, so the registry lands in this folder.
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    fs::path bundle = temporary.path() / "Marivolt.app";
    std::shared_ptr<services::JobRegistry> registry =
        std::make_shared<services::JobRegistry>(services::JobRegistry::defaultFolder());
    services::OnDemandLauncher launcher{registry};

    // Installed before a test makes its manager, so the launcher is in place when the manager's
    // first ping needs a daemon started.
    void SetUp() override { launcher.install(); }

    void installDaemonPlist(const char* mode = "normal") {
        fs::create_directories(bundle / "Contents/Library/LaunchDaemons");
        fs::create_directories(bundle / "Contents/Library/LaunchServices");
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/daemon_route_server",
                      bundle / "Contents/Library/LaunchServices/MarivoltDaemon",
                      fs::copy_options::overwrite_existing);
        // One identifier serves as label, as Mach service and as the service argument of the
        // helper, so what the launcher starts listens under the name the manager connects to. The
        // mode follows as the last argument.
        foundation::PropertyList::Dictionary plist{
            {"Label", DaemonManager::defaultIdentifier},
            {"BundleProgram", "Contents/Library/LaunchServices/MarivoltDaemon"},
            {"ProgramArguments",
             foundation::PropertyList::Array{"MarivoltDaemon", DaemonManager::defaultIdentifier, mode}},
            {"MachServices", foundation::PropertyList::Dictionary{{DaemonManager::defaultIdentifier, true}}}};
        // The stream is a temporary, closed at the end of this statement, so the plist is complete
        // on disk before a manager can look for it.
        std::ofstream(bundle / "Contents/Library/LaunchDaemons/com.pelwarn.MarivoltDaemon.plist")
            << foundation::writePropertyList(plist, foundation::PropertyListFormat::XML).view();
    }

    std::shared_ptr<DaemonManager> makeManager() {
        DaemonManager::Options options;
        options.bundle = bundle;
        options.registry = registry;
        return DaemonManager::create(options);
    }

    // Runs main-executor work until `status` leaves loading and any reinstall is over.
    template <class T> T wait(core::Task<T> task) {
        // For a task that throws, result() rethrows into the test. A time-out is only an EXPECT
        // failure and does not stop the function by itself.
        auto handle = core::spawn(core::MainExecutor::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(std::chrono::seconds(15)));
        return handle.result();
    }
    // Brings the manager to rest. The loop sleeps 2 ms at most 1500 times, about 3 seconds in all,
    // and pumps the executor each round because the status cannot change without it.
    void settle(const std::shared_ptr<DaemonManager>& manager) {
        for (int i = 0; i < 1500 && manager->status() == DaemonStatus::loading; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto task = manager->reinstall(); // joins a running reinstall, or starts a harmless one
        // result() is left uncalled on purpose of the callers: a reinstall that fails, as it does
        // when no daemon is found, does not throw out of settle.
        task.wait(std::chrono::seconds(15));
    }
};

TEST_F(DaemonManagerTest, ApprovalTurnsARegistrationIntoAConnectedDaemon) {
    installDaemonPlist();
    auto manager = makeManager();
    EXPECT_EQ(manager->service().propertyListPath().filename(), "com.pelwarn.MarivoltDaemon.plist");
    EXPECT_EQ(DaemonManager::shared(), manager);
    // Nothing has pumped the main executor since the manager was created, so its first status
    // check has not run yet.
    EXPECT_EQ(manager->status(), DaemonStatus::loading);
    settle(manager);
    // Not registered at first: the manager registered it, and the user has to approve.
    EXPECT_EQ(manager->status(), DaemonStatus::requiresApproval);
    // An unapproved job is not launched, so there must be no process under this name before the
    // approval below.
    EXPECT_FALSE(launcher.runningPid(DaemonManager::defaultIdentifier));

    registry->setApproved(DaemonManager::defaultIdentifier, true);
    // Writing the approval does not move the status by itself; this update reads it, pings the
    // daemon and thereby gets it launched.
    wait(manager->updateStatus());
    EXPECT_EQ(manager->status(), DaemonStatus::connected);
    EXPECT_TRUE(launcher.runningPid(DaemonManager::defaultIdentifier)); // launched on demand by the ping
    EXPECT_TRUE(wait(manager->fixLegacyFilePermissions()));
    EXPECT_FALSE(wait(manager->killIdleassetsd())); // a false reply is a result

    wait(manager->uninstall());
    EXPECT_EQ(manager->status(), DaemonStatus::notRegistered);
}

TEST_F(DaemonManagerTest, ADaemonThatCannotBeFoundFailsTheReinstall) {
    // No plist was installed, so the bundle holds nothing to register and the status can only
    // settle on notFound.
    auto manager = makeManager();
    settle(manager);
    EXPECT_EQ(manager->status(), DaemonStatus::notFound);
    auto task = manager->reinstall();
    ASSERT_TRUE(task.wait(std::chrono::seconds(15)));
    try {
        // The reinstall's failure is kept in the task until result() is called; the wait above
        // succeeds for a failed task too.
        task.result();
        FAIL() << "expected installFailed";
    } catch (const marivolt::DaemonInstallError& error) {
        EXPECT_EQ(error.status(), DaemonStatus::notFound);
        // The registration error gives the description its second line; without one the text ends
        // after the status.
        ASSERT_TRUE(error.registrationError().has_value());
        EXPECT_TRUE(error.localizedDescription().starts_with(
            "Daemon installation failed. Final status: notFound\nRegistration error: "));
    }
}

TEST_F(DaemonManagerTest, ConcurrentReinstallsShareOneTask) {
    installDaemonPlist();
    // Approval is recorded before anything is registered, so the manager's own registration goes
    // straight through to connected.
    registry->setApproved(DaemonManager::defaultIdentifier, true);
    auto manager = makeManager();
    settle(manager);
    EXPECT_EQ(manager->status(), DaemonStatus::connected);
    // Both calls are made before the executor runs again, so the second finds the first still
    // pending and joins it. Waiting on second therefore also completes first, while a call made
    // after that starts a new task.
    auto first = manager->reinstall();
    auto second = manager->reinstall();
    EXPECT_FALSE(first.isDone());
    ASSERT_TRUE(second.wait(std::chrono::seconds(15)));
    EXPECT_TRUE(first.isDone()); // the same task
    auto third = manager->reinstall();
    EXPECT_FALSE(third.isDone());
    ASSERT_TRUE(third.wait(std::chrono::seconds(15)));
    EXPECT_NO_THROW(third.result());
}

TEST_F(DaemonManagerTest, EnabledButRefusingDaemonIsInsecure) {
    installDaemonPlist();
    // Registered and approved ahead of the manager, so the job is enabled from the start and the
    // refused connection is the only thing wrong.
    services::AppService::daemon("com.pelwarn.MarivoltDaemon.plist", bundle, registry).registerService();
    registry->setApproved(DaemonManager::defaultIdentifier, true);
    DaemonManager::Options options;
    options.bundle = bundle;
    options.registry = registry;
    // The client requires another bundle: the daemon, run from ours, is refused.
    options.client.bundle = temporary.path() / "Other.app";
    auto manager = DaemonManager::create(options);
    core::MainExecutor::shared().runUntilIdle();
    // The same polling as in settle, but without its reinstall, so that the status checked next is
    // the one the manager reached by itself.
    for (int i = 0; i < 1500 && manager->status() == DaemonStatus::loading; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(manager->status(), DaemonStatus::insecure);
    // start() reinstalls; it ends insecure again and fails.
    auto task = manager->reinstall();
    ASSERT_TRUE(task.wait(std::chrono::seconds(15)));
    EXPECT_THROW(task.result(), marivolt::DaemonInstallError);
}

} // namespace

// The install error is one of the system's localised errors: its description comes from the kit's
// strings table in the language of the locale; what() stays English.
TEST(DaemonInstallErrorTest, DescriptionFollowsTheLocale) {
    // ICU's default locale belongs to the whole process; it is saved here and put back at the end
    // so that later tests see the one they started with.
    const icu::Locale previous = icu::Locale::getDefault();
    // ICU functions do nothing when handed a status that already holds a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const marivolt::DaemonInstallError withRegistration(DaemonStatus::notFound, "Kein Zugriff");
    const marivolt::DaemonInstallError alone(DaemonStatus::insecure, std::nullopt);
    const pelwarn::LocalizedError& asLocalized = withRegistration;

    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // The errors were built before the locale changed, so German text here shows that the lookup
    // happens at the call and not in the constructor.
    EXPECT_EQ(asLocalized.localizedDescription(),
              "Die Installation des Daemons ist fehlgeschlagen. Endgültiger Status: notFound\n"
              "Fehler bei der Registrierung: Kein Zugriff");
    EXPECT_EQ(alone.localizedDescription(),
              "Die Installation des Daemons ist fehlgeschlagen. Endgültiger Status: insecure");
    // German is still the default at this point. Only the kit's own words are translated; the
    // registration reason is passed through as given, in what() too.
    EXPECT_EQ(std::string(withRegistration.what()),
              "Daemon installation failed. Final status: notFound\nRegistration error: Kein Zugriff");

    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(alone.localizedDescription(), "Daemon installation failed. Final status: insecure");
    icu::Locale::setDefault(previous, status);
}
