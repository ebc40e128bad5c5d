/*
 * Tests the path from a property list in an application bundle to a running job. AppService
 * registers the job, the registry decides by approval whether it is enabled, and OnDemandLauncher
 * starts it when a route client finds nobody listening. The launch tests use a real helper process
 * that answers with its pid, which shows which process served a call. Folders are redirected to a
 * temporary directory for each test.
 */
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace platform;
using namespace platform::services;
namespace fs = std::filesystem;

namespace {

// Field order matters: the override needs the directory, and the registry's default folder is
// worked out after the override is in place.
class ServicesTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    fs::path bundle = temporary.path() / "Marivolt.app";
    std::shared_ptr<JobRegistry> registry = std::make_shared<JobRegistry>(JobRegistry::defaultFolder());

    // Lays out a bundle with the echo helper as its daemon. `program` goes into the property list
    // only; the helper is copied to the same place whatever it says, so a test can name a path
    // that leads elsewhere.
    void writeDaemonPlist(const std::string& label,
                          const std::string& program = "Contents/MacOS/EchoDaemon") {
        fs::create_directories(bundle / "Contents/Library/LaunchDaemons");
        fs::create_directories(bundle / "Contents/MacOS");
        // Overwriting is needed because one test calls this several times on the same bundle.
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/services_echo_daemon", bundle / "Contents/MacOS/EchoDaemon",
                      fs::copy_options::overwrite_existing);
        foundation::PropertyList::Dictionary plist;
        plist["Label"] = label;
        plist["BundleProgram"] = program;
        // The helper insists on exactly two arguments after its name: the service to serve and the
        // scope. The label doubles as the service name, as in MachServices below.
        plist["ProgramArguments"] = foundation::PropertyList::Array{"EchoDaemon", label, "privileged"};
        plist["MachServices"] = foundation::PropertyList::Dictionary{{label, true}};
        auto bytes = foundation::writePropertyList(foundation::PropertyList(plist),
                                                   foundation::PropertyListFormat::XML);
        std::ofstream(bundle / "Contents/Library/LaunchDaemons" / (label + ".plist"), std::ios::binary)
            << bytes.view();
    }
};

TEST_F(ServicesTest, DaemonStatusFollowsRegistrationAndApproval) {
    auto service = AppService::daemon("com.test.daemon.plist", bundle, registry);
    EXPECT_EQ(service.status(), ServiceStatus::notFound);
    EXPECT_THROW(service.registerService(), ServiceError);

    writeDaemonPlist("com.test.daemon");
    // The same service object sees the new file, so the status is worked out on each call and not
    // kept from its creation.
    EXPECT_EQ(service.status(), ServiceStatus::notRegistered);
    service.registerService();
    EXPECT_EQ(service.status(), ServiceStatus::requiresApproval);
    EXPECT_FALSE(registry->jobServing("com.test.daemon", true)); // not launched before approval

    registry->setApproved("com.test.daemon", true);
    EXPECT_EQ(service.status(), ServiceStatus::enabled);
    // Another registry on the same folder (another process) sees the same.
    EXPECT_EQ(
        AppService::daemon("com.test.daemon.plist", bundle, std::make_shared<JobRegistry>(registry->folder()))
            .status(),
        ServiceStatus::enabled);

    service.unregister();
    EXPECT_EQ(service.status(), ServiceStatus::notRegistered);
    // The job is no longer registered, so a second unregister is an error and not a silent
    // success.
    EXPECT_THROW(service.unregister(), ServiceError);
    // The approval stays with the user: registering again is enabled at once.
    service.registerService();
    EXPECT_EQ(service.status(), ServiceStatus::enabled);
}

