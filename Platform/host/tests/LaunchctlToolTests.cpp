/*
 * Checks the exit statuses, output and effects of `launchctl` print, bootout and bootstrap for one
 * launch agent. The tool runs as its own process and shares nothing with the test but the system
 * root on disk, where the job registry lives. The test holds its own registry, service and
 * launcher on the same root: the service registers the job, the launcher starts it, and after a
 * tool call the tests ask these objects what changed. Processes are identified by pid, start time
 * and executable, so several tests wait until a new process really runs its program.
 */
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

using namespace platform;
using services::JobProcess;
namespace fs = std::filesystem;

namespace {

// Serves as the job's label, the name of its Mach service and the stem of its property list's file
// name.
const std::string label = "com.test.agent";

// The service-control tool run as a child process on a temporary system root, against a launch
// agent of a test bundle whose program is the stand-in process (it ends on SIGTERM).
class LaunchctlToolTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    // Members are built in this order and destroyed in reverse. The override must exist before the
    // registry asks for its default folder, and the registry before the service and launcher that
    // share it.
    foundation::Paths::ScopedOverride paths{temporary.path()};
    std::shared_ptr<services::JobRegistry> registry =
        std::make_shared<services::JobRegistry>(services::JobRegistry::defaultFolder());
    fs::path bundle = temporary.path() / "Marivolt.app";
    fs::path program = bundle / "Contents/MacOS/Agent";
    fs::path plist = bundle / "Contents/Library/LaunchAgents" / (label + ".plist");
    services::AppService service = services::AppService::agent(label + ".plist", bundle, registry);
    services::OnDemandLauncher launcher{registry};
    // The form the tool expects, for example "gui/1000/com.test.agent" for a user with id 1000.
    const std::string target = "gui/" + std::to_string(::getuid()) + "/" + label;

    void SetUp() override {
        fs::create_directories(program.parent_path());
        fs::create_directories(plist.parent_path());
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/stand_in_process", program);
        foundation::PropertyList::Dictionary job{
            {"Label", label},
            {"BundleProgram", "Contents/MacOS/Agent"},
            {"MachServices", foundation::PropertyList::Dictionary{{label, true}}}};
        // The stream is a temporary that closes at the end of the statement, so the property list
        // is complete before the service is registered from it.
        std::ofstream(plist)
            << foundation::writePropertyList(job, foundation::PropertyListFormat::XML).view();
        service.registerService();
    }

    foundation::Process::Result launchctl(std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = MARIVOLT_HOST_TOOLS_DIR "/launchctl";
        configuration.arguments = std::move(arguments);
        auto environment = foundation::Process::currentEnvironment();
        // The override above holds for the test's process; the child learns the root through this
        // variable.
        environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
        configuration.environment = environment;
        return foundation::Process::run(configuration);
    }

    static void waitUntilRunning(pid_t pid, const fs::path& executable) {
        // Just after a fork, /proc still shows the parent's program for the new pid, until it
        // executes its own. The loop sleeps for about two seconds at most and returns in either
        // case, so the checks that follow decide.
        for (int i = 0; i < 1000; ++i) {
            std::error_code error;
            if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error) == executable) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Launches the job on demand; returns its pid once it runs the job's program.
    pid_t launch() {
        // These are EXPECTs because the function returns a value, which ASSERT does not allow. If
        // no pid is known, 0 is used and returned.
        EXPECT_TRUE(launcher.launch(label, ipc::ServiceScope::user));
        auto pid = launcher.runningPid(label);
        EXPECT_TRUE(pid.has_value());
        waitUntilRunning(pid.value_or(0), program);
        return pid.value_or(0);
    }

    // A process of our own that is not the job's program.
    foundation::Process startOther() {
        // A different path with the same content: the process behaves like the job's but is not
        // the job's program.
        const fs::path other = temporary.path() / "Other";
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/stand_in_process", other,
                      fs::copy_options::overwrite_existing);
        foundation::Process::Configuration configuration;
        configuration.executable = other;
        auto process = foundation::Process::start(configuration);
        waitUntilRunning(process.pid(), other);
        return process;
    }
};

TEST_F(LaunchctlToolTest, BootsOutTheJobAndEndsItsProcessUntilItIsLoadedAgain) {
    const pid_t pid = launch();
    auto printed = launchctl({"print", target});
    EXPECT_EQ(printed.termination.status, 0);
    EXPECT_NE(printed.output.find(target + " = {"), std::string::npos) << printed.output;
    EXPECT_NE(printed.output.find("state = running"), std::string::npos);
    EXPECT_NE(printed.output.find("pid = " + std::to_string(pid)), std::string::npos);

    EXPECT_EQ(launchctl({"bootout", target}).termination.status, 0);
    EXPECT_FALSE(launcher.runningPid(label).has_value()); // ended before the tool returned
    EXPECT_EQ(launchctl({"print", target}).termination.status, 113);
    // For a job that is not loaded the two verbs answer differently: print gives 113 and bootout
    // gives 3.
    EXPECT_EQ(launchctl({"bootout", target}).termination.status, 3);
    // A booted-out job is registered still, but nobody launches it on demand.
    EXPECT_EQ(service.status(), services::ServiceStatus::enabled);
    // Registered and loaded are separate states: the status stays enabled while an on-demand
    // launch is refused.
    EXPECT_FALSE(launcher.launch(label, ipc::ServiceScope::user));

    // Loading it by its property list brings it back, once.
    EXPECT_EQ(
        launchctl({"bootstrap", "gui/" + std::to_string(::getuid()), plist.string()}).termination.status, 0);
    auto loaded = launchctl({"print", target});
    EXPECT_EQ(loaded.termination.status, 0);
    // Loading does not start the program; that waits for the next launch. Loading it a second time
    // is refused with 37.
    EXPECT_NE(loaded.output.find("state = not running"), std::string::npos) << loaded.output;
    EXPECT_EQ(
        launchctl({"bootstrap", "gui/" + std::to_string(::getuid()), plist.string()}).termination.status, 37);
    EXPECT_NE(launch(), 0);

    // So does registering it again.
    EXPECT_EQ(launchctl({"bootout", target}).termination.status, 0);
    // Registering sets the loaded state again without a bootstrap, which the print after it
    // confirms.
    service.registerService();
    EXPECT_EQ(launchctl({"print", target}).termination.status, 0);
}

