/*
 * Stands a ClientManager up on a bundle written to disk and steers it through the fields of its
 * Environment. The constructor writes the bundle and captures the log; a test then prepares agents
 * and readiness answers and calls start(), which wires the fakes and runs the first pass as far as
 * it can go. The fakes are lambdas over the fixture, so they see `applications`, `readySteps` or
 * `foreignBuilds` as they stand at the moment of the call. From there a test changes a member,
 * announces or advances the clock, and drains the main executor before it checks what was
 * recorded.
 */
#pragma once

// A client manager over an application bundle in a temporary folder, with every outside party
// replaced: running agents are child processes of the test (so they can really end) described by
// RunningApplication objects the test edits, the registration service, the readiness question, the
// terminate notification and the alert record what they are asked, and time is a manual clock.

#include "Marivolt/AgentClient/ClientManager.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/reactive/Subjects.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <set>

namespace marivolt::testing {

namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::core::Task;
using platform::foundation::Process;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using Code = WallpaperAgentError::Code;
using namespace std::chrono_literals;

// The agent's identifier has to be in this file: ClientManager's constructor ends the process when
// the agent bundle yields none.
inline void writeInfoPlist(const fs::path& bundle, const PropertyList::Dictionary& info) {
    fs::create_directories(bundle / "Contents");
    platform::foundation::writeFileAtomically(
        bundle / "Contents" / "Info.plist",
        platform::foundation::writePropertyList(PropertyList(info),
                                                platform::foundation::PropertyListFormat::XML));
}

// The registration service: a job status the test sets, and the calls made.
class FakeAgentService final : public WallpaperAgentServicing {
public:
    int currentStatus = 0;
    // The status a registration leaves behind; with another value registerService() still returns
    // normally but does not reach 1.
    int statusAfterRegistering = 1;
    int registrations = 0;
    int unregistrations = 0;
    int status() const override { return currentStatus; }
    void registerService() override {
        ++registrations;
        currentStatus = statusAfterRegistering;
    }
    Task<void> unregister() override {
        ++unregistrations;
        currentStatus = 0;
        co_return;
    }
};

// At namespace scope because addClient and addDescription take Options() as a default argument:
// nested in the fixture, its member initialisers would not be usable there yet and common
// compilers reject that.
struct ClientOptions {
    // Empty means the fixture's own `agent` bundle.
    std::optional<fs::path> bundle;
    platform::system::ActivationPolicy policy = platform::system::ActivationPolicy::accessory;
    bool finishedLaunching = true;
};

class ClientManagerTest : public ::testing::Test {
protected:
    using ActivationPolicy = platform::system::ActivationPolicy;

    // One answer of the readiness question: a process identifier or an error, optionally after the
    // test resumes it, with something to do just before answering (which may name the pid).
    struct ReadyStep {
        std::int32_t pid = 0;
        // Wins over a pid, even over one that beforeAnswer returned.
        std::optional<Code> error;
        bool waitForTest = false;
        std::function<std::optional<std::int32_t>()> beforeAnswer;
    };

    // Everything on disk must exist before start(), as the manager looks its agent up while it is
    // being constructed.
    ClientManagerTest()
        : paths(temp.path() / "root"), suite("test.group", temp.path() / "group.plist"),
          defaults("test.standard", temp.path() / "standard.plist"), settings(suite), store(suite) {
        app = temp.path() / "Apps" / "Marivolt.app";
        writeInfoPlist(app,
                       {{"CFBundleIdentifier", "com.pelwarn.Marivolt"}, {"CFBundleExecutable", "Marivolt"}});
        agent = app / "Contents" / "Resources" / "MarivoltWallpaper.app";
        writeInfoPlist(agent, {{"CFBundleIdentifier", std::string(agentIdentifier)},
                               {"CFBundleExecutable", "MarivoltWallpaper"},
                               {"CFBundleShortVersionString", "1.0"},
                               {"CFBundleVersion", "7"}});
        fs::create_directories(agent / "Contents" / "MacOS");
        // Placeholder text is enough: the child processes run /bin/sleep, and start() replaces the
        // code check and the fingerprint.
        std::ofstream(agent / "Contents" / "MacOS" / "MarivoltWallpaper") << "agent";
        fs::create_directories(app / "Contents" / "Library" / "LaunchAgents");
        std::ofstream(app / "Contents" / "Library" / "LaunchAgents" /
                      (std::string(agentIdentifier) + ".agent.plist"))
            << "job";
        // Threshold and sink belong to the whole process, so the old ones are kept and put back in
        // the destructor. At debug level the manager's info messages reach the sink too.
        previousThreshold = platform::foundation::SystemLog::threshold();
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
        previousSink = platform::foundation::SystemLog::setSink(sink);
    }