TEST_F(ServicesTest, AgentsNeedNoApprovalUnlessTheSettingSaysSo) {
    fs::create_directories(bundle / "Contents/Library/LaunchAgents");
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/services_echo_daemon", bundle / "Contents/MacOS/Agent");
    foundation::PropertyList::Dictionary plist{{"Label", "com.test.agent"},
                                               {"BundleProgram", "Contents/MacOS/Agent"}};
    std::ofstream(bundle / "Contents/Library/LaunchAgents/com.test.agent.plist")
        << foundation::writePropertyList(plist, foundation::PropertyListFormat::XML).view();
    auto service = AppService::agent("com.test.agent.plist", bundle, registry);
    service.registerService();
    EXPECT_EQ(service.status(), ServiceStatus::enabled);
    // The setting also applies to a job registered before it changed: the status drops from
    // enabled to requiresApproval without a new registration.
    registry->setApprovalRequired(ServiceKind::launchAgent, true);
    EXPECT_EQ(service.status(), ServiceStatus::requiresApproval);
}

TEST_F(ServicesTest, PropertyListsThatReachOutsideTheBundleAreRefused) {
    // Three ways out of the bundle: parent steps at the start, an absolute path, and parent steps
    // in the middle. The last one goes into Contents, then two levels up, and ends beside the
    // bundle.
    for (const char* program : {"../../../bin/sh", "/bin/sh", "Contents/../../x"}) {
        writeDaemonPlist("com.test.escape", program);
        auto service = AppService::daemon("com.test.escape.plist", bundle, registry);
        try {
            service.registerService();
            ADD_FAILURE() << program;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.code(), ServiceError::Code::invalidPropertyList) << program;
        }
        // The property list file does exist here; one that is refused counts as not found.
        EXPECT_EQ(service.status(), ServiceStatus::notFound) << program;
    }
    // The name of the property list is checked as well, already when the service object is made.
    EXPECT_THROW(AppService::daemon("../evil.plist", bundle, registry), ServiceError);
}

TEST_F(ServicesTest, ConnectingToAnEnabledJobLaunchesItOnce) {
    writeDaemonPlist("com.test.ondemand");
    auto service = AppService::daemon("com.test.ondemand.plist", bundle, registry);
    service.registerService();
    registry->setApproved("com.test.ondemand", true);

    // Owning by default, so the destructor ends the daemon even when an ASSERT below leaves the
    // test early.
    OnDemandLauncher launcher(registry);
    launcher.install();
    ipc::RouteClient client("com.test.ondemand", ipc::ServiceScope::privileged,
                            ipc::PeerRequirement::sameUser());
    const ipc::Route<std::string, std::string> echo{"echo"};
    auto first = core::spawn(core::ThreadPool::shared(), client.send(echo, std::string("hi")));
    ASSERT_TRUE(first.wait(std::chrono::seconds(10)));
    auto pid = launcher.runningPid("com.test.ondemand");
    ASSERT_TRUE(pid.has_value());
    // The helper appends its own pid to the reply, so this ties the answer to the process that the
    // launcher started.
    EXPECT_EQ(first.result(), "hi from " + std::to_string(*pid));
    auto second = core::spawn(core::ThreadPool::shared(), client.send(echo, std::string("again")));
    ASSERT_TRUE(second.wait(std::chrono::seconds(10)));
    // The same pid again: the second call reached the running job and started no other.
    EXPECT_EQ(second.result(), "again from " + std::to_string(*pid));
    launcher.stopAll();
    EXPECT_FALSE(launcher.runningPid("com.test.ondemand"));
}

TEST_F(ServicesTest, JobsWaitingForApprovalAreNotLaunched) {
    writeDaemonPlist("com.test.unapproved");
    AppService::daemon("com.test.unapproved.plist", bundle, registry).registerService();
    OnDemandLauncher launcher(registry);
    launcher.install();
    ipc::RouteClient client("com.test.unapproved", ipc::ServiceScope::privileged,
                            ipc::PeerRequirement::sameUser());
    auto call = core::spawn(core::ThreadPool::shared(),
                            client.send(ipc::Route<std::string, std::string>{"echo"}, std::string("x")));
    // The call must end with an error by itself; a client that kept waiting for the service would
    // fail here after ten seconds.
    ASSERT_TRUE(call.wait(std::chrono::seconds(10)));
    try {
        call.result();
        FAIL() << "expected a failure";
    } catch (const ipc::IpcError& error) {
        EXPECT_EQ(error.code(), ipc::IpcError::Code::serviceNotFound);
    }
    EXPECT_FALSE(launcher.runningPid("com.test.unapproved"));
}

