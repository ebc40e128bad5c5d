// The service refresh on the manual clock with a fake process table whose lookup tool prints what
// the table holds: which processes are stopped (only this user's, only the system's own program),
// what is awaited, the time-outs and poll counts, and the legacy path through a daemon of the
// test's own.
#include "AerialManagerTestSupport.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltXPC/Routes.hpp"
#include "Platform/ipc/Route.hpp"

#include <signal.h>
#include <unistd.h>

using namespace marivolt;
using namespace marivolt::aerial_testing;
using platform::ipc::FakeProcessTable;
namespace fs = std::filesystem;

namespace {

// A process counts as the system's own by its program path as well as its name; the tests add one
// with the same name under another path to show the difference.
const fs::path agentProgram = "/sim/WallpaperAgent";
const fs::path extensionProgram = "/sim/WallpaperAerialsExtension";

// Each stop goes through the fake table: a signal reaches the handler, which removes the process
// and lets onEnd add what the system would start in its place. Tests therefore set onEnd before
// they run a refresh that waits for a relaunch.
class AerialServiceRefreshTest : public AerialManagerFixture {
protected:
    std::unique_ptr<AerialManager> manager;
    // What the system does when a process ends: the name's replacement, if any.
    std::function<void(const platform::ipc::ProcessInfo&)> onEnd;
    // While set, the handler returns before it removes anything, so a signalled process stays in
    // the table.
    bool processesIgnoreSignals = false;

    void SetUp() override {
        manager = makeManager(AerialSystemMode::modern);
        // The handler reads these members at the time of each signal, so a test can change them
        // after SetUp().
        table->setSignalHandler([this](pid_t pid, int) {
            if (processesIgnoreSignals) {
                return;
            }
            // The entry is looked up before it is removed, because onEnd needs the name and pid of
            // the process that went. It is removed before onEnd runs, so a replacement never
            // stands beside the old process.
            auto info = table->lookup(pid);
            table->remove(pid);
            if (info && onEnd) {
                onEnd(*info);
            }
        });
    }

    pid_t addAgent() { return table->add("WallpaperAgent", agentProgram, ::geteuid()); }
    pid_t addExtension() { return table->add("WallpaperAerialsExtension", extensionProgram, ::geteuid()); }

    // Returns the pids in the order the signals were sent and checks on the way that each was
    // SIGTERM. A comparison with the result therefore covers the order of the stops too.
    std::vector<pid_t> signalled() const {
        std::vector<pid_t> pids;
        for (const auto& sent : table->sentSignals()) {
            EXPECT_EQ(sent.signal, SIGTERM);
            pids.push_back(sent.pid);
        }
        return pids;
    }