TEST_F(LaunchctlToolTest, EndsTheProcessOfAnUnregisteredJobThatStillRuns) {
    const pid_t pid = launch();
    // Unregistering leaves the running process and its record alone, so print still finds the job
    // and bootout can still end it.
    service.unregister();
    auto printed = launchctl({"print", target});
    EXPECT_EQ(printed.termination.status, 0);
    EXPECT_NE(printed.output.find("pid = " + std::to_string(pid)), std::string::npos);

    EXPECT_EQ(launchctl({"bootout", target}).termination.status, 0);
    EXPECT_FALSE(launcher.runningPid(label).has_value());
    EXPECT_EQ(launchctl({"print", target}).termination.status, 113);
}

TEST_F(LaunchctlToolTest, NeverSignalsAProcessThatIsNotTheRecordedOne) {
    auto other = startOther();
    const pid_t job = launch();
    // The start time completes the identity, because a pid alone can be given to another process.
    const std::uint64_t jobStart = services::processStartTime(job).value();
    struct Case {
        const char* what;
        JobProcess record;
    };
    // Each record is wrong in one point. The first has a live pid with its true start time but
    // names the job's program, which that process does not run; the second has the right pid and
    // program but a start time one higher than the real one.
    const std::vector<Case> cases{
        {"the pid runs another program",
         {other.pid(), services::processStartTime(other.pid()).value(), program}},
        {"the pid was given to a later process", {job, jobStart + 1, program}},
    };
    for (const auto& [what, record] : cases) {
        SCOPED_TRACE(what);
        // The bootout of the previous pass cleared both the loaded state and the record, so each
        // pass sets them anew.
        registry->setLoaded(label, true);
        registry->setRunningProcess(label, record);
        auto result = launchctl({"bootout", target});
        // A record that fits no process is no error: bootout succeeds, unloads the job and drops
        // the record without sending a signal.
        EXPECT_EQ(result.termination.status, 0) << result.error;
        EXPECT_FALSE(registry->isLoaded(label));
        EXPECT_FALSE(registry->runningProcess(label).has_value());
    }
    // Allows 50 ms for a wrongly sent signal to take effect; an empty result means the process is
    // still alive.
    EXPECT_FALSE(other.waitFor(std::chrono::milliseconds(50)).has_value());
    // The registry's record is gone by now, yet the launcher must still report the job it started.
    EXPECT_EQ(launcher.runningPid(label), job);
    other.kill();
    other.wait();
}

TEST_F(LaunchctlToolTest, RefusesOtherUsersDomainsOtherDomainsAndBadUsage) {
    const pid_t pid = launch();
    // An id that differs from the caller's is enough; no such user has to exist.
    const std::string otherUser = std::to_string(::getuid() + 1);
    // As root the request passes the permission check and fails later, with 3 for bootout and 5
    // for bootstrap; for other users it ends at the check with 1.
    const int systemChange = ::geteuid() == 0 ? 0 : 1; // changes in the system domain need root
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // In this table 1 stands for a refused domain, 113 for a job print cannot find, and 64 for
    // arguments the tool cannot use, such as a missing label, a user that is not a number or an
    // unknown verb.
    const std::vector<Case> cases{
        {{"print", "gui/" + otherUser + "/" + label}, 1},
        {{"bootout", "gui/" + otherUser + "/" + label}, 1},
        {{"bootout", "user/" + otherUser + "/" + label}, 1},
        {{"bootstrap", "gui/" + otherUser, plist.string()}, 1},
        // A launch agent is not a job of the system domain.
        {{"print", "system/" + label}, 113},
        {{"bootout", "system/" + label}, systemChange == 0 ? 3 : 1},
        {{"bootstrap", "system", plist.string()}, systemChange == 0 ? 5 : 1},
        {{"print", "gui/" + std::to_string(::getuid()) + "/com.test.unknown"}, 113},
        {{}, 64},
        {{"print"}, 64},
        {{"print", label}, 64},
        {{"print", "gui/someone/" + label}, 64},
        {{"print", "gui/" + std::to_string(::getuid()) + "/"}, 64},
        {{"bootout", target, "extra"}, 64},
        {{"bootstrap", "gui/" + std::to_string(::getuid())}, 64},
        {{"kickstart", target}, 64},
    };
    for (const auto& [arguments, status] : cases) {
        EXPECT_EQ(launchctl(arguments).termination.status, status) << ::testing::PrintToString(arguments);
    }
    // Checked after the whole table: none of these calls may have ended or unloaded the job
    // started at the top.
    EXPECT_EQ(launcher.runningPid(label), pid);
    EXPECT_TRUE(registry->isLoaded(label));
}

} // namespace