// The application's mode: the job runs in a session of its own, is recorded for the
// service-control tool, goes on after the launcher is gone, and is reaped once it ends.
TEST_F(ServicesTest, OutlivingJobsKeepRunningAfterTheLauncherAndAreReaped) {
    writeDaemonPlist("com.test.outliving");
    auto service = AppService::daemon("com.test.outliving.plist", bundle, registry);
    service.registerService();
    registry->setApproved("com.test.outliving", true);
    const ipc::Route<std::string, std::string> echo{"echo"};

    // Kept outside the block, because the process is examined after the launcher in it has been
    // destroyed.
    std::optional<pid_t> pid;
    {
        OnDemandLauncher launcher(registry, OnDemandLauncher::Ownership::outliving);
        launcher.install();
        ipc::RouteClient client("com.test.outliving", ipc::ServiceScope::privileged,
                                ipc::PeerRequirement::sameUser());
        auto call = core::spawn(core::ThreadPool::shared(), client.send(echo, std::string("hi")));
        ASSERT_TRUE(call.wait(std::chrono::seconds(10)));
        pid = launcher.runningPid("com.test.outliving");
        ASSERT_TRUE(pid.has_value());
        EXPECT_EQ(call.result(), "hi from " + std::to_string(*pid));
        // A process that starts a session becomes its leader, and the session id then equals its
        // pid.
        EXPECT_EQ(::getsid(*pid), *pid) << "the job leads a session of its own";
        auto recorded = registry->runningProcess("com.test.outliving");
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->pid, *pid);
    }
    // The launcher is gone; the job is not.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    // Opening a pidfd fails when no process has this pid.
    ASSERT_GE(pidfd, 0) << "the job still runs";
    pollfd poll{pidfd, POLLIN, 0};
    // A pidfd becomes readable when its process ends, so a result of 0 after 200 ms means that the
    // job did not end in that time.
    EXPECT_EQ(::poll(&poll, 1, 200), 0) << "and keeps running";

    // A second launcher of the same mode reaps the job it started once the job ends.
    OnDemandLauncher launcher(registry, OnDemandLauncher::Ownership::outliving);
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
    // This time the poll must report one ready descriptor: the job ended after SIGTERM, within ten
    // seconds.
    EXPECT_EQ(::poll(&poll, 1, 10000), 1);
    ::close(pidfd);
    // Cleared by hand, since neither the destructor of an outliving launcher nor its exit watch
    // touches the registry's record.
    registry->setRunningProcess("com.test.outliving", std::nullopt);
    launcher.install();
    ipc::RouteClient client("com.test.outliving", ipc::ServiceScope::privileged,
                            ipc::PeerRequirement::sameUser());
    auto call = core::spawn(core::ThreadPool::shared(), client.send(echo, std::string("again")));
    ASSERT_TRUE(call.wait(std::chrono::seconds(10)));
    auto second = launcher.runningPid("com.test.outliving");
    ASSERT_TRUE(second.has_value());
    ::kill(*second, SIGTERM);
    // Reaped by the launcher's watch: the process disappears from the process table entirely
    // (a zombie would still have its /proc entry).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The watch runs on the thread pool some time after the signal, so the test looks every 10 ms
    // for up to ten seconds instead of checking once.
    while (fs::exists("/proc/" + std::to_string(*second)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*second))) << "the ended job was reaped";
    // The exit handler also removes the job from the launcher's map, and an ended process would
    // not be reported in any case.
    EXPECT_FALSE(launcher.runningPid("com.test.outliving"));
}

} // namespace
