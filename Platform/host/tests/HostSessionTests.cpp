// The simulated system's services as a login session runs them: `marivolt-host start` once,
// detached, `stop`, and the end of the display they were started on.
#include "HostTestSupport.hpp"
#include "Platform/host/HostServiceManager.hpp"
#include "Platform/host/HostSession.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace platform;
using host::HostServiceManager;
using host::HostSession;
using host::testing::fileText;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<pid_t> processesRunning(const fs::path& executable) {
    std::vector<pid_t> found;
    std::error_code error;
    // If /proc cannot be opened, the error overload yields an empty range and the loop does not
    // run.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == executable) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// A snapshot without waiting. Tests use it directly where the services must be gone already, and
// through `eventually` where they may still be ending.
bool noServiceRuns() {
    for (const auto& service : HostServiceManager::systemServices()) {
        if (!processesRunning(service.executable).empty()) {
            return false;
        }
    }
    return true;
}

// The limit bounds the polling, not the predicate: a call that blocks can make the wait longer.
template <class Predicate> bool eventually(Predicate predicate, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return predicate();
}

// Drives the `start` and `stop` verbs. The manager is not a child the test holds a handle to, so
// it is found through HostSession::runningManager and the command's output.
class HostSessionTest : public host::testing::HostFixture {
protected:
    void SetUp() override {
        const auto installed = host({"install"});
        ASSERT_TRUE(installed.termination.succeeded()) << installed.error;
    }
    // Also runs after tests that stopped the manager themselves, so its result is not checked.
    void TearDown() override {
        // Whatever a failed check left running ends with the test.
        host({"stop"});
    }

    // The command as a user's session runs it: detached (whatever this machine's user manager).
    foundation::Process::Result session(const std::string& verb, const std::string& display = "") const {
        foundation::Process::Configuration configuration;
        configuration.executable = command;
        configuration.arguments = {verb};
        auto env = environment();
        env["MARIVOLT_HOST_SESSION"] = "detached";
        // The variables of the desktop the tests run on are inherited by environment(). They are
        // removed so that the manager is tied to a display only when the test names one.
        env.erase("WAYLAND_DISPLAY");
        if (display.empty()) {
            env.erase("DISPLAY");
        } else {
            env["DISPLAY"] = display;
        }
        configuration.environment = env;
        return foundation::Process::run(configuration);
    }
};

TEST_F(HostSessionTest, StartsOnceOutlivesItsStarterAndStopsWithEverythingItRan) {
    const auto started = session("start");
    ASSERT_TRUE(started.termination.succeeded()) << started.error;
    // rfind with position 0 can match only at the very beginning, which makes this a "starts with"
    // check.
    ASSERT_EQ(started.output.rfind("started ", 0), 0u) << started.output;
    // "started " is 8 characters long: from "started 4242\n" the rest is "4242\n", and stoi stops
    // at the newline and gives 4242.
    const pid_t manager = std::stoi(started.output.substr(8));
    // The command has ended; the manager it started runs on, with every service.
    EXPECT_EQ(HostSession::runningManager(), manager);
    for (const auto& service : HostServiceManager::systemServices()) {
        EXPECT_TRUE(eventually([&] { return processesRunning(service.executable).size() == 1; }))
            << service.name;
    }

    // A second start (a second `scripts/run`) finds it and starts nothing.
    const auto again = session("start");
    ASSERT_TRUE(again.termination.succeeded()) << again.error;
    // The same pid as before proves that the first manager was found and not replaced.
    EXPECT_EQ(again.output, "running " + std::to_string(manager) + "\n");
    for (const auto& service : HostServiceManager::systemServices()) {
        EXPECT_EQ(processesRunning(service.executable).size(), 1u) << service.name;
    }

    const auto stopped = session("stop");
    ASSERT_TRUE(stopped.termination.succeeded()) << stopped.error;
    EXPECT_EQ(stopped.output, "stopped " + std::to_string(manager) + "\n");
    EXPECT_FALSE(HostSession::runningManager());
    // Checked at once: `stop` may return only after the services have ended.
    EXPECT_TRUE(noServiceRuns());
    // Nothing starts them again.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(noServiceRuns());
    // Stopping when nothing runs is reported in words, as a case of its own.
    EXPECT_EQ(session("stop").output, "not running\n");
}

TEST_F(HostSessionTest, TheServicesEndWithTheDisplayTheyWereStartedOn) {
    host::testing::XServer server;
    // Without a usable X server the test is skipped and not failed.
    if (!server.isReady()) {
        GTEST_SKIP() << "Xvfb is needed";
    }
    const auto started = session("start", server.name());
    ASSERT_TRUE(started.termination.succeeded()) << started.error;
    ASSERT_TRUE(HostSession::runningManager());
    // From here on nothing calls `stop`; the manager has to notice the lost display by itself.
    server.stop();
    EXPECT_TRUE(eventually([] { return !HostSession::runningManager(); }))
        << "the manager outlived its display";
    // Polled separately, as the manager being gone is not taken as proof that its services are.
    EXPECT_TRUE(eventually(noServiceRuns));
    EXPECT_NE(fileText(HostSession::logFile()).find("the display ended"), std::string::npos);
}

TEST_F(HostSessionTest, AStartThatCannotRunSaysWhy) {
    // The agent's program gone from the system root: the manager cannot start its services.
    fs::remove(HostServiceManager::systemServices().front().executable);
    const auto started = session("start");
    EXPECT_EQ(started.termination.status, 1);
    EXPECT_NE(started.error.find("did not start"), std::string::npos) << started.error;
    // A failed start must not leave a manager behind.
    EXPECT_FALSE(HostSession::runningManager());
}

// Looks at names and arguments alone, so it needs neither the fixture nor an installed system.
TEST(HostSessionUnit, OneUnitPerSystemRootCarryingTheSessionsEnvironment) {
    foundation::TemporaryDirectory temporary;
    std::string first, second;
    {
        // The override lasts for this block; the second block gets another root, and the unit name
        // must follow it.
        foundation::Paths::ScopedOverride paths{temporary.path() / "a"};
        first = HostSession::unitName();
        const auto arguments = HostSession::unitArguments("/opt/marivolt-host");
        EXPECT_EQ(arguments.front(), "--user");
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--unit=" + first), arguments.end());
        // With this setting systemd signals just the unit's main process on stop, which leaves
        // ending the services to the manager.
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--property=KillMode=process"),
                  arguments.end());
        // The command and its verb must be the last two arguments, after the options.
        EXPECT_EQ(std::vector<std::string>(arguments.end() - 2, arguments.end()),
                  (std::vector<std::string>{"/opt/marivolt-host", "run"}));
    }
    {
        foundation::Paths::ScopedOverride paths{temporary.path() / "b"};
        second = HostSession::unitName();
    }
    EXPECT_NE(first, second);
    // ".service" has 8 characters, hence the tail of that length.
    EXPECT_EQ(first.substr(first.size() - 8), ".service");
}

} // namespace
