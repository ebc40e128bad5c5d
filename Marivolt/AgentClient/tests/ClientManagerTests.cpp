#include "ClientManagerFixture.hpp"

#include "Marivolt/AgentControl/ProcessStartTime.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <condition_variable>
#include <mutex>

namespace marivolt::testing {
namespace {

// ---- start-up ----

TEST_F(ClientManagerTest, ARunningAgentOfTheBuildIsReusedWithoutTouchingTheRegistration) {
    const pid_t pid = addClient();
    start();
    EXPECT_TRUE(logged("Reusing wallpaper client " + std::to_string(pid)));
    EXPECT_TRUE(manager->isClientRunning.get());
    EXPECT_TRUE(manager->hasCompletedStartup());
    EXPECT_FALSE(manager->isLaunching());
    EXPECT_EQ(service->registrations, 0);
    EXPECT_EQ(service->unregistrations, 0);
    EXPECT_EQ(readyCalls, 0);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(manager->clientInfo().versionDescription(), "1.0 (7)");
    EXPECT_EQ(manager->identity().label(), "com.pelwarn.Marivolt.Wallpaper.agent");
    EXPECT_EQ(manager->identity().appURL, app);
}

// The answer names a process; the pass waits in 100 ms steps for that one to be a finished agent.
TEST_F(ClientManagerTest, TheReplyingAgentIsWaitedForInSteps) {
    pid_t pid = addClient(launching());
    readySteps.push_back(replies(pid));
    start();
    EXPECT_EQ(service->registrations, 1) << "not a finished agent, so the job is brought up to date";
    EXPECT_TRUE(manager->isLaunching());
    clock.advance(300ms);
    EXPECT_TRUE(manager->isLaunching());
    // It finishes launching: the next step sees it.
    applications.clear();
    addDescription(pid);
    clock.advance(100ms);
    EXPECT_FALSE(manager->isLaunching());
    EXPECT_TRUE(logged("Wallpaper agent ready: " + std::to_string(pid)));
    EXPECT_TRUE(manager->isClientRunning.get());
    EXPECT_EQ(readyCalls, 1);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ClientManagerTest, AReplyWithoutAFinishedAgentFailsAfterFiveSecondsUnlessAnotherShowsUp) {
    struct Case {
        const char* what;
        bool concurrentAgent;
    } cases[] = {{"nobody shows up", false}, {"a concurrent agent shows up", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.reset();
        drain();
        applications.clear();
        sink->clear();
        alerts.clear();
        readyCalls = 0;
        const pid_t ghost = 4'000'000; // no such process
        readySteps = {replies(ghost), replies(ghost)};
        start();
        clock.advance(4900ms);
        EXPECT_TRUE(manager->isLaunching());
        EXPECT_EQ(readyCalls, 1);
        clock.advance(100ms);
        // The 50th step failed the wait; now the two-second adoption window runs.
        EXPECT_TRUE(manager->isLaunching());
        pid_t concurrent = 0;
        if (c.concurrentAgent) {
            clock.advance(1500ms);
            concurrent = addClient();
            clock.advance(100ms);
            EXPECT_TRUE(logged("Adopting concurrent wallpaper client " + std::to_string(concurrent)));
            EXPECT_FALSE(manager->isLaunching());
            EXPECT_TRUE(manager->isClientRunning.get());
            EXPECT_EQ(readyCalls, 1) << "adopted: no repair";
            EXPECT_EQ(service->unregistrations, 0);
            continue;
        }
        clock.advance(1900ms);
        EXPECT_EQ(readyCalls, 1);
        clock.advance(100ms);
        // unavailable: one repair and one more question, which fails the same way.
        EXPECT_EQ(readyCalls, 2);
        clock.advance(7s);
        EXPECT_FALSE(manager->isLaunching());
        EXPECT_EQ(readyCalls, 2);
        EXPECT_EQ(logCount("Re-registering com.pelwarn.Marivolt.Wallpaper.agent after it failed to start"),
                  1);
        EXPECT_TRUE(logged("Wallpaper agent startup failed: " + unavailableText));
        EXPECT_EQ(alerts, std::vector<std::string>{unavailableText});
        EXPECT_FALSE(manager->isClientRunning.get());
        service->unregistrations = 0;
    }
}

// After a failed question the pass repairs the registration exactly once, and only for a time-out
// or an unavailable agent; each failure ends in the log, and in an alert on the classic path.
TEST_F(ClientManagerTest, OnlyTimeoutAndUnavailableLeadToOneRepair) {
    const std::string timeoutText = "The wallpaper helper did not finish starting. Try again.";
    const std::string approvalText =
        "Allow Marivolt\u2019s background activity in System Settings \u2192 General \u2192 Login Items & "
        "Extensions to start wallpaper.";
    const std::string signatureText = "The wallpaper helper\u2019s signature could not be verified.";
    struct Case {
        const char* what;
        std::vector<Code> answers; // the questions' errors, in order
        bool approvalRequired;     // the service reports the item waiting for approval
        int questions;             // questions asked
        int repairs;               // unregistrations by repair()
        std::optional<std::string> failure;
    } cases[] = {
        {"timeout twice", {Code::timeout, Code::timeout}, false, 2, 1, timeoutText},
        {"unavailable, then timeout", {Code::unavailable, Code::timeout}, false, 2, 1, timeoutText},
        {"timeout, then an answer", {Code::timeout}, false, 2, 1, std::nullopt},
        {"invalid signature: no retry", {Code::invalidSignature}, false, 1, 0, signatureText},
        {"approval required: not even asked", {}, true, 0, 0, approvalText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.reset();
        drain();
        applications.clear();
        sink->clear();
        alerts.clear();
        readyCalls = 0;
        service = std::make_shared<FakeAgentService>();
        if (c.approvalRequired)
            service->currentStatus = service->statusAfterRegistering = 2;
        readySteps.clear();
        for (auto code : c.answers)
            readySteps.push_back(fails(code));
        if (!c.failure)
            readySteps.push_back(answersAfter([this]() -> std::optional<std::int32_t> {
                addClient();
                return 1;
            }));
        start();
        // Each failed question waits out the two-second adoption window.
        clock.advance(10s);
        EXPECT_FALSE(manager->isLaunching());
        EXPECT_EQ(readyCalls, c.questions);
        EXPECT_EQ(service->unregistrations, c.repairs);
        EXPECT_EQ(logCount("Re-registering"), c.repairs);
        EXPECT_EQ(bootOuts.size(), std::size_t(c.repairs)) << "the stale job is booted out by the repair";
        bootOuts.clear();
        if (c.failure) {
            EXPECT_TRUE(logged("Wallpaper agent startup failed: " + *c.failure));
            EXPECT_EQ(alerts, std::vector<std::string>{*c.failure});
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_TRUE(logged("Adopting concurrent wallpaper client"))
                << "the answer named pid 1; the agent that came up is adopted";
            EXPECT_TRUE(manager->isClientRunning.get());
        }
    }
}

// ---- retiring ----

TEST_F(ClientManagerTest, OnlyOutdatedAgentsArePostedAndWaitedFor) {
    const pid_t older = addClient(
        at(temp.path() / "Old" / "Marivolt.app" / "Contents" / "Resources" / "MarivoltWallpaper.app"));
    const pid_t current = addClient();
    const pid_t otherBuild = addClient();
    foreignBuilds.insert(otherBuild);
    // A renderer of another location goes too: the activation policy plays no part here.
    const pid_t renderer =
        addClient(at(temp.path() / "Old" / "MarivoltWallpaper.app", ActivationPolicy::prohibited));
    start();
    const std::string list =
        std::to_string(older) + "," + std::to_string(otherBuild) + "," + std::to_string(renderer);
    EXPECT_EQ(posted, std::vector<std::string>{list}) << "only the outdated ones, in the system's order";
    EXPECT_TRUE(logged("Waiting for outdated wallpaper clients to exit: " + list));
    EXPECT_TRUE(manager->isLaunching());
    // They quit on receipt; the next step sees them gone and the pass reuses the current agent.
    for (pid_t pid : {older, otherBuild, renderer})
        endClient(pid, false);
    clock.advance(100ms);
    EXPECT_FALSE(manager->isLaunching());
    EXPECT_TRUE(logged("Reusing wallpaper client " + std::to_string(current)));
    EXPECT_EQ(service->registrations, 0);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ClientManagerTest, AnOutdatedAgentThatIgnoresTheRequestFailsThePassAfterFiveSeconds) {
    for (auto path : {ActiveWallpaperPath::classic, ActiveWallpaperPath::extension}) {
        SCOPED_TRACE(toString(path));
        manager.reset();
        drain();
        applications.clear();
        sink->clear();
        alerts.clear();
        posted.clear();
        settings.activeWallpaperPath().set(path);
        const pid_t stubborn = addClient(at(temp.path() / "Elsewhere.app"));
        start();
        EXPECT_EQ(posted, std::vector<std::string>{std::to_string(stubborn)});
        clock.advance(4900ms);
        EXPECT_TRUE(manager->isLaunching());
        clock.advance(100ms);
        EXPECT_FALSE(manager->isLaunching());
        EXPECT_TRUE(logged("Wallpaper agent startup failed: " + unavailableText));
        EXPECT_EQ(readyCalls, 0) << "the pass ends before the job is touched";
        EXPECT_EQ(service->registrations, 0);
        if (path == ActiveWallpaperPath::classic) {
            EXPECT_EQ(alerts, std::vector<std::string>{unavailableText});
        } else {
            EXPECT_TRUE(alerts.empty()) << "on the extension path the failure is only logged";
        }
        endClient(stubborn, false);
    }
}

// ---- which process is the client ----

// The recorded renderer is told apart by its identifier and start time; a process that merely
// has the renderer's old identifier (started one clock tick or more later) can be the client.
// The test process itself is the candidate, so the kernel's start time is real.
TEST_F(ClientManagerTest, TheRecordedRendererIsNeverTheClient) {
    const pid_t self = ::getpid();
    const auto startTime = processStartTime(self);
    ASSERT_TRUE(startTime);
    addDescription(self);
    addClient(launching()); // never the client: keeps the pass from failing
    start();
    ASSERT_TRUE(manager->runningClient());

    struct Case {
        const char* what;
        std::optional<std::int64_t> pid;
        std::optional<double> launchedAt;
        bool isClient;
    } cases[] = {
        {"no renderer recorded", std::nullopt, std::nullopt, true},
        {"the renderer, same start", self, *startTime, false},
        {"the renderer, start within the tick", self, *startTime + 0.004, false},
        {"no start time recorded", self, std::nullopt, false},
        {"start time 0", self, 0.0, false},
        {"identifier reused one tick later", self, *startTime - 0.01, true},
        {"identifier reused a second later", self, *startTime - 1.0, true},
        {"another renderer", self + 1, *startTime, true},
        {"a value that fits no process", std::int64_t(self) + (std::int64_t(1) << 32), *startTime, true},
        {"zero", 0, 0.0, true},
    };
    for (const auto& c : cases) {
        if (c.pid)
            suite.set(PropertyList(*c.pid), "wallpaperRendererPID");
        else
            suite.removeObject("wallpaperRendererPID");
        if (c.launchedAt)
            suite.set(PropertyList(*c.launchedAt), "wallpaperRendererLaunchedAt");
        else
            suite.removeObject("wallpaperRendererLaunchedAt");
        auto client = manager->runningClient();
        EXPECT_EQ(client != nullptr, c.isClient) << c.what;
        if (client) {
            EXPECT_EQ(client->processIdentifier(), self) << c.what;
        }
    }
}

TEST_F(ClientManagerTest, OnlyAFinishedAgentOfThisLocationAndBuildIsTheClient) {
    fs::create_directories(temp.path() / "Links");
    fs::create_directory_symlink(app, temp.path() / "Links" / "Marivolt.app");
    struct Case {
        const char* what;
        Options options;
        bool foreignBuild;
        bool isClient;
    } cases[] = {
        {"the agent", Options(), false, true},
        {"the agent through a link",
         at(temp.path() / "Links" / "Marivolt.app" / "Contents" / "Resources" / "MarivoltWallpaper.app"),
         false, true},
        {"a renderer by its policy", withPolicy(ActivationPolicy::prohibited), false, false},
        {"a regular application", withPolicy(ActivationPolicy::regular), false, true},
        {"still launching", launching(), false, false},
        {"another location", at(temp.path() / "Copy.app"), false, false},
        {"another build", Options(), true, false},
    };
    const pid_t keep = addClient(launching());
    start();
    for (const auto& c : cases) {
        applications.resize(1);
        foreignBuilds.clear();
        const pid_t pid = addClient(c.options);
        if (c.foreignBuild)
            foreignBuilds.insert(pid);
        auto client = manager->runningClient();
        EXPECT_EQ(client != nullptr, c.isClient) << c.what;
        if (client) {
            EXPECT_EQ(client->processIdentifier(), pid);
        }
        endClient(pid, false);
        EXPECT_FALSE(manager->runningClient()) << c.what << ": a terminated process never is";
    }
    (void)keep;
}

// ---- playback ----

TEST_F(ClientManagerTest, TheAgentQuittingStopsPlaybackOnlyOnTheClassicPath) {
    for (auto path : {ActiveWallpaperPath::classic, ActiveWallpaperPath::extension}) {
        SCOPED_TRACE(toString(path));
        manager.reset();
        drain();
        applications.clear();
        sink->clear();
        settings.activeWallpaperPath().set(path);
        const pid_t pid = addClient();
        start();
        playerManager->setPlaybackState(PlaybackState::playing);
        drain();
        ASSERT_TRUE(manager->isClientRunning.get());
        endClient(pid);
        drain();
        EXPECT_FALSE(manager->isClientRunning.get());
        if (path == ActiveWallpaperPath::classic) {
            EXPECT_TRUE(logged("Wallpaper client quit; stopping playback"));
            EXPECT_EQ(playbackState(), PlaybackState::stopped);
            EXPECT_EQ(store.configuration().playbackState, PlaybackState::stopped) << "saved for the agent";
        } else {
            EXPECT_FALSE(logged("Wallpaper client quit"));
            EXPECT_EQ(playbackState(), PlaybackState::playing);
        }
        EXPECT_EQ(readyCalls, 0) << "stopped playback asks for no new agent";
    }
}

TEST_F(ClientManagerTest, PlayingWithoutAnAgentStartsOnePassAndRequestsDuringItAreDropped) {
    const pid_t first = addClient();
    start();
    endClient(first);
    drain();
    ASSERT_FALSE(manager->isClientRunning.get());
    ASSERT_EQ(playbackState(), PlaybackState::stopped);

    pid_t launched = 0;
    readySteps.push_back(answersAfter(
        [&]() -> std::optional<std::int32_t> {
            launched = addClient();
            return launched;
        },
        true));
    playerManager->setPlaybackState(PlaybackState::playing);
    drain();
    EXPECT_TRUE(manager->isLaunching());
    EXPECT_EQ(readyCalls, 1);
    // More requests while the pass runs: dropped.
    playerManager->setPlaybackState(PlaybackState::paused);
    playerManager->setPlaybackState(PlaybackState::playing);
    setPath(ActiveWallpaperPath::extension);
    setPath(ActiveWallpaperPath::classic);
    drain();
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(playbackState(), PlaybackState::playing) << "no agent, but a pass runs: playback stays";

    ASSERT_TRUE(pendingReady);
    pendingReady->resume();
    drain();
    EXPECT_TRUE(logged("Wallpaper agent ready: " + std::to_string(launched)));
    EXPECT_FALSE(manager->isLaunching());
    EXPECT_TRUE(manager->isClientRunning.get());
    EXPECT_EQ(playbackState(), PlaybackState::playing);
    EXPECT_EQ(readyCalls, 1);
}

TEST_F(ClientManagerTest, SwitchingToTheClassicPathWhilePlayingStartsAPass) {
    settings.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    addClient(launching()); // keeps the first pass waiting on no one
    readySteps.push_back(fails(Code::invalidSignature));
    start();
    clock.advance(3s);
    ASSERT_TRUE(manager->hasCompletedStartup());
    EXPECT_TRUE(alerts.empty()) << "the first pass failed on the extension path: logged only";
    playerManager->setPlaybackState(PlaybackState::playing);
    drain();
    EXPECT_EQ(readyCalls, 1) << "playing on the extension path starts no pass";
    EXPECT_EQ(playbackState(), PlaybackState::playing);

    readySteps.push_back(fails(Code::invalidSignature));
    setPath(ActiveWallpaperPath::classic);
    clock.advance(3s);
    EXPECT_EQ(readyCalls, 2);
    EXPECT_EQ(alerts.size(), 1u) << "the classic path shows the failure";
    // The failed pass on the classic path leaves no agent: playback stops.
    EXPECT_EQ(playbackState(), PlaybackState::stopped);
    EXPECT_TRUE(logged("Wallpaper client quit; stopping playback"));

    readySteps.push_back(fails(Code::invalidSignature));
    playerManager->setPlaybackState(PlaybackState::playing);
    drain();
    clock.advance(3s);
    EXPECT_EQ(readyCalls, 3) << "playing again with no agent asks again";
    setPath(ActiveWallpaperPath::extension);
    clock.advance(3s);
    EXPECT_EQ(readyCalls, 3) << "switching to the extension path starts none";
}

TEST_F(ClientManagerTest, AQuitDuringAPassActsWhenThePassEnds) {
    const pid_t agentPid = addClient();
    start();
    playerManager->setPlaybackState(PlaybackState::playing);
    drain();
    // A new pass starts (another location's agent showed up) and waits for it to exit.
    const pid_t older = addClient(at(temp.path() / "Old.app"));
    endClient(agentPid, false);
    playerManager->setPlaybackState(PlaybackState::paused);
    playerManager->setPlaybackState(PlaybackState::playing);
    drain();
    ASSERT_TRUE(manager->isLaunching());
    announce();
    drain();
    EXPECT_EQ(playbackState(), PlaybackState::playing) << "nothing changes while the pass runs";
    clock.advance(5s);
    EXPECT_FALSE(manager->isLaunching());
    EXPECT_EQ(playbackState(), PlaybackState::stopped);
    endClient(older, false);
}

// ---- listings on other threads ----

// The running applications as a thread of a pool lists them: a listing copies the list the test
// keeps (under the lock) and, when the gate is armed, waits after copying until the test opens
// it, so its answer can come back after that of a listing begun later. The test changes the list
// under the lock only.
class GatedListing {
public:
    explicit GatedListing(ClientManager::Applications& source) : source_(source) {}

    ClientManager::Applications operator()() {
        std::unique_lock lock(mutex_);
        ++listings_;
        if (platform::core::MainExecutor::isMainThread())
            ++onMainThread_;
        waitIfArmed(armedBeforeCopy_, lock);
        auto copy = source_;
        waitIfArmed(armed_, lock);
        return copy;
    }
    template <class F> auto locked(F&& change) {
        std::lock_guard lock(mutex_);
        return change();
    }
    void arm() { locked([this] { armed_ = true; }); }
    // The next listing waits before it copies the list (it reads what the test changes meanwhile).
    void armBeforeCopy() { locked([this] { armedBeforeCopy_ = true; }); }
    void open() {
        locked([this] { open_ = true; });
        changed_.notify_all();
    }
    int waiting() { return locked([this] { return waiting_; }); }
    int listings() { return locked([this] { return listings_; }); }
    int onMainThread() { return locked([this] { return onMainThread_; }); }

private:
    // When `armed`, disarms it and waits (the lock released) until the test opens the gate.
    void waitIfArmed(bool& armed, std::unique_lock<std::mutex>& lock) {
        if (!armed)
            return;
        armed = false;
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, 5s, [this] { return open_; });
        open_ = false;
        --waiting_;
    }

    ClientManager::Applications& source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool armedBeforeCopy_ = false;
    bool open_ = false;
    int waiting_ = 0;
    int listings_ = 0;
    int onMainThread_ = 0;
};

class ClientManagerListingTest : public ClientManagerTest {
protected:
    ClientManagerListingTest() {
        listingExecutor = pool.get();
        listing = [this] { return gated(); };
    }
    ~ClientManagerListingTest() override {
        gated.open();
        manager.reset();
        pool->shutdown(); // the listings out finish and hand their answers to the main executor
        drain();
    }
    // Runs main-executor work as answers come from the pool until `done` holds.
    static bool pumpUntil(const std::function<bool()>& done) {
        return MainExecutor::shared().runUntil(done, 5s);
    }
    // Lets answers already under way arrive.
    static void settle() {
        MainExecutor::shared().runUntil([] { return false; }, 150ms);
    }
    pid_t addListedClient() {
        return gated.locked([this] { return addClient(); });
    }
    void startAndSettle() {
        start();
        ASSERT_TRUE(pumpUntil([this] { return manager->hasCompletedStartup(); }));
        settle();
    }

    std::shared_ptr<platform::core::ThreadPool> pool = platform::core::ThreadPool::make(2, "listing");
    GatedListing gated{applications};
};

// A listing for the client table that began before the pass's last one comes back after it with
// an agent that was not there yet: it is dropped, rather than saying the agent quit and stopping
// its playback.
TEST_F(ClientManagerListingTest, AnAnswerBegunBeforeANewerOneNeverReplacesIt) {
    const pid_t first = addListedClient();
    startAndSettle();
    ASSERT_TRUE(manager->isClientRunning.get());
    gated.locked([&] { endClient(first); });
    ASSERT_TRUE(pumpUntil([this] { return !manager->isClientRunning.get(); }));
    settle();

    gated.arm();
    announce(); // the table changes: its listing copies the list without an agent and waits
    ASSERT_TRUE(pumpUntil([this] { return gated.waiting() == 1; }));
    EXPECT_FALSE(manager->isClientRunning.get());

    pid_t launched = 0;
    readySteps.push_back(answersAfter([&]() -> std::optional<std::int32_t> {
        launched = addListedClient();
        return launched;
    }));
    playerManager->setPlaybackState(PlaybackState::playing);
    ASSERT_TRUE(pumpUntil([this] { return readyCalls == 1 && !manager->isLaunching(); }));
    EXPECT_TRUE(logged("Wallpaper agent ready: " + std::to_string(launched)));
    EXPECT_TRUE(manager->isClientRunning.get()) << "the pass's own last listing";

    gated.open();
    ASSERT_TRUE(pumpUntil([this] { return gated.waiting() == 0; }));
    settle();
    EXPECT_TRUE(manager->isClientRunning.get()) << "the older answer came back last";
    EXPECT_EQ(playbackState(), PlaybackState::playing);
    EXPECT_FALSE(logged("Wallpaper client quit"));
    EXPECT_EQ(gated.onMainThread(), 0) << "no listing on the main thread";
}

// Announcements while the table's listing is out make one more listing, whose answer is
// published; a manager that goes while its listing is out is left alone when the answer comes.
TEST_F(ClientManagerListingTest, AnnouncementsWhileAListingIsOutMakeOneMore) {
    const pid_t pid = addListedClient();
    startAndSettle();
    ASSERT_TRUE(manager->isClientRunning.get());
    const int before = gated.listings();

    gated.arm();
    announce();
    ASSERT_TRUE(pumpUntil([this] { return gated.waiting() == 1; }));
    gated.locked([&] { endClient(pid, false); });
    announce();
    announce();
    EXPECT_TRUE(manager->isClientRunning.get()) << "nothing is known before a listing comes back";
    gated.open();
    ASSERT_TRUE(pumpUntil([this] { return !manager->isClientRunning.get(); }));
    settle();
    EXPECT_EQ(gated.listings(), before + 2);

    gated.arm();
    announce();
    ASSERT_TRUE(pumpUntil([this] { return gated.waiting() == 1; }));
    std::weak_ptr<ClientManager> weak = manager;
    manager.reset();
    drain();
    EXPECT_TRUE(weak.expired()) << "the listing out does not hold the manager";
    gated.open();
    ASSERT_TRUE(pumpUntil([this] { return gated.waiting() == 0; }));
    settle();
    EXPECT_EQ(gated.listings(), before + 3);
    EXPECT_EQ(gated.onMainThread(), 0);
}

// Playback is asked for while the agent runs, and the agent ends before the listing that looks
// for it reads the table; the client table reports the quit only later (its reports are
// throttled). Judged when the change came an agent ran, so this is a quit, not a reason for a
// pass: playback stops when the table reports it, and no pass starts (one would hold the quit
// back until it ended). An agent that had ended before playback was asked for still starts one
// (AQuitDuringAPassActsWhenThePassEnds).
TEST_F(ClientManagerListingTest, AnAgentThatEndsWhilePlaybackLooksForItIsAQuitNotAPass) {
    const pid_t pid = addListedClient();
    startAndSettle();
    ASSERT_TRUE(manager->isClientRunning.get());
    gated.armBeforeCopy();
    playerManager->setPlaybackState(PlaybackState::playing);
    ASSERT_TRUE(pumpUntil([this] { return gated.waiting() == 1; }));
    endClient(pid, false);
    gated.open();
    ASSERT_TRUE(pumpUntil([this] { return gated.waiting() == 0; }));
    settle();
    EXPECT_FALSE(manager->isLaunching());
    EXPECT_EQ(readyCalls, 0);

    announce();
    ASSERT_TRUE(pumpUntil([this] { return !manager->isClientRunning.get(); }));
    settle();
    EXPECT_TRUE(logged("Wallpaper client quit; stopping playback"));
    EXPECT_EQ(playbackState(), PlaybackState::stopped);
    EXPECT_EQ(readyCalls, 0);

    // Asked for again with no agent running: a pass.
    playerManager->setPlaybackState(PlaybackState::playing);
    ASSERT_TRUE(pumpUntil([this] { return readyCalls == 1; }));
}

} // namespace
} // namespace marivolt::testing