    ~ClientManagerTest() override {
        // Pending tasks may still call the fakes, which use this fixture, so they are drained
        // while its members exist; the sink goes back last to catch what they log.
        manager.reset();
        drain();
        platform::foundation::SystemLog::setSink(previousSink);
        platform::foundation::SystemLog::setThreshold(previousThreshold);
    }

    static constexpr const char* agentIdentifier = "com.pelwarn.Marivolt.Wallpaper";

    // Does not move the manual clock: a pass sleeping between two polls, or waiting for
    // pendingReady, is still unfinished afterwards.
    static void drain() { MainExecutor::shared().runUntilIdle(); }

    // `listingExecutor` and the `service` pointer are copied here, so choose them before the call;
    // replacing them later does not reach this manager.
    std::shared_ptr<ClientManager> start() {
        playerManager = PlayerManager::make(store, false, [] { return std::vector<ScreenRef>{}; }, {});
        ClientManager::Environment environment;
        environment.mainBundle = app;
        environment.clock = &clock;
        environment.sharedSuite = suite;
        environment.standardDefaults = defaults;
        // The manager hands this very function to the listing executor, so with an executor other
        // than the main one the fixture's members are read there.
        environment.runningApplications = [this] { return listing ? listing() : applications; };
        // Never null, otherwise the manager would consult MARIVOLT_CLIENT_LISTING_ON_POOL and the
        // tests would depend on the environment.
        environment.listingExecutor = listingExecutor ? listingExecutor : &MainExecutor::shared();
        environment.clientTable = clientTable.eraseToAnyPublisher();
        environment.registrationService = service;
        // The registration steps on the manual clock within the main executor's turn.
        environment.registrationFingerprint = [] { return std::string("test-build"); };
        environment.registrationBootOut = [this](std::string label) {
            return recordBootOut(std::move(label));
        };
        environment.matchesHelperCode = [this](const WallpaperAgentIdentity& identity, pid_t pid,
                                               std::optional<std::int64_t>) {
            EXPECT_EQ(identity.helperURL, agent);
            // A pid in `foreignBuilds` is passed over by chooseClient and retired by
            // retireOutdatedClients.
            return !foreignBuilds.count(pid);
        };
        environment.ready = [this](const WallpaperAgentIdentity&) { return answerReadiness(); };
        environment.postTerminate = [this](const std::string& list) {
            posted.push_back(list);
            // Runs before the manager's first exit check. If onPost ends the listed agents,
            // retiring needs no sleep; if they stay, it gives up after 50 polls of 100 ms, 5 s on
            // the manual clock.
            if (onPost)
                onPost(list);
        };
        environment.presentAlert = [this](const std::string& message, std::function<void()> dismissed) {
            alerts.push_back(message);
            // Dismissed at once, so showAlert does not hold the pass up.
            dismissed();
        };
        manager = ClientManager::make(nullptr, playerManager, std::move(environment));
        drain();
        return manager;
    }

    // A member coroutine keeps `label` in its own frame and relies on the fixture alone, not on
    // the lambda that called it.
    Task<void> recordBootOut(std::string label) {
        bootOuts.push_back(std::move(label));
        co_return;
    }

    Task<std::int32_t> answerReadiness() {
        ++readyCalls;
        ReadyStep step;
        if (!readySteps.empty()) {
            step = readySteps.front();
            readySteps.pop_front();
        } else {
            // With no step queued the question fails as unavailable. startClient then looks for a
            // concurrent agent for 20 polls (2 s), and launchClient repairs the registration and
            // asks a second time.
            step.error = Code::unavailable;
        }
        if (step.waitForTest) {
            auto body = [this](platform::core::Continuation<void> continuation) {
                // The test continues the answer by resuming this; beforeAnswer runs only after
                // that.
                pendingReady = continuation;
            };
            co_await platform::core::withContinuation<void>(body);
        }
        if (step.beforeAnswer)
            if (auto pid = step.beforeAnswer())
                step.pid = *pid;
        if (step.error)
            throw WallpaperAgentError(*step.error);
        co_return step.pid;
    }

    // The pid must also be listed as a usable agent: otherwise startClient polls 50 times (5 s)
    // for it, then 20 times (2 s) for another one, before it fails.
    static ReadyStep replies(std::int32_t pid) {
        ReadyStep step;
        step.pid = pid;
        return step;
    }
    // After `unavailable` or `timeout` launchClient repairs and retries; another code ends the
    // attempt without a repair.
    static ReadyStep fails(Code code) {
        ReadyStep step;
        step.error = code;
        return step;
    }
    // Starts an agent just before answering (with its pid when `action` gives one).
    static ReadyStep answersAfter(std::function<std::optional<std::int32_t>()> action,
                                  bool waitForTest = false) {
        // Suits an agent that must be absent until the question is asked: one listed earlier would
        // be reused and the question never put.
        ReadyStep step;
        step.waitForTest = waitForTest;
        step.beforeAnswer = std::move(action);
        return step;
    }

