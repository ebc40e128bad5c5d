// The legacy folder's permission check against real files under the test's system root, and the
// repair through the built daemon (started on demand by a client in a test bundle) and through a
// route server of the test's own for the failing answers.
#include "AerialManagerTestSupport.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "MarivoltXPC/LegacyFilePermissions.hpp"
#include "MarivoltXPC/Routes.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/services/AppService.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace marivolt;
using namespace marivolt::aerial_testing;
namespace fs = std::filesystem;

namespace {

// The effective ids are read here and in groupName because files a process creates belong to its
// effective user, so the tree built by the tests carries the owner these names require.
std::string userName() {
    return ::getpwuid(::geteuid())->pw_name;
}
std::string groupName() {
    return ::getgrgid(::getegid())->gr_name;
}

// Sets an environment variable for the lifetime of the object. Objects for the same name may nest:
// the inner one remembers the outer one's value and puts it back when it ends.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv, since the pointer from getenv may
        // not survive the change.
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // An optional keeps "was not set" apart from "was set to an empty string": the first is
        // unset again, the second is restored as empty.
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name has to outlive the object. The uses here pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

// Members are built in the order they are declared, so both variables are set before the manager
// is made and are restored only after it is destroyed. Keep them above the manager.
class AerialLegacyPermissionsTest : public AerialManagerFixture {
protected:
    // This test's user stands in for "root" and its group for "admin".
    ScopedVariable owner{"MARIVOLT_LEGACY_AERIAL_OWNER", userName()};
    ScopedVariable group{"MARIVOLT_LEGACY_AERIAL_GROUP", groupName()};
    std::unique_ptr<AerialManager> manager = makeManager(AerialSystemMode::legacy);

    fs::path row(std::string_view otherSystemPath) const {
        return platform::foundation::Paths::systemPath(otherSystemPath);
    }
    fs::path service() const { return row("/Library/Application Support/com.apple.idleassetsd"); }
    fs::path customer() const { return service() / "Customer"; }
    fs::path snapshots() const { return service() / "snapshots"; }
    fs::path videos() const { return customer() / "4KSDR240FPS"; }
    fs::path entries() const { return customer() / "entries.json"; }

    // The whole tree with the modes the staging needs.
    void makeTree() {
        // Parents come before children. The modes are set in a separate call because
        // create_directories makes folders under the process umask: with 022 a new folder would
        // get 755, not 777.
        for (const auto& folder : {service(), customer(), snapshots(), videos()}) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms(0777));
        }
        // The unnamed stream closes at the end of this statement, so the file exists before its
        // mode is changed. Under umask 022 it would start as 644.
        std::ofstream(entries()) << "{}";
        fs::permissions(entries(), fs::perms(0666));
    }
};

TEST_F(AerialLegacyPermissionsTest, TheRequiredModesOwnerAndGroupPass) {
    // Nothing there at all: every row is skipped.
    EXPECT_TRUE(manager->hasLegacyWritePermissions());
    makeTree();
    EXPECT_TRUE(manager->hasLegacyWritePermissions());
    // Set-id and sticky bits are not part of the test.
    fs::permissions(snapshots(), fs::perms(01777));
    // 01777 differs from 0777 only in the sticky bit. A comparison of the whole mode would fail
    // here; one of the lower nine bits still sees 777.
    EXPECT_TRUE(manager->hasLegacyWritePermissions());
    // Rows that do not exist pass.
    fs::remove(entries());
    // fs::remove deletes a folder only when it is empty, which holds because makeTree puts nothing
    // into the videos folder.
    fs::remove(videos());
    EXPECT_TRUE(manager->hasLegacyWritePermissions());
    // The log has not been cleared since the test began, so this covers all four checks above.
    EXPECT_FALSE(logs.has("Legacy path not world-writable"));
}

