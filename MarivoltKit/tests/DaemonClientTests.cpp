/*
 * The tests run a helper program as the daemon in a process of its own and call it through
 * DaemonClient over real IPC. startDaemon builds the bundle under a temporary system root, starts
 * the helper and returns once it has announced itself; makeClient then creates a client that
 * accepts daemons of that bundle. Calls are coroutine tasks, which await turns into plain results
 * and failureOf into IpcError codes. The daemon has to be started before the first call, since a
 * call with no daemon behind it fails with serviceNotFound.
 */
#include "MarivoltKit/Daemon/DaemonClient.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace platform;
using platform::ipc::IpcError;
namespace fs = std::filesystem;

namespace {

// Runs the task on the shared thread pool and blocks the test's thread for up to ten seconds. An
// exception thrown by the task comes out of result() here, which is what failureOf relies on.
template <class T> T await(core::Task<T> task) {
    auto handle = core::spawn(core::ThreadPool::shared(), std::move(task));
    if (!handle.wait(std::chrono::seconds(10))) {
        throw std::runtime_error("the call did not finish");
    }
    return handle.result();
}

// Catches IpcError and nothing else: the runtime_error that await throws on a time-out passes
// through and fails the test under its own message.
template <class T> IpcError::Code failureOf(core::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const IpcError& error) {
        return error.code();
    }
    ADD_FAILURE() << "the call did not fail";
    // Reached only after the failure above is recorded, so this code merely gives the function
    // something to return.
    return IpcError::Code::malformed;
}

class DaemonClientTest : public ::testing::Test {
protected:
    // The order of the fields matters. The override and the bundle path are built from this
    // folder, and destruction runs backwards, so the daemon's handle goes first and the folder
    // last.
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    fs::path bundle = temporary.path() / "Marivolt.app";
    std::optional<foundation::Process> daemon;

    // Starts the stand-in daemon from `executable` (a copy inside the bundle unless told otherwise).
    void startDaemon(const std::string& service, bool insideBundle = true, const char* mode = "normal") {
        fs::path executable = MARIVOLT_TEST_HELPER_DIR "/daemon_route_server";
        if (insideBundle) {
            fs::create_directories(bundle / "Contents/Library/LaunchServices");
            // Without an overwrite option copy_file throws when the target exists, so a test can
            // start a daemon inside the bundle only once.
            fs::copy_file(executable, bundle / "Contents/Library/LaunchServices/MarivoltDaemon");
            executable = bundle / "Contents/Library/LaunchServices/MarivoltDaemon";
        }
        auto environment = foundation::Process::currentEnvironment();
        // The helper is another process and does not see the override held by the fixture, so the
        // root is handed to it through its environment.
        environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = {service, mode};
        configuration.environment = environment;
        configuration.standardInput = foundation::ProcessStream::pipe();
        configuration.standardOutput = foundation::ProcessStream::pipe();
        daemon.emplace(foundation::Process::start(configuration));
        char ready[6] = {};
        // Blocks until the helper writes its six bytes, so that a client made afterwards does not
        // race the daemon's start.
        ASSERT_EQ(::read(daemon->outputFd(), ready, sizeof ready), 6);
    }

    std::shared_ptr<marivolt::DaemonClient>
    makeClient(const std::string& service, std::shared_ptr<ipc::ProcessTable> processes = nullptr) {
        marivolt::DaemonClient::Options options;
        options.bundle = bundle;
        options.processes = std::move(processes);
        return marivolt::DaemonClient::create(service, options);
    }
};

TEST_F(DaemonClientTest, RoutesRoundTripToTheDaemonProcess) {
    startDaemon("com.pelwarn.MarivoltDaemon");
    auto client = makeClient("com.pelwarn.MarivoltDaemon");
    EXPECT_EQ(await(client->ping()), "MarivoltDaemon received: Ping from Marivolt app");
    EXPECT_TRUE(await(client->fixLegacyFilePermissions()));
    // False is the daemon's result, not an error.
    EXPECT_FALSE(await(client->killIdleassetsd()));
    // The peer's pid ties the replies to the very process started above.
    EXPECT_EQ(client->connection()->peer()->pid, daemon->pid());
}

TEST_F(DaemonClientTest, TheLatestClientIsShared) {
    auto first = makeClient("com.pelwarn.first");
    auto second = makeClient("com.pelwarn.second");
    EXPECT_NE(first, second);
    EXPECT_EQ(marivolt::DaemonClient::shared(), second);
}

TEST_F(DaemonClientTest, DaemonsThatAreNotOursAreRefused) {
    // A daemon run from outside our bundle fails the check made through its pidfd.
    startDaemon("com.pelwarn.outside", false);
    EXPECT_EQ(failureOf(makeClient("com.pelwarn.outside")->ping()), IpcError::Code::peerRefused);
    daemon.reset();

    // One inside the bundle, but the process table says it belongs to another user.
    startDaemon("com.pelwarn.otheruser");
    auto processes = std::make_shared<ipc::FakeProcessTable>();
    // Name, path and pid are those of the real daemon; only the user differs, so the user alone
    // can cause the refusal.
    processes->add("MarivoltDaemon", bundle / "Contents/Library/LaunchServices/MarivoltDaemon",
                   ::geteuid() + 1, daemon->pid());
    EXPECT_EQ(failureOf(makeClient("com.pelwarn.otheruser", processes)->ping()), IpcError::Code::peerRefused);
    // Through the real table the same daemon passes.
    EXPECT_EQ(await(makeClient("com.pelwarn.otheruser")->ping()),
              "MarivoltDaemon received: Ping from Marivolt app");
}

TEST_F(DaemonClientTest, ADaemonThatGoesAwayMidRequestInterruptsTheCall) {
    startDaemon("com.pelwarn.crashing", true, "crash");
    auto client = makeClient("com.pelwarn.crashing");
    EXPECT_EQ(await(client->ping()), "MarivoltDaemon received: Ping from Marivolt app");
    // In crash mode the helper still answers the ping and exits with status 5 during this call.
    EXPECT_EQ(failureOf(client->killIdleassetsd()), IpcError::Code::connectionInterrupted);
    EXPECT_EQ(daemon->wait().status, 5);
    // No daemon now: the next call tries again and finds nothing.
    EXPECT_EQ(failureOf(client->ping()), IpcError::Code::serviceNotFound);
}

} // namespace