    // A running agent: a child process of the test, described as the workspace would (by default
    // the application's own agent, an accessory that has finished launching).
    using Options = ClientOptions;
    static Options at(fs::path bundle, ActivationPolicy policy = ActivationPolicy::accessory) {
        Options options;
        options.bundle = std::move(bundle);
        options.policy = policy;
        return options;
    }
    // Such an agent is neither outdated nor eligible, so the pass leaves it running and goes on to
    // the readiness question.
    static Options launching() {
        Options options;
        options.finishedLaunching = false;
        return options;
    }
    static Options withPolicy(ActivationPolicy policy) {
        Options options;
        options.policy = policy;
        return options;
    }
    // Changes only the listing; the manager hears of it through announce() or its next pass. The
    // child ends by itself after 60 seconds.
    pid_t addClient(const Options& options = Options()) {
        Process::Configuration configuration;
        configuration.executable = "/bin/sleep";
        configuration.arguments = {"60"};
        children.push_back(std::make_unique<Process>(Process::start(configuration)));
        const pid_t pid = children.back()->pid();
        addDescription(pid, options);
        return pid;
    }
    void addDescription(pid_t pid, const Options& options = Options()) {
        ClientManager::RunningApplication::Fields fields;
        fields.processIdentifier = pid;
        fields.bundleIdentifier = agentIdentifier;
        fields.bundleURL = options.bundle.value_or(agent);
        fields.activationPolicy = options.policy;
        fields.finishedLaunching = options.finishedLaunching;
        // A pidfd refers to the process itself and not to its number, so the description can tell
        // that the child ended even if the pid is used again.
        applications.push_back(std::make_shared<ClientManager::RunningApplication>(
            fields, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))));
    }
    void announce() { clientTable.send(pelwarn::AppObserver::Clients{}); }
    // Ends the child (its description then reads terminated) and announces a new table.
    void endClient(pid_t pid, bool announce = true) {
        for (auto& child : children)
            if (child->pid() == pid) {
                // Reaped before the announcement, so the listing it triggers finds the agent
                // terminated. The description stays in `applications`; clientsAmong filters it
                // out. With `announce` false the agent is gone while the manager still publishes
                // it as running.
                child->terminate();
                child->wait();
            }
        if (announce)
            this->announce();
    }

    bool logged(const std::string& text) const { return logCount(text) > 0; }
    // Counts entries containing the text, not occurrences, and matches substrings: "client 12"
    // also finds "client 123".
    int logCount(const std::string& text) const {
        const auto entries = sink->entries();
        return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.message.find(text) != std::string::npos;
        }));
    }

    void setPath(ActiveWallpaperPath path) {
        settings.activeWallpaperPath().set(path);
        // The manager receives path changes through the main executor, so it reacts only in this
        // drain.
        drain();
    }
    // Valid only after start(), which creates the player manager.
    PlaybackState playbackState() const { return playerManager->configuration.get().playbackState; }

    // Declared first, so the folder exists before the stores placed in it and outlives them.
    platform::foundation::TemporaryDirectory temp{"client-manager"};
    platform::foundation::Paths::ScopedOverride paths;
    UserDefaults suite;
    UserDefaults defaults;
    SharedSettings settings;
    PlaybackStore store;
    ManualClock clock;
    fs::path app;
    fs::path agent;

    std::vector<std::unique_ptr<Process>> children;
    ClientManager::Applications applications;
    // Where the manager lists: the main executor, within the turn that asks (as the other fakes
    // answer), unless a test sets another; `listing`, when set, replaces reading `applications`.
    platform::core::Executor* listingExecutor = nullptr;
    std::function<ClientManager::Applications()> listing;
    std::set<pid_t> foreignBuilds;
    platform::reactive::CurrentValueSubject<pelwarn::AppObserver::Clients> clientTable{{}};
    std::shared_ptr<FakeAgentService> service = std::make_shared<FakeAgentService>();
    std::deque<ReadyStep> readySteps;
    int readyCalls = 0;
    // Holds the latest waiting question; a further waiting step overwrites it.
    std::optional<platform::core::Continuation<void>> pendingReady;
    std::vector<std::string> bootOuts;
    std::vector<std::string> posted;
    std::function<void(const std::string&)> onPost;
    std::vector<std::string> alerts;

    std::shared_ptr<platform::foundation::MemoryLogSink> sink =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
    platform::foundation::LogType previousThreshold{};
    std::shared_ptr<PlayerManager> playerManager;
    std::shared_ptr<ClientManager> manager;
};

inline const std::string unavailableText =
    "The wallpaper helper could not be started. Try opening Marivolt again.";

} // namespace marivolt::testing