    bool running(pid_t pid) { return table->lookup(pid).has_value(); }
};

TEST_F(AerialServiceRefreshTest, BeforeOS27WithoutTheMarkerOnlyTheAgentIsStoppedAndNotAwaited) {
    setOS(26);
    const pid_t agent = addAgent();
    const pid_t extension = addExtension();
    const auto started = clock.now();
    auto handle = runOnClock(manager->refreshServicesForStagedAssets());
    EXPECT_NO_THROW(handle.result());
    // The extension runs as well but gets no signal: before OS 27 the refresh leaves it alone.
    EXPECT_EQ(signalled(), std::vector<pid_t>{agent});
    EXPECT_TRUE(running(extension));
    EXPECT_EQ(lookupCount("WallpaperAgent"), 1); // the stop's lookup; no wait
    // Manual time: the refresh takes a fixed 1.5 seconds here, with no polling for an exit or a
    // relaunch.
    EXPECT_EQ(clock.now() - started, std::chrono::milliseconds(1500));
    EXPECT_TRUE(manager->operationRestartedServices);
    EXPECT_TRUE(manager->lastWallpaperWriteDate);
    EXPECT_EQ(manager->diagnosticStep, AerialRecoveryFailureDiagnostics::Step::serviceRefresh);
    EXPECT_TRUE(logs.has("Starting service refresh for staged assets in modern mode"));
    // Status 0 stands for a process that was found and signalled; 1 and 2 appear in later tests
    // for none found and for a failed stop.
    EXPECT_TRUE(logs.has("Terminated or confirmed absent: WallpaperAgent (status: 0)"));
    EXPECT_TRUE(logs.has("Refreshed and observed services reload for staged assets in modern mode"));
}

TEST_F(AerialServiceRefreshTest, BeforeOS27TheMarkerRestartsTheAgentAndAwaitsANewOne) {
    setOS(26);
    // The marker file is the one difference from the previous test's set-up; it makes the refresh
    // wait for a new agent.
    writeText(AerialManager::serviceRefreshMarkerPath(), "pending");
    const pid_t agent = addAgent();
    const pid_t extension = addExtension();
    pid_t relaunched = 0;
    // Without this replacement the wait for a relaunch would run into its time-out and the refresh
    // would throw.
    onEnd = [&](const platform::ipc::ProcessInfo& info) {
        if (info.name == "WallpaperAgent") {
            relaunched = addAgent();
        }
    };
    EXPECT_NO_THROW(runOnClock(manager->refreshServicesForStagedAssets()).result());
    EXPECT_EQ(signalled(), std::vector<pid_t>{agent});
    // Even with the marker, the extension is not stopped before OS 27.
    EXPECT_TRUE(running(extension));
    EXPECT_TRUE(running(relaunched));
}

TEST_F(AerialServiceRefreshTest, FromOS27AnExtensionThatCameBackIsStoppedAgainAndNotTakenForTheRelaunch) {
    setOS(27);
    const pid_t agent = addAgent();
    const pid_t extension = addExtension();
    pid_t cameBack = 0;
    pid_t relaunchedExtension = 0;
    pid_t relaunchedAgent = 0;
    // The first stop, of the old extension, matches neither branch, so nothing replaces it yet.
    // The agent's end brings a new agent and a second extension, and the end of that one brings
    // the third.
    onEnd = [&](const platform::ipc::ProcessInfo& info) {
        if (info.pid == agent) {
            relaunchedAgent = addAgent();
            cameBack = addExtension(); // started for the old agent while it went
        } else if (info.pid == cameBack) {
            relaunchedExtension = addExtension();
        }
    };
    EXPECT_NO_THROW(runOnClock(manager->refreshServicesForStagedAssets()).result());
    // The extension goes first, then the agent, then the extension that came back in between. If
    // that one were taken for the relaunch, the third pid would be missing.
    EXPECT_EQ(signalled(), (std::vector<pid_t>{extension, agent, cameBack}));
    EXPECT_TRUE(running(relaunchedAgent));
    EXPECT_TRUE(running(relaunchedExtension));
}

TEST_F(AerialServiceRefreshTest, OnlyThisUsersProcessesRunningTheSystemsProgramAreStopped) {
    setOS(27);
    // The first process has the right name and user but another program; the second has the right
    // name and program but another user. Each fails one of the two conditions for being stopped.
    const pid_t sameName = table->add("WallpaperAgent", "/usr/local/bin/WallpaperAgent", ::geteuid());
    const pid_t otherUser = table->add("WallpaperAgent", agentProgram, ::geteuid() + 1);
    manager->killProcess("WallpaperAgent");
    EXPECT_TRUE(signalled().empty());
    EXPECT_TRUE(running(sameName));
    EXPECT_TRUE(running(otherUser));
    // Status 1 means that no process of ours was found to stop, which counts as absent although
    // two others of that name are running.
    EXPECT_TRUE(logs.has("Terminated or confirmed absent: WallpaperAgent (status: 1)"));

    // With no agent of ours running, the restart neither waits for an exit nor for a relaunch,
    // and the extension that was not running is not awaited either.
    logs.clear();
    EXPECT_NO_THROW(runOnClock(manager->restartWallpaperServices(true)).result());
    EXPECT_TRUE(signalled().empty());
    // 1 + 2 = 3: a wait for an exit or a relaunch would have added polls to the count.
    EXPECT_EQ(lookupCount("WallpaperAgent"), 3); // the stop above, the restart's listing and stop
}

TEST_F(AerialServiceRefreshTest, TimeOutsAndPollCountsOnTheManualClock) {
    setOS(27);
    // A process that does not go: 5 s polled every 0.1 s.
    processesIgnoreSignals = true;
    const pid_t stubborn = addAgent();
    // 5 s / 0.1 s gives 50 lookups, one for each poll, before the wait gives up.
    auto exit =
        runOnClock(manager->waitForProcessExit("WallpaperAgent", {stubborn}, AerialManager::exitTimeout));
    EXPECT_EQ(failureText(exit),
              "Invalid manifest: WallpaperAgent did not exit during the wallpaper service refresh");
    EXPECT_EQ(lookupCount("WallpaperAgent"), 50);

    // A process that does not come back: 8 s polled every 0.2 s.
    auto relaunch = runOnClock(
        manager->waitForProcessRelaunch("WallpaperAgent", {stubborn}, AerialManager::relaunchTimeout));
    // The stubborn process is still running under the name, but its pid is in the set of old ones,
    // so it is not taken for a relaunch.
    EXPECT_EQ(failureText(relaunch),
              "Invalid manifest: WallpaperAgent did not relaunch after the wallpaper service refresh");
    // The count runs on through the test: 50 from the exit wait plus 8 s / 0.2 s = 40 from this
    // one.
    EXPECT_EQ(lookupCount("WallpaperAgent"), 50 + 40);

    // An empty set returns at once, without a lookup.
    EXPECT_NO_THROW(
        runOnClock(manager->waitForProcessExit("WallpaperAgent", {}, AerialManager::exitTimeout)).result());
    // Still 50 + 40: with no pids to wait for, there is nothing to look up.
    EXPECT_EQ(lookupCount("WallpaperAgent"), 90);
}

TEST_F(AerialServiceRefreshTest, AFailureToListOrSignalIsAnErrorFromOS27Only) {
    // The lookup tool cannot be started, so the manager cannot tell whether a process of that name
    // runs at all.
    lookupToolMissing = true;
    setOS(26);
    EXPECT_NO_THROW(manager->killProcess("WallpaperAgent"));
    EXPECT_TRUE(logs.has("Could not list processes named WallpaperAgent"));
    // The failure is logged and the answer is an empty set, the same as for a name with no
    // processes.
    EXPECT_TRUE(manager->processIdentifiers("WallpaperAgent").empty());
    EXPECT_TRUE(logs.has("Could not inspect process WallpaperAgent: No such file or directory"));
    setOS(27);
    // From OS 27 the same failure is thrown, because the refresh must not go on as if the process
    // were absent.
    EXPECT_THROW(manager->killProcess("WallpaperAgent"), std::runtime_error);

    // A process of ours that the signal does not reach.
    lookupToolMissing = false;
    auto refusing = std::make_shared<FakeProcessTable>();
    // Passes listing and lookup on to the real fake table but refuses the signal, so the manager
    // finds a matching process and then fails to stop it.
    class Refusing : public platform::ipc::ProcessTable {
    public:
        explicit Refusing(std::shared_ptr<FakeProcessTable> inner) : inner_(std::move(inner)) {}
        std::vector<platform::ipc::ProcessInfo> list() override { return inner_->list(); }
        std::optional<platform::ipc::ProcessInfo> lookup(pid_t pid) override { return inner_->lookup(pid); }
        // Returns false without touching the inner table, so the process stays there and no signal
        // is recorded.
        bool signalIfExecutable(pid_t, const fs::path&, int) override { return false; }

    private:
        std::shared_ptr<FakeProcessTable> inner_;
    };
    // The "this->" is needed: the new variable's name is already in scope in its own initialiser
    // and hides the method.
    auto environment = this->environment();
    table->add("WallpaperAgent", agentProgram, ::geteuid());
    environment.processes = std::make_shared<Refusing>(table);
    AerialManager failing(AerialSystemMode::modern, environment);
    try {
        failing.killProcess("WallpaperAgent");
        // Reached when nothing was thrown; without it the test would pass in that case.
        ADD_FAILURE() << "the stop did not fail";
    } catch (const AerialError& error) {
        EXPECT_EQ(error.reason(), "Could not terminate WallpaperAgent (status 2)");
    }
    setOS(26);
    // The same manager now logs what it threw before: the system version is read at the time of
    // the call and not fixed at construction.
    EXPECT_NO_THROW(failing.killProcess("WallpaperAgent"));
    EXPECT_TRUE(logs.has("Could not terminate WallpaperAgent (status 2); preserving pre-macOS 27 behavior"));
}

TEST_F(AerialServiceRefreshTest, TheLookupsOutputIsReadAsWhiteSpaceSeparatedIdentifiers) {
    auto environment = this->environment();
    environment.runTool = [](const fs::path&, const std::vector<std::string>&) {
        // Blank lines, tabs and leading spaces separate the entries. "x14" is no number and
        // 99999999999 does not fit a pid_t, so both are dropped; -7 parses and is kept.
        return AerialManager::ToolResult{true, "", 0, "  12 \n\n 13\tx14\n99999999999\n-7\n"};
    };
    AerialManager reading(AerialSystemMode::modern, environment);
    EXPECT_EQ(reading.processIdentifiers("WallpaperAgent"), (std::set<pid_t>{12, 13, -7}));
    environment.runTool = [](const fs::path&, const std::vector<std::string>&) {
        // The exit status is 1 here, so the output is ignored and the printed 12 does not appear
        // in the result.
        return AerialManager::ToolResult{true, "", 1, "12\n"};
    };
    AerialManager noMatch(AerialSystemMode::modern, environment);
    EXPECT_TRUE(noMatch.processIdentifiers("WallpaperAgent").empty());
}

TEST_F(AerialServiceRefreshTest, ACancelledRefreshStopsNothingAndLeavesTheFlag) {
    setOS(27);
    const pid_t agent = addAgent();
    // The refresh starts on a task that was cancelled while it waited for its turn.
    std::mutex mutex;
    std::optional<platform::core::Continuation<void>> turn;
    // The body parks itself on the continuation first and calls the refresh once it is resumed.
    // This gives the test a moment to cancel the task before the refresh begins.
    auto body = [&]() -> platform::core::Task<void> {
        auto wait = [&](platform::core::Continuation<void> continuation) {
            std::lock_guard lock(mutex);
            turn = std::move(continuation);
        };
        co_await platform::core::withContinuation<void>(wait);
        co_await manager->refreshServicesForStagedAssets();
    };
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), body);
    // Waits until the body has parked, at most 5000 times 200 microseconds, about a second or a
    // little more. The inner block releases the lock before the sleep, so that the body can store
    // its continuation.
    for (int spin = 0; spin < 5000; ++spin) {
        {
            std::lock_guard lock(mutex);
            if (turn) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The cancel must come before the resume; the other way round the refresh could already be at
    // work when the cancellation arrives.
    handle.cancel();
    {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(turn);
        turn->resume();
    }
    ASSERT_TRUE(handle.wait(std::chrono::seconds(5)));
    EXPECT_THROW(handle.result(), platform::core::CancellationError);
    EXPECT_TRUE(running(agent));
    // The flag is still false, so a caller can tell that no services were restarted.
    EXPECT_FALSE(manager->operationRestartedServices);
}

// Adds a daemon of the test's own to the same process table and clock, since the legacy refresh
// asks a daemon to kill the service before it stops the agent itself.
class AerialLegacyRefreshTest : public AerialServiceRefreshTest {
protected:
    // The test's pid is part of the name, so test programs running side by side do not share a
    // service.
    std::string service = "com.test.aerial-refresh-" + std::to_string(::getpid());
    std::unique_ptr<platform::ipc::RouteServer> server;
    int kills = 0;

    // The daemon answers one route with the given value. It must be started before the client is
    // used, and it stays in the fixture so that it outlives the call.
    std::unique_ptr<AerialManager> legacyWithDaemon(bool answer) {
        server = std::make_unique<platform::ipc::RouteServer>(
            service, platform::ipc::ServiceScope::privileged, platform::ipc::PeerRequirement::sameUser());
        server->registerRoute<platform::ipc::NoMessage, bool>(
            Routes::killIdleassetsd(), [this, answer](const platform::ipc::NoMessage&) {
                // Counted for a false answer too: the number is that of requests received, not of
                // successful kills.
                ++kills;
                return answer;
            });
        server->start();
        DaemonClient::Options options;
        // The link names the running test program, so the bundle is the folder that holds it.
        options.bundle = fs::read_symlink("/proc/self/exe").parent_path();
        auto client = DaemonClient::create(service, options);
        auto environment = this->environment();
        environment.daemonClient = [client] { return client; };
        return std::make_unique<AerialManager>(AerialSystemMode::legacy, environment);
    }

    void TearDown() override {
        if (server) {
            // Stopped while the fixture still exists, because the route's handler captures it and
            // writes to the counter. Tests that never made a server have none to stop.
            server->stop();
        }
    }
};

TEST_F(AerialLegacyRefreshTest, TheDaemonRestartsTheServiceThenTheAgentIsStopped) {
    auto legacy = legacyWithDaemon(true);
    const pid_t agent = addAgent();
    // The service's database goes first, so that the restarted service builds it afresh.
    const fs::path database = AerialManager::legacyServiceDirectory() / "Aerial.sqlite";
    writeText(database, "old");
    const auto started = clock.now();
    EXPECT_NO_THROW(runOnClock(legacy->refreshLegacyStagedAssets()).result());
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(signalled(), std::vector<pid_t>{agent});
    // The legacy path takes five seconds of manual time in all.
    EXPECT_EQ(clock.now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(database));
    EXPECT_TRUE(logs.has("Successfully killed idleassetsd via daemon"));
    EXPECT_TRUE(logs.has("Starting service refresh for staged assets in legacy mode"));
}

TEST_F(AerialLegacyRefreshTest, WithoutADaemonOrWithAFalseAnswerTheRefreshFails) {
    // No daemon client at all.
    auto without = makeManager(AerialSystemMode::legacy);
    const pid_t agent = addAgent();
    auto none = runOnClock(without->refreshServicesForStagedAssets());
    // A missing client and a false answer end in the same error, so the log lines are what tells
    // them apart.
    EXPECT_EQ(failureText(none), "Daemon not available for privileged operations");
    EXPECT_TRUE(logs.has("DaemonClient not available for killing idleassetsd"));
    EXPECT_TRUE(without->lastWallpaperWriteDate);

    // The same agent still runs, so the last check covers both refreshes: the daemon's step comes
    // first, and its failure ends the refresh before the agent is stopped.
    auto refusing = legacyWithDaemon(false);
    auto answer = runOnClock(refusing->refreshServicesForStagedAssets());
    EXPECT_EQ(failureText(answer), "Daemon not available for privileged operations");
    EXPECT_TRUE(logs.has("Failed to kill idleassetsd via daemon"));
    // The failure's time counts as a recent write; nothing was stopped.
    EXPECT_TRUE(refusing->lastWallpaperWriteDate);
    EXPECT_TRUE(running(agent));
}

} // namespace