TEST_F(AerialLegacyPermissionsTest, EachWrongRowFailsWithItsMessage) {
    // Each case starts from a correct tree and spoils one row, so the logged path and message can
    // only come from that row.
    struct Case {
        std::string name;
        std::function<void()> spoil;
        // Joined onto service() in the loop, so "Customer" stands for the Customer folder directly
        // inside it.
        std::string failingPath; // relative to the service folder's parent
        std::string message;
    };
    const std::vector<Case> cases{
        {"folder 775", [&] { fs::permissions(customer(), fs::perms(0775)); }, "Customer",
         "Legacy directory permissions incorrect: {path} - expected 777, got 775"},
        {"file 644", [&] { fs::permissions(entries(), fs::perms(0644)); }, "Customer/entries.json",
         "Legacy file permissions incorrect: {path} - expected 666, got 644"},
        {"link at a row",
         [&] {
             // The link's target has mode 666 and belongs to this user, so being a link is the
             // only thing wrong with the row.
             const fs::path elsewhere = temporary.path() / "elsewhere.json";
             std::ofstream(elsewhere) << "{}";
             fs::permissions(elsewhere, fs::perms(0666));
             fs::remove(entries());
             fs::create_symlink(elsewhere, entries());
         },
         "Customer/entries.json", "Legacy path is a symbolic link: {path}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilding the tree undoes the previous case. Without it the 775 folder of the first
        // case would still fail in the second and hide the file's message.
        fs::remove_all(service());
        makeTree();
        c.spoil();
        logs.clear();
        EXPECT_FALSE(manager->hasLegacyWritePermissions());
        const std::string path = (service() / c.failingPath).string();
        std::string message = c.message;
        // The placeholder is six characters long and occurs once in each message; the full path is
        // known only at run time because it lies under the test's root.
        message.replace(message.find("{path}"), 6, path);
        EXPECT_TRUE(logs.has(message)) << message;
        // A failure is logged twice: once with its particular reason and once with this general
        // line, which names the same path.
        EXPECT_TRUE(logs.has("Legacy path not world-writable: " + path));
    }
}

TEST_F(AerialLegacyPermissionsTest, AnotherOwnerFailsAndTheFirstFailureEndsTheCheck) {
    makeTree();
    // Rows 2 and 3 both wrong: only the first is examined and logged.
    fs::permissions(customer(), fs::perms(0755));
    fs::permissions(snapshots(), fs::perms(0700));
    EXPECT_FALSE(manager->hasLegacyWritePermissions());
    EXPECT_EQ(logs.containing("Legacy path not world-writable").size(), 1u);
    EXPECT_TRUE(logs.has("Legacy path not world-writable: " + customer().string()));
    EXPECT_FALSE(logs.has(snapshots().string()));

    // With the modes right but another owner required, the user's own folder fails on its owner.
    fs::permissions(customer(), fs::perms(0777));
    fs::permissions(snapshots(), fs::perms(0777));
    // This picks a name that differs from the user even when the tests run as "nobody". It
    // overrides the fixture's variable for an existing manager, so the check has to read the
    // variable when it runs, not when the manager is made.
    ScopedVariable other{"MARIVOLT_LEGACY_AERIAL_OWNER", userName() == "nobody" ? "root" : "nobody"};
    logs.clear();
    EXPECT_FALSE(manager->hasLegacyWritePermissions());
    // All rows now have the wrong owner, yet the service folder is named because it is examined
    // first. The message gives the owner and group found, not the ones required.
    EXPECT_TRUE(logs.has("Legacy path ownership check failed: " + service().string() +
                         " - owner: " + userName() + ", group: " + groupName()));
}

TEST_F(AerialLegacyPermissionsTest, WithoutADaemonClientTheRepairFailsAtOnce) {
    // The fixture's own environment is used unchanged, without the client that the next test puts
    // in. The error surfaces when the result is read. An exception of another type would leave the
    // test body, and GoogleTest reports that as a failure.
    auto handle = runOnClock(manager->fixLegacyPermissionsViaDaemon());
    try {
        (void)handle.result();
        ADD_FAILURE() << "the repair did not fail";
    } catch (const AerialError& error) {
        EXPECT_EQ(error.kind(), AerialError::Case::daemonUnavailable);
        EXPECT_EQ(error.localizedDescription(), "Daemon not available for privileged operations");
    }
}

TEST_F(AerialLegacyPermissionsTest, ADaemonAnsweringFalseIsReturnedAsFalse) {
    // A route server of the test's own on the privileged scope, answering false; the client
    // accepts it because it runs this test's own executable.
    const std::string service = "com.test.aerial-legacy-" + std::to_string(::getpid());
    platform::ipc::RouteServer server(service, platform::ipc::ServiceScope::privileged,
                                      platform::ipc::PeerRequirement::sameUser());
    server.registerRoute<platform::ipc::NoMessage, bool>(
        Routes::fixLegacyFilePermissions(), [](const platform::ipc::NoMessage&) { return false; });
    server.start();
    DaemonClient::Options options;
    // The link /proc/self/exe leads to the running test program; its folder is given as the
    // client's bundle.
    options.bundle = fs::read_symlink("/proc/self/exe").parent_path();
    auto client = DaemonClient::create(service, options);
    // A local copy is changed, and a second manager is built from it, so the fixture's manager
    // stays without a client.
    auto environment = this->environment();
    environment.daemonClient = [client] { return client; };
    AerialManager withDaemon(AerialSystemMode::legacy, environment);
    auto handle = runOnClock(withDaemon.fixLegacyPermissionsViaDaemon());
    // A refusal by the daemon comes back as a plain false, while a missing client is thrown as an
    // error in the test before.
    EXPECT_FALSE(handle.result());
    server.stop();
}

TEST_F(AerialLegacyPermissionsTest, TheBuiltDaemonRepairsTheTreeStartedOnDemand) {
    // The application bundle with the daemon and its launch-daemon list, registered and approved
    // in the test's job registry; the client program sits where the application would.
    const fs::path bundle = temporary.path() / "Marivolt.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(bundle / "Contents/Library/LaunchDaemons");
    fs::copy_file(MARIVOLT_DAEMON_EXECUTABLE, bundle / "Contents/MacOS/MarivoltDaemon");
    const fs::path plist(MARIVOLT_DAEMON_PLIST);
    fs::copy_file(plist, bundle / "Contents/Library/LaunchDaemons" / plist.filename());
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/aerial_legacy_permissions", bundle / "Contents/MacOS/Marivolt");
    auto registry =
        std::make_shared<platform::services::JobRegistry>(platform::services::JobRegistry::defaultFolder());
    platform::services::AppService::daemon(DaemonManager::defaultIdentifier + std::string(".plist"), bundle,
                                           registry)
        .registerService();
    // Approval follows registration, since it refers to the job by the identifier just registered.
    registry->setApproved(DaemonManager::defaultIdentifier, true);

    makeTree();
    // One folder and one file are spoiled, so the repair has to apply both target modes: 755
    // becomes 777 and 600 becomes 666.
    fs::permissions(customer(), fs::perms(0755));
    fs::permissions(entries(), fs::perms(0600));

    using platform::foundation::Process;
    Process::Configuration configuration;
    configuration.executable = bundle / "Contents/MacOS/Marivolt";
    configuration.arguments = {bundle.string()};
    // The environment is copied while the fixture's variables are set, so the substitute owner and
    // group reach the client program too.
    auto variables = Process::currentEnvironment();
    // The child works out its paths by itself. These variables point it at the same temporary
    // folders this test has just filled.
    variables["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
    variables["XDG_DATA_HOME"] = platform::foundation::Paths::applicationSupport().string();
    variables["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
    variables["HOME"] = platform::foundation::Paths::home().string();
    variables["MARIVOLT_JOURNAL_SOCKET"] = (temporary.path() / "no-journal").string();
    variables.erase("MARIVOLT_JOB_LABEL");
    configuration.environment = variables;
    const auto result = Process::run(configuration);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    // The program prints the check before the repair, the repair's answer and the check after it,
    // so the order of the lines matters. The modes are then read again here, independently of what
    // it reported.
    EXPECT_EQ(result.output, "check false\nfix true\ncheck true\n") << result.error;
    EXPECT_EQ(fs::status(customer()).permissions(), fs::perms(0777));
    EXPECT_EQ(fs::status(entries()).permissions(), fs::perms(0666));
}

} // namespace
